#include "imaging/memory_budget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "imaging/image_file.h"
#include "platform/bitmap.h"
#include "platform/decode_limit.h"
#include "platform/file_write.h"
#include "platform/gif_codec.h"
#include "platform/heif_codec.h"
#include "platform/jpeg_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"

namespace tessaly {

namespace {

uint32_t Big32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t Little(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Bytes of `height` rows of `width` pixels at `bits` per pixel, rows padded to 4 bytes.
uint64_t RowsBytes(uint64_t width, uint64_t height, uint64_t bits) {
  return ((width * bits + 31) / 32) * 4 * height;
}

std::optional<PictureHeader> PngHeader(const uint8_t* data, size_t size, uint64_t fileSize) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 33 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const uint32_t width = Big32(data + 16), height = Big32(data + 20);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
  // The file, four bytes a pixel of decoded samples (kept for callers that want them) and the
  // 24-bit bitmap built from them; a 16-bit file kept in its depth ("keep layout") holds its
  // samples of eight bytes a pixel and their turned or cut copy instead.
  const uint64_t pixels = uint64_t(width) * height;
  const uint64_t perPixel = data[24] == 16 ? 16 : 7;
  return PictureHeader{int(width), int(height), fileSize + pixels * perPixel};
}

std::optional<PictureHeader> BmpHeader(const uint8_t* data, size_t size, uint64_t fileSize) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
  const uint32_t headerSize = Little(data + 14, 4);
  int64_t width = 0, height = 0;
  uint32_t bits = 0;
  if (headerSize == 12) {  // OS/2 core header
    width = Little(data + 18, 2);
    height = Little(data + 20, 2);
    bits = Little(data + 24, 2);
  } else {
    if (size < 30) return std::nullopt;
    width = int32_t(Little(data + 18, 4));
    height = int32_t(Little(data + 22, 4));
    bits = Little(data + 28, 2);
  }
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
  // 16-bit files may become 24-bit pictures; the decode holds the whole file beside the pixels.
  const uint64_t decodedBits = bits <= 8 ? std::max<uint32_t>(bits, 1) : bits == 16 ? 24 : bits;
  return PictureHeader{int(width), int(height),
                       fileSize + RowsBytes(uint64_t(width), uint64_t(height), decodedBits)};
}

PictureHeader FromJpeg(const JpegHeaderInfo& info) {
  const uint64_t pixels = RowsBytes(uint64_t(info.width), uint64_t(info.height),
                                    uint64_t(info.components) * 8);
  // libjpeg's own buffers beside the pixels: a few rows of blocks of every component.
  const uint64_t working = uint64_t(info.width) * 16 * 4 * 3;
  return PictureHeader{info.width, info.height, pixels + info.coefficientBytes + working,
                       info.coefficientBytes + working, info.components == 1};
}

std::optional<PictureHeader> JpegHeaderOf(const uint8_t* data, size_t size) {
  try {
    const JpegHeaderInfo info = ReadJpegHeader(data, size);
    if (info.width <= 0 || info.height <= 0) return std::nullopt;
    return FromJpeg(info);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The formats read through DecodedPicture: the size their header claims, and the bytes a pixel
// takes at the decode's peak (the decoder's own samples, the RGBA copy of pictures with alpha
// and the bitmap) beside the file's bytes.
struct ClaimedFormat {
  const char* extensions[3];
  bool (*claimedSize)(const uint8_t*, size_t, ClaimedSize&);
  uint64_t bytesPerPixel;
  size_t headerBytes;  // how much of the file's start the header needs
  // What a file of several frames takes beside: the frames are handled one at a time (the
  // canvas as shown, the picture the operation takes and gives, the frame given to the encoder
  // and the encoder's own canvases), a pixel of the screen each.
  uint64_t frameBytesPerPixel;
  bool (*severalFrames)(const uint8_t*, size_t);
};

// A WebP whose extended header says it is animated.
bool AnimatedWebp(const uint8_t* data, size_t size) {
  return size >= 21 && std::memcmp(data + 12, "VP8X", 4) == 0 && (data[20] & 0x02) != 0;
}
// A GIF's header does not tell: every GIF may be animated.
bool AnyGif(const uint8_t*, size_t) { return true; }

// A multi-page TIFF's pages are handled one at a time in the same way (no encoder canvases).
constexpr uint64_t kPageBytesPerPixel = 18;

// WebP: RGBA and the bitmap. TIFF: up to four 16-bit samples, libtiff's RGBA raster, RGBA and the
// bitmap. GIF: one index a pixel and its line. HEIF: the decoder's planes and its RGBA picture,
// our RGBA copy and the bitmap.
constexpr ClaimedFormat kClaimedFormats[] = {
    {{".webp", nullptr, nullptr}, WebpClaimedSize, 7, 64, 34, AnimatedWebp},
    {{".tif", ".tiff", nullptr}, nullptr, 19, 0, kPageBytesPerPixel, nullptr},  // TiffHeader reads its directory
    {{".gif", nullptr, nullptr}, GifClaimedSize, 2, 64, 18, AnyGif},
    {{".heic", ".heif", ".avif"}, HeifClaimedSize, 17, size_t(1) << 18, 0, nullptr},
};

const ClaimedFormat* ClaimedFormatOf(const std::string& ext) {
  for (const ClaimedFormat& format : kClaimedFormats)
    for (const char* e : format.extensions)
      if (e && ext == e) return &format;
  return nullptr;
}

std::optional<PictureHeader> ClaimedHeader(const ClaimedFormat& format, const uint8_t* data, size_t size,
                                           uint64_t fileSize) {
  ClaimedSize claimed;
  if (!format.claimedSize(data, size, claimed) || claimed.width == 0 || claimed.height == 0 ||
      claimed.width > 0x7FFFFFFF || claimed.height > 0x7FFFFFFF) {
    return std::nullopt;
  }
  const bool frames = format.severalFrames && format.severalFrames(data, size);
  const double bytes = double(claimed.width) * double(claimed.height) *
                       double(format.bytesPerPixel + (frames ? format.frameBytesPerPixel : 0));
  const uint64_t decode = bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
  return PictureHeader{int(claimed.width), int(claimed.height),
                       decode > UINT64_MAX - fileSize ? UINT64_MAX : decode + fileSize};
}

// Reads up to `count` bytes at `offset` of the open file.
std::vector<uint8_t> ReadAt(int fd, uint64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, bytes.data() + done, count - done, off_t(offset + done));
    if (n <= 0) break;
    done += size_t(n);
  }
  bytes.resize(done);
  return bytes;
}

// A classic TIFF's first page size, from its header and its first directory wherever that lies
// (often at the end of the file): the image width and length entries. `readAt(offset, count)`
// gives the file's bytes there (fewer at its end).
std::optional<PictureHeader> TiffHeader(const std::function<std::vector<uint8_t>(uint64_t, size_t)>& readAt,
                                        uint64_t fileSize) {
  const std::vector<uint8_t> head = readAt(0, 8);
  if (head.size() < 8 || !IsTiffData(head.data(), head.size())) return std::nullopt;
  const bool little = head[0] == 'I';
  if ((little ? head[2] : head[3]) != 42) return std::nullopt;  // BigTIFF: the decode decides
  auto number = [&](const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * (little ? i : bytes - 1 - i));
    return v;
  };
  const uint32_t at = number(head.data() + 4, 4);
  const std::vector<uint8_t> countBytes = readAt(at, 2);
  if (countBytes.size() < 2) return std::nullopt;
  const std::vector<uint8_t> entries = readAt(uint64_t(at) + 2, size_t(number(countBytes.data(), 2)) * 12);
  uint64_t width = 0, height = 0;
  for (size_t e = 0; e + 12 <= entries.size(); e += 12) {
    const uint8_t* entry = entries.data() + e;
    const uint32_t tag = number(entry, 2), type = number(entry + 2, 2);
    if ((tag != 256 && tag != 257) || number(entry + 4, 4) != 1 || (type != 3 && type != 4)) continue;
    (tag == 256 ? width : height) = type == 3 ? number(entry + 8, 2) : number(entry + 8, 4);
  }
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
  // A directory after the first: a page, or a thumbnail counted as one.
  const std::vector<uint8_t> next = readAt(uint64_t(at) + 2 + entries.size(), 4);
  const bool pages = next.size() == 4 && number(next.data(), 4) != 0;
  const double bytes = double(width) * double(height) *
                       double(ClaimedFormatOf(".tif")->bytesPerPixel + (pages ? kPageBytesPerPixel : 0));
  const uint64_t need = bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
  return PictureHeader{int(width), int(height), need > UINT64_MAX - fileSize ? UINT64_MAX : need + fileSize};
}

// What /proc/meminfo gives for `key` ("MemAvailable:"), in bytes; 0 when it is not there.
uint64_t MemInfo(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  uint64_t kib = 0;
  std::string unit;
  while (in >> name >> kib) {
    std::getline(in, unit);
    if (name == key) return kib * 1024;
  }
  return 0;
}

uint64_t ReadNumberFile(const std::string& path, bool& found) {
  std::ifstream in(path);
  std::string text;
  found = bool(in >> text) && !text.empty() && text != "max";
  if (!found) return 0;
  return std::strtoull(text.c_str(), nullptr, 10);
}

// What this process may still take under its memory cgroup (version 2), or nothing without a
// limit.
std::optional<uint64_t> CgroupRoom() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) != 0) continue;
    std::string group = "/sys/fs/cgroup" + line.substr(3);
    // The tightest limit on the way up to the root holds.
    std::optional<uint64_t> room;
    for (;;) {
      bool hasMax = false, hasCurrent = false;
      const uint64_t max = ReadNumberFile(group + "/memory.max", hasMax);
      const uint64_t current = ReadNumberFile(group + "/memory.current", hasCurrent);
      if (hasMax) {
        const uint64_t left = hasCurrent && current < max ? max - current : 0;
        room = room ? std::min(*room, left) : left;
      }
      const size_t slash = group.rfind('/');
      if (group == "/sys/fs/cgroup" || slash == std::string::npos) break;
      group.resize(slash);
    }
    return room;
  }
  return std::nullopt;
}

// The address space this process has mapped now.
uint64_t MappedBytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t pages = 0;
  in >> pages;
  return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<PictureHeader> PictureHeaderOf(const std::string& extension, const uint8_t* data,
                                             size_t size, uint64_t fileSize) {
  const std::string ext = LowerExt("x" + extension);
  if (ext == ".jpg" || ext == ".jpeg") return JpegHeaderOf(data, size);
  if (ext == ".png") return PngHeader(data, size, fileSize);
  if (ext == ".bmp") return BmpHeader(data, size, fileSize);
  if (ext == ".tif" || ext == ".tiff") {
    return TiffHeader(
        [&](uint64_t offset, size_t count) {
          if (!data || offset >= size) return std::vector<uint8_t>();
          return std::vector<uint8_t>(data + offset, data + offset + std::min<uint64_t>(count, size - offset));
        },
        fileSize);
  }
  if (const ClaimedFormat* format = ClaimedFormatOf(ext)) return ClaimedHeader(*format, data, size, fileSize);
  return std::nullopt;
}

std::optional<PictureHeader> ReadPictureHeader(const std::string& path, const OutputOptions& options) {
  const std::string ext = LowerExt(path);
  const ClaimedFormat* claimed = ClaimedFormatOf(ext);
  if (ext != ".jpg" && ext != ".jpeg" && ext != ".png" && ext != ".bmp" && !claimed) return std::nullopt;
  try {
    if (claimed) {
      const OpenedFile file = OpenRegularFile(path);
      std::optional<PictureHeader> header;
      if (claimed->headerBytes == 0) {
        header = TiffHeader([&](uint64_t offset, size_t count) { return ReadAt(file.fd, offset, count); },
                            file.size);
      } else {
        const std::vector<uint8_t> start = ReadAt(file.fd, 0, claimed->headerBytes);
        header = ClaimedHeader(*claimed, start.data(), start.size(), file.size);
      }
      ::close(file.fd);
      return header;
    }
    if (ext == ".jpg" || ext == ".jpeg") {
      const JpegHeaderInfo info = ReadJpegFileHeader(path);
      if (info.width <= 0 || info.height <= 0) return std::nullopt;
      PictureHeader header = FromJpeg(info);
      // A photo turned upright on load is turned, and so held, as a whole picture.
      if (TurnedOnLoad(path, options)) header.bandDecodeBytes = 0;
      return header;
    }
    const OpenedFile file = OpenRegularFile(path);
    uint8_t start[64];
    size_t done = 0;
    while (done < sizeof start) {
      const ssize_t n = ::read(file.fd, start + done, sizeof start - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(file.fd);
    return PictureHeaderOf(ext, start, done, file.size);
  } catch (const Error&) {
    return std::nullopt;  // the load names what is wrong with the file
  }
}

uint64_t WorkingSetBytes(const PictureHeader& header, double copies) {
  const uint64_t picture = RowsBytes(uint64_t(header.width), uint64_t(header.height), 24);
  const double extra = double(picture) * std::max(1.0, std::isfinite(copies) ? copies : 1.0);
  // Far beyond any machine: saturate instead of overflowing.
  if (extra >= 1.8e19) return UINT64_MAX;
  const uint64_t more = uint64_t(extra);
  return header.decodeBytes > UINT64_MAX - more ? UINT64_MAX : header.decodeBytes + more;
}

uint64_t BandWorkingSetBytes(const PictureHeader& header, double heldBytes) {
  const double bytes = double(header.bandDecodeBytes) + std::max(0.0, heldBytes);
  return std::isfinite(bytes) && bytes < 1.8e19 ? uint64_t(bytes) : UINT64_MAX;
}

double JpegEncoderBytes(double width) { return std::max(1.0, width) * 3.0 * 16.0 * 4.0; }

std::string MemoryText(uint64_t bytes) {
  const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = double(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

uint64_t DefaultMemoryLimit() {
  uint64_t limit = MemInfo("MemAvailable:") / 4 * 3;
  if (limit == 0) limit = MemInfo("MemTotal:") / 2;
  if (const std::optional<uint64_t> room = CgroupRoom()) limit = std::min(limit, *room / 4 * 3);
  if (const std::optional<uint64_t> room = AddressSpaceLeft()) limit = std::min(limit, *room / 2);
  return std::max<uint64_t>(limit, uint64_t(64) << 20);
}

std::optional<uint64_t> AddressSpaceLeft() {
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const uint64_t mapped = MappedBytes();
  return uint64_t(space.rlim_cur) > mapped ? uint64_t(space.rlim_cur) - mapped : 0;
}

DecodeLimitScope::DecodeLimitScope(uint64_t limit) : previous_(MaxDecodedPictureBytes()) {
  SetMaxDecodedPictureBytes(limit);
}

DecodeLimitScope::~DecodeLimitScope() { SetMaxDecodedPictureBytes(previous_); }

std::string NeedsMoreThanLimitMessage(const PictureHeader& header, uint64_t bytes, uint64_t limit) {
  return "the picture (" + std::to_string(header.width) + " \xC3\x97 " +
         std::to_string(header.height) + ") needs " + MemoryText(bytes) +
         ", more than the memory limit of " + MemoryText(limit);
}

MemoryBudget::MemoryBudget(uint64_t limit) : limit_(limit) {}

uint64_t MemoryBudget::heldForRun() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return forRun_;
}

MemoryBudget::Reservation MemoryBudget::HoldForRun(uint64_t bytes, const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > limit_ - forRun_) {
    throw MemoryLimitError(what + " needs " + MemoryText(bytes) + ", more than " +
                           (forRun_ > 0 ? "the " + MemoryText(limit_ - forRun_) + " the memory limit of " +
                                              MemoryText(limit_) + " leaves beside " + forRunWhat_
                                        : "the memory limit of " + MemoryText(limit_)));
  }
  forRun_ += bytes;
  used_ += bytes;
  forRunWhat_ = forRunWhat_.empty() ? what + " of " + MemoryText(bytes) : forRunWhat_ + " and " + what;
  return Reservation(this, bytes, true);
}

uint64_t MemoryBudget::inUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

size_t MemoryBudget::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_t(nextTicket_ - serving_);
}

MemoryBudget::Reservation MemoryBudget::Reserve(const PictureHeader& header, uint64_t bytes,
                                                const std::function<bool()>& stopped,
                                                Reservation* kept,
                                                const std::function<void()>& giveBack) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (bytes > limit_ - forRun_) {
    // Memory held for the whole run never comes back to a file: one that does not fit beside
    // it is refused now rather than waiting for ever.
    std::string message = NeedsMoreThanLimitMessage(header, bytes, limit_);
    if (forRun_ > 0) {
      message += " once " + forRunWhat_ + " is held for the run (" + MemoryText(limit_ - forRun_) + " left)";
    }
    throw MemoryLimitError(message);
  }
  const uint64_t ticket = nextTicket_++;
  if (kept && *kept) {
    if (serving_ == ticket && used_ - std::min(used_, kept->bytes_) + bytes <= limit_) {
      used_ = used_ - std::min(used_, kept->bytes_) + bytes;
      kept->budget_ = nullptr;
      kept->bytes_ = 0;
      ++serving_;
      changed_.notify_all();
      return Reservation(this, bytes);
    }
    lock.unlock();
    if (giveBack) giveBack();
    *kept = Reservation();  // its bytes are given back
    lock.lock();
  }
  for (;;) {
    if (serving_ == ticket && used_ + bytes <= limit_) break;
    if (stopped && stopped()) {
      // A stopped request still takes its turn, so that the requests after it are served.
      changed_.wait(lock, [&] { return serving_ == ticket; });
      ++serving_;
      changed_.notify_all();
      return {};
    }
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  used_ += bytes;
  ++serving_;
  changed_.notify_all();
  return Reservation(this, bytes);
}

void MemoryBudget::Release(uint64_t bytes, bool forRun) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ -= std::min(used_, bytes);
  if (forRun) {
    forRun_ -= std::min(forRun_, bytes);
    if (forRun_ == 0) forRunWhat_.clear();
  }
  changed_.notify_all();
}

void MemoryBudget::Reservation::ShrinkTo(uint64_t bytes) {
  if (!budget_ || bytes >= bytes_) return;
  budget_->Release(bytes_ - bytes, forRun_);
  bytes_ = bytes;
}

MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      forRun_(std::exchange(other.forRun_, false)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    if (budget_) budget_->Release(bytes_, forRun_);
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    forRun_ = std::exchange(other.forRun_, false);
  }
  return *this;
}

MemoryBudget::Reservation::~Reservation() {
  if (budget_) budget_->Release(bytes_, forRun_);
}

}  // namespace tessaly
