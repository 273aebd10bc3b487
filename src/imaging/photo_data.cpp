#include "imaging/photo_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <unordered_map>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "imaging/extended_xmp.h"
#include "imaging/photo_tags.h"
#include "imaging/memory_budget.h"
#include "platform/decode_limit.h"
#include "platform/colour_profile.h"
#include "platform/entry_warnings.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/heif_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"

namespace tessaly {

namespace {

// PNG stores its numbers with the high byte first, BMP with the low byte first, hence the two sets
// of helpers.
uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t Little32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
void PutBig16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
void PutLittle32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// Closes the file on every return path of ReadResolution. A failed open shows up as a failed Read,
// so the caller needs no separate check.
struct File {
  FILE* f;
  explicit File(const std::string& path) : f(std::fopen(path.c_str(), "rb")) {}
  ~File() {
    if (f) std::fclose(f);
  }
  // True only when all `n` bytes arrived; a short read counts as a failure.
  bool Read(uint8_t* to, size_t n) { return f && std::fread(to, 1, n, f) == n; }
};

// The resolution the file's header states: JFIF density (units 0 with 1:1 is the default and
// says nothing), PNG pHYs (searched up to the first image data), BMP pixels per metre.
Resolution ReadResolution(const std::string& path) {
  File file(path);
  uint8_t head[54];
  Resolution r;
  // Eight bytes are enough to tell the three formats apart; each branch reads on from there.
  if (!file.Read(head, 8)) return r;
  if (head[0] == 0xFF && head[1] == 0xD8) {
    // Looks only at an APP0 segment directly after the start marker. These ten bytes complete the
    // 18 that reach the end of the two densities.
    if (head[2] != 0xFF || head[3] != 0xE0 || !file.Read(head + 8, 10)) return r;
    if (std::memcmp(head + 6, "JFIF\0", 5) != 0) return r;
    const int units = head[13];
    r.x = uint32_t(head[14]) << 8 | head[15];
    r.y = uint32_t(head[16]) << 8 | head[17];
    // Unequal values without a unit do say something, the shape of a pixel, and are kept as
    // kAspect below.
    if (units == 0 && r.x == r.y) return Resolution{};
    r.unit = units == 1 ? Resolution::kPerInch : units == 2 ? Resolution::kPerCm : Resolution::kAspect;
    return r;
  }
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    // The cap ends the search in a file made of endless tiny chunks.
    for (int chunks = 0; chunks < 10000; ++chunks) {
      uint8_t chunk[8];
      if (!file.Read(chunk, 8)) return r;
      const uint32_t length = Big32(chunk);
      if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) return r;
      if (std::memcmp(chunk + 4, "pHYs", 4) == 0 && length == 9) {
        uint8_t p[9];
        if (!file.Read(p, 9)) return r;
        r.x = Big32(p), r.y = Big32(p + 4);
        r.unit = p[8] == 1 ? Resolution::kPerMetre : Resolution::kAspect;
        if (r.x > 0x7FFFFFFF || r.y > 0x7FFFFFFF) return Resolution{};
        return r;
      }
      // Skips the chunk's data and the four bytes of its CRC, which leaves the file at the next
      // chunk's length.
      if (length > 0x7FFFFFFF || std::fseek(file.f, long(length) + 4, SEEK_CUR) != 0) return r;
    }
    return r;
  }
  if (head[0] == 'B' && head[1] == 'M') {
    // The 38 bytes bring the total to 46, just past the vertical resolution at offset 42. A header
    // size below 40 means an older header without these fields.
    if (!file.Read(head + 8, 38) || Little32(head + 14) < 40) return r;
    r.x = Little32(head + 38), r.y = Little32(head + 42);
    if (r.x == 0 || r.y == 0 || r.x > 0x7FFFFFFF || r.y > 0x7FFFFFFF) return Resolution{};
    r.unit = Resolution::kPerMetre;
  }
  return r;
}

// Rounds to the nearest whole number and keeps it in the 16 bits of a JFIF density; 0 becomes 1,
// since JFIF allows no zero density.
uint32_t Clamp16(double v) { return uint32_t(std::clamp(std::lround(v), 1L, 65535L)); }

// JFIF units and densities for a resolution.
void JfifDensity(const Resolution& r, int& units, uint32_t& x, uint32_t& y) {
  switch (r.unit) {
    case Resolution::kPerInch: units = 1, x = Clamp16(r.x), y = Clamp16(r.y); return;
    case Resolution::kPerCm: units = 2, x = Clamp16(r.x), y = Clamp16(r.y); return;
    case Resolution::kPerMetre:
      // Whole hundreds convert exactly to dots per centimetre: 11800 per metre gives 118. Others
      // are rounded to dots per inch: 11811 × 0.0254 = 299.9994 gives 300, so a 300 dpi picture
      // that went through a PNG gets its 300 back.
      if (r.x % 100 == 0 && r.y % 100 == 0) {
        units = 2, x = Clamp16(r.x / 100.0), y = Clamp16(r.y / 100.0);
      } else {
        units = 1, x = Clamp16(r.x * 0.0254), y = Clamp16(r.y * 0.0254);
      }
      return;
    default: units = 0, x = Clamp16(r.x), y = Clamp16(r.y); return;
  }
}

// Pixels per metre for a resolution in a physical unit; false for an aspect ratio alone.
bool PerMetre(const Resolution& r, uint32_t& x, uint32_t& y) {
  // 300 per inch becomes 300 / 0.0254 = 11811.02, so 11811. The cap keeps the result in 31 bits,
  // the limit ReadResolution accepts.
  auto of = [&](uint32_t v) -> uint32_t {
    const double m = r.unit == Resolution::kPerInch ? v / 0.0254 : r.unit == Resolution::kPerCm ? v * 100.0 : v;
    return uint32_t(std::min(std::llround(m), 0x7FFFFFFFLL));
  };
  if (r.unit == Resolution::kAspect || r.unit == Resolution::kNone) return false;
  x = of(r.x), y = of(r.y);
  return true;
}

// The orientation an output says: 1 when pictures are turned upright on load (the written
// pixels are upright), otherwise the one stored in the source, whose pixels stay as stored.
int WrittenOrientation(int stored, const OutputOptions& options) { return options.uprightOnLoad ? 1 : stored; }

// The tags written into an output of `width` × `height` saying `orientation`; nothing when the
// metadata module is missing (the tags were not read then either).
EncodedTags EncodeTags(const PhotoTags& tags, int width, int height, int orientation,
                       bool forJpeg = false) {
  const PhotoTagsModule* module = PhotoTagsLibrary();
  return module ? module->encode(tags, width, height, orientation, forJpeg) : EncodedTags{};
}

// Whether the source's profile goes into an output: the written pixels are RGB, so only a
// profile of RGB pixels describes them (a CMYK picture was converted to sRGB on load, a grey
// one is written as colour).
bool ProfileFits(const PhotoData& data) { return ProfileColourSpace(data.icc) == ProfileSpace::kRgb; }

// The 16-bit length holds at most 65535, and two of those are the length field's own bytes.
constexpr size_t kMaxSegmentData = 65533;  // a segment's length field counts itself

// A segment of `id` (with its end) and `size` bytes at `data`, or nothing (false) when it is too
// large.
bool AddSegment(std::vector<JpegSegment>& segments, int marker, const char* id, size_t idLength,
                const uint8_t* data, size_t size) {
  if (idLength + size > kMaxSegmentData) return false;
  JpegSegment segment;
  segment.marker = marker;
  segment.data.reserve(idLength + size);
  segment.data.insert(segment.data.end(), id, id + idLength);
  segment.data.insert(segment.data.end(), data, data + size);
  segments.push_back(std::move(segment));
  return true;
}

void AppendSegment(std::vector<uint8_t>& out, const JpegSegment& segment) {
  // The length covers its own two bytes and the data but not the marker. AddSegment's limit keeps
  // it within 16 bits.
  const size_t length = 2 + segment.data.size();
  out.push_back(0xFF);
  out.push_back(uint8_t(segment.marker));
  out.push_back(uint8_t(length >> 8));
  out.push_back(uint8_t(length));
  out.insert(out.end(), segment.data.begin(), segment.data.end());
}

void EmbedInJpeg(std::vector<uint8_t>& jpeg, const PhotoData& data, int width, int height,
                 const OutputOptions& options) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return;
  size_t at = 2;
  const bool jfif = jpeg.size() >= 20 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 &&
                    std::memcmp(jpeg.data() + 6, "JFIF\0", 5) == 0;
  const JpegHeaderData header = JpegPhotoHeader(data, width, height, options);
  std::vector<uint8_t> segments;
  if (header.density) {
    const JpegDensity& d = *header.density;
    if (jfif) {
      jpeg[13] = uint8_t(d.units);
      PutBig16(&jpeg[14], d.x);
      PutBig16(&jpeg[16], d.y);
    } else {
      const uint8_t app0[14] = {'J', 'F', 'I', 'F', 0, 1, 1, uint8_t(d.units), uint8_t(d.x >> 8),
                                uint8_t(d.x), uint8_t(d.y >> 8), uint8_t(d.y), 0, 0};
      AppendSegment(segments, JpegSegment{0xE0, std::vector<uint8_t>(app0, app0 + sizeof app0)});
    }
  }
  if (jfif) at = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
  for (const JpegSegment& segment : header.segments) AppendSegment(segments, segment);
  jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), segments.begin(), segments.end());
}

void AppendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBig32(head, uint32_t(size));
  std::memcpy(head + 4, type, 4);
  out.insert(out.end(), head, head + 8);
  out.insert(out.end(), data, data + size);
  // The CRC covers the type and the data, not the length.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // For a null pointer crc32 returns its start value, which would throw away the type's part; an
  // empty chunk therefore skips this call.
  if (size) crc = crc32(crc, data, uInt(size));
  uint8_t tail[4];
  PutBig32(tail, uint32_t(crc));
  out.insert(out.end(), tail, tail + 4);
}

void EmbedInPng(std::vector<uint8_t>& png, const PhotoData& data, int width, int height,
                const OutputOptions& options) {
  constexpr size_t kAfterHeader = 8 + 25;  // signature, IHDR
  if (png.size() < kAfterHeader || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return;
  std::vector<uint8_t> chunks;
  if (ProfileFits(data)) {
    uLongf packed = compressBound(uLong(data.icc.size()));
    std::vector<uint8_t> body(13 + packed);
    std::memcpy(body.data(), "ICC profile\0\0", 13);  // name, its end, the method
    if (compress2(body.data() + 13, &packed, data.icc.data(), uLong(data.icc.size()), 9) == Z_OK) {
      AppendChunk(chunks, "iCCP", body.data(), 13 + packed);
    }
  }
  if (data.resolution.known()) {
    uint8_t phys[9];
    uint32_t x, y;
    if (PerMetre(data.resolution, x, y)) {
      phys[8] = 1;
    } else {
      x = data.resolution.x, y = data.resolution.y, phys[8] = 0;
    }
    PutBig32(phys, x);
    PutBig32(phys + 4, y);
    AppendChunk(chunks, "pHYs", phys, 9);
  }
  if (options.keepPhotoData && data.tags) {
    const EncodedTags tags = EncodeTags(*data.tags, width, height, WrittenOrientation(data.orientation, options));
    if (!tags.exif.empty()) AppendChunk(chunks, "eXIf", tags.exif.data(), tags.exif.size());
    if (!tags.xmp.empty()) {
      // keyword, its end, no compression, method 0, no language, no translated keyword
      static constexpr char kHead[] = "XML:com.adobe.xmp\0\0\0\0";
      std::vector<uint8_t> body(kHead, kHead + sizeof kHead);
      body.insert(body.end(), tags.xmp.begin(), tags.xmp.end());
      AppendChunk(chunks, "iTXt", body.data(), body.size());
    }
  }
  png.insert(png.begin() + std::ptrdiff_t(kAfterHeader), chunks.begin(), chunks.end());
}

// Overwrites two fields of the existing header, so the file's size and offsets stay as they are. A
// bare aspect ratio has no place in a BMP and is dropped.
void EmbedInBmp(std::vector<uint8_t>& bmp, const PhotoData& data) {
  uint32_t x, y;
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || Little32(&bmp[14]) < 40) return;
  if (!data.resolution.known() || !PerMetre(data.resolution, x, y)) return;
  PutLittle32(&bmp[38], x);
  PutLittle32(&bmp[42], y);
}

void EmbedInWebp(std::vector<uint8_t>& webp, const PhotoData& data, int width, int height,
                 const OutputOptions& options) {
  ContainerMetadata metadata;
  if (ProfileFits(data)) metadata.icc = data.icc;
  if (options.keepPhotoData && data.tags) {
    EncodedTags tags = EncodeTags(*data.tags, width, height, WrittenOrientation(data.orientation, options));
    metadata.exif = std::move(tags.exif);
    metadata.xmp = std::move(tags.xmp);
  }
  AddWebpMetadata(webp, metadata);  // a file libwebp cannot take apart stays as encoded
}

// The resolution as TIFF states it: per inch or per centimetre, or an aspect ratio (unit 1).
void SetTiffResolution(TiffFields& fields, const Resolution& r) {
  fields.resolutionUnit = 1;
  float scale = 1;
  switch (r.unit) {
    case Resolution::kPerInch: fields.resolutionUnit = 2; break;
    case Resolution::kPerCm: fields.resolutionUnit = 3; break;
    case Resolution::kPerMetre: fields.resolutionUnit = 3, scale = 0.01f; break;
    default: break;
  }
  fields.xResolution = float(r.x) * scale;
  fields.yResolution = float(r.y) * scale;
}

void EmbedTagsInTiff(std::vector<uint8_t>& tiff, const PhotoData& data, int width, int height,
                     const OutputOptions& options) {
  if (const PhotoTagsModule* module = PhotoTagsLibrary()) {
    module->embedInTiff(tiff, *data.tags, width, height, WrittenOrientation(data.orientation, options));
  }
}

// The tags (EXIF, XMP, IPTC) through the metadata library, then the profile and the resolution,
// which that library leaves to the file's own writer, through libtiff.
void EmbedInTiff(std::vector<uint8_t>& tiff, const PhotoData& data, int width, int height,
                 const OutputOptions& options) {
  if (options.keepPhotoData && data.tags) EmbedTagsInTiff(tiff, data, width, height, options);
  TiffFields fields;
  if (ProfileFits(data)) fields.icc = data.icc;
  if (data.resolution.known()) SetTiffResolution(fields, data.resolution);
  if (WrittenOrientation(data.orientation, options) != 1) fields.orientation = uint16_t(WrittenOrientation(data.orientation, options));
  AddTiffFields(tiff, fields);  // a file libtiff cannot update stays as it is
}

enum class SourceKind { kJpeg, kPng, kWebp, kTiff, kHeif, kOther };

SourceKind KindOfContent(const uint8_t* head) {
  if (head[0] == 0xFF && head[1] == 0xD8) return SourceKind::kJpeg;
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return SourceKind::kPng;
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return SourceKind::kWebp;
  if (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0) return SourceKind::kTiff;
  if (IsHeifData(head, 16)) return SourceKind::kHeif;
  return SourceKind::kOther;
}

// What a JPEG's header holds beyond the metadata library's reach: the parts of its colour
// profile (APP2) and of its extended XMP (APP1), each after its name.
struct JpegHeaderParts {
  std::vector<std::vector<uint8_t>> profile;
  std::vector<std::vector<uint8_t>> extendedXmp;
  // An APP1 (EXIF, XMP) or APP13 (IPTC) segment is there, which only the metadata library reads.
  bool tagSegments = false;
  // The bytes of those segments, of the profile's and of the extended XMP's: parts past
  // kMaxMetadataBlockBytes are not kept, and tags past it are not handed to the library.
  uint64_t tagBytes = 0;
  uint64_t profileBytes = 0;
  uint64_t extendedXmpBytes = 0;
};

// "the colour profile (40.0 MB) is larger than the 16.0 MB of photo data this program keeps; it
// was left out".
std::string LeftOutWarning(const LeftOutBlock& block) {
  return block.what + " (" + MemoryText(block.bytes) + ") is larger than the " +
         MemoryText(kMaxMetadataBlockBytes) + " of photo data this program keeps; it was left out";
}

// The header segments of a JPEG file, read up to the scan.
JpegHeaderParts ReadJpegHeaderParts(const std::string& path) {
  File file(path);
  JpegHeaderParts parts;
  uint8_t marker[4];
  if (!file.Read(marker, 2)) return {};
  while (file.Read(marker, 2) && marker[0] == 0xFF) {
    if (marker[1] == 0xFF) {  // fill bytes before a marker
      std::fseek(file.f, -1, SEEK_CUR);
      continue;
    }
    if (marker[1] == 0xDA || marker[1] == 0xD9) break;  // the scan: no header segment follows
    if (!file.Read(marker + 2, 2)) break;
    const size_t length = size_t(marker[2]) << 8 | marker[3];
    if (length < 2) break;
    parts.tagSegments = parts.tagSegments || marker[1] == 0xE1 || marker[1] == 0xED;
    if (marker[1] == 0xE1 || marker[1] == 0xED) parts.tagBytes += length - 2;
    if ((marker[1] != 0xE2 && marker[1] != 0xE1) || length < 2 + 14) {
      if (std::fseek(file.f, long(length - 2), SEEK_CUR) != 0) break;
      continue;
    }
    std::vector<uint8_t> body(length - 2);
    if (!file.Read(body.data(), body.size())) break;
    if (marker[1] == 0xE2 && std::memcmp(body.data(), "ICC_PROFILE\0", 12) == 0) {
      parts.profileBytes += body.size();
      if (parts.profileBytes <= kMaxMetadataBlockBytes) parts.profile.push_back(std::move(body));
    } else if (marker[1] == 0xE1 && body.size() > sizeof kExtendedXmpId &&
               std::memcmp(body.data(), kExtendedXmpId, sizeof kExtendedXmpId) == 0) {
      body.erase(body.begin(), body.begin() + long(sizeof kExtendedXmpId));
      parts.extendedXmpBytes += body.size();
      if (parts.extendedXmpBytes <= kMaxMetadataBlockBytes) parts.extendedXmp.push_back(std::move(body));
    }
  }
  return parts;
}

// The colour profile the parts make (AssembleJpegProfile).
AssembledProfile JpegProfile(const JpegHeaderParts& parts) {
  std::vector<IccChunk> chunks;
  for (const std::vector<uint8_t>& part : parts.profile) {
    chunks.push_back(IccChunk{part[12], part[13], part.data() + 14, part.size() - 14});
  }
  return AssembleJpegProfile(chunks);
}

// Takes over the tags the metadata module read from a source of `kind`, with their orientation
// (a HEIF decoder turns the picture itself, so its orientation stays 1).
void TakeTags(PhotoData& data, FileTags&& read, SourceKind kind) {
  if (kind != SourceKind::kHeif && read.orientation != 0) data.orientation = read.orientation;
  if (read.tiffPage) data.resolution = read.resolution;
  if (!read.icc.empty()) data.icc = std::move(read.icc);
  data.tags = std::move(read.tags);
  for (std::string& warning : read.warnings) data.warnings.push_back(std::move(warning));
}

// Whether a PNG file has a chunk only the metadata library reads (EXIF, text such as XMP or a
// raw EXIF/IPTC profile, the colour profile), anywhere in the file: chunk headers are read and
// their data skipped. A file with more chunks than a picture needs is handed to the library.
bool PngHoldsTags(const std::string& path) {
  File file(path);
  uint8_t chunk[8];
  if (!file.Read(chunk, 8)) return false;
  for (int chunks = 0; chunks < 100000; ++chunks) {
    if (!file.Read(chunk, 8)) return false;
    const char* type = reinterpret_cast<const char*>(chunk + 4);
    for (const char* tagged : {"eXIf", "iTXt", "zTXt", "tEXt", "iCCP"}) {
      if (std::memcmp(type, tagged, 4) == 0) return true;
    }
    if (std::memcmp(type, "IEND", 4) == 0) return false;
    const uint32_t length = Big32(chunk);
    if (length > 0x7FFFFFFF || std::fseek(file.f, long(length) + 4, SEEK_CUR) != 0) return false;
  }
  return true;
}

// The metadata module, or null with a warning on `data` when it is not installed.
const PhotoTagsModule* TagsLibraryFor(PhotoData& data) {
  const PhotoTagsModule* module = PhotoTagsLibrary();
  if (!module) {
    data.warnings.push_back("the photo data module (" + std::string(kPhotoTagsModuleFile) +
                            ") is not installed; EXIF, XMP and IPTC were left out");
  }
  return module;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as an
  // existing file.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

PhotoData ReadPhotoData(const std::string& path) {
  PhotoData data;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return data;
  data.resolution = ReadResolution(path);
  uint8_t head[16] = {};
  const SourceKind kind = [&] {
    File file(path);
    return file.Read(head, sizeof head) ? KindOfContent(head) : SourceKind::kOther;
  }();
  try {
    if (kind == SourceKind::kWebp || kind == SourceKind::kHeif) {
      // A WebP's metadata chunks are read alone; a HEIF file is read whole by its library.
      ContainerMetadata metadata = kind == SourceKind::kWebp ? ReadWebpFileMetadata(path) : [&] {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        return ReadHeifMetadata(bytes.data(), bytes.size());
      }();
      for (const LeftOutBlock& block : metadata.leftOut) data.warnings.push_back(LeftOutWarning(block));
      data.icc = std::move(metadata.icc);
      if (metadata.exif.empty() && metadata.xmp.empty()) return data;
      if (const PhotoTagsModule* module = TagsLibraryFor(data)) {
        FileTags read;
        module->readBlocks(metadata.exif, metadata.xmp, read);
        TakeTags(data, std::move(read), kind);
      }
      return data;
    }
    if (kind == SourceKind::kOther) return data;
    // Most PNGs (screenshots, exports) carry no tags: the metadata module is not opened.
    if (kind == SourceKind::kPng && !PngHoldsTags(path)) return data;
    JpegHeaderParts parts;
    if (kind == SourceKind::kJpeg) {
      // Read by our own reader: the metadata library takes the parts in file order only.
      parts = ReadJpegHeaderParts(path);
      if (parts.profileBytes > kMaxMetadataBlockBytes) {
        data.warnings.push_back(LeftOutWarning({"the colour profile", parts.profileBytes}));
        parts.profile.clear();
      }
      if (parts.extendedXmpBytes > kMaxMetadataBlockBytes) {
        data.warnings.push_back(LeftOutWarning({"the extended XMP", parts.extendedXmpBytes}));
        parts.extendedXmp.clear();
      }
      AssembledProfile profile = JpegProfile(parts);
      data.icc = std::move(profile.icc);
      if (!profile.problem.empty()) data.warnings.push_back(profile.problem);
      // Tags of more than the limit are not handed to the metadata library, which would read them all.
      if (parts.tagBytes > kMaxMetadataBlockBytes) {
        data.warnings.push_back(LeftOutWarning({"the EXIF, XMP and IPTC segments", parts.tagBytes}));
        return data;
      }
      // Most JPEGs from scanners and exports carry no tags: the metadata module is not opened.
      if (!parts.tagSegments) return data;
    }
    if (const PhotoTagsModule* module = TagsLibraryFor(data)) {
      FileTags read;
      const TagFileKind fileKind = kind == SourceKind::kJpeg   ? TagFileKind::kJpeg
                                   : kind == SourceKind::kTiff ? TagFileKind::kTiff
                                                               : TagFileKind::kOther;
      module->readFile(path, fileKind, parts.extendedXmp, read);
      TakeTags(data, std::move(read), kind);
    }
  } catch (const std::exception&) {
    // an unreadable file or damaged container: the pixels are still worth writing, without it
  }
  return data;
}

bool PhotoDateTaken(const PhotoData& data, struct tm& taken) {
  if (!data.tags) return false;
  for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"}) {
    const PhotoTagsModule* module = PhotoTagsLibrary();
    const std::string text = module ? module->exifText(*data.tags, key) : "";
    if (text.empty()) continue;
    struct tm t {};
    // "YYYY:MM:DD HH:MM:SS"; cameras without a set clock write blanks or zeros
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 6 ||
        t.tm_year < 1 || t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 ||
        t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60) {
      continue;
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    struct tm normal = t;
    if (timegm(&normal) == -1) continue;
    t.tm_wday = normal.tm_wday;  // for %a and %A
    t.tm_yday = normal.tm_yday;  // for %j
    taken = t;
    return true;
  }
  return false;
}

std::shared_ptr<const PhotoData> SourcePhotoData(const std::string& path) {
  struct Remembered {
    std::string path;
    struct stat st {};
    std::shared_ptr<const PhotoData> data;
  };
  // One entry per thread needs no lock and serves repeated requests for the same file. The shared
  // pointer keeps a result alive for its holder after the entry is replaced.
  thread_local Remembered last;
  struct stat st {};
  // Only regular files are read: a pipe or a device would block or never end.
  const bool found = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Device, inode, size and modification time to the nanosecond must all match, so a file replaced
  // or rewritten under the same name is read again.
  if (found && last.data && last.path == path && last.st.st_ino == st.st_ino &&
      last.st.st_dev == st.st_dev && last.st.st_size == st.st_size &&
      last.st.st_mtim.tv_sec == st.st_mtim.tv_sec && last.st.st_mtim.tv_nsec == st.st_mtim.tv_nsec) {
    return last.data;
  }
  // A path that is missing or no regular file gives empty data and is not remembered; the previous
  // entry stays.
  auto data = std::make_shared<const PhotoData>(found ? ReadPhotoData(path) : PhotoData{});
  if (found) last = Remembered{path, st, data};
  return data;
}

JpegHeaderData JpegPhotoHeader(const PhotoData& data, int width, int height,
                               const OutputOptions& options) {
  JpegHeaderData header;
  if (data.resolution.known()) {
    int units;
    uint32_t x, y;
    JfifDensity(data.resolution, units, x, y);
    header.density = JpegDensity{units, uint16_t(x), uint16_t(y)};
  }
  if (options.keepPhotoData && data.tags) {
    const EncodedTags tags =
        EncodeTags(*data.tags, width, height, WrittenOrientation(data.orientation, options), true);
    static constexpr char kExif[] = "Exif\0\0";
    if (!tags.exif.empty() && !AddSegment(header.segments, 0xE1, kExif, 6, tags.exif.data(), tags.exif.size())) {
      Warn("the EXIF data is larger than a JPEG holds; it was left out");
    }
    static constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    if (!tags.jpegXmp.standard.empty()) {
      AddSegment(header.segments, 0xE1, kXmp, sizeof kXmp,
                 reinterpret_cast<const uint8_t*>(tags.jpegXmp.standard.data()),
                 tags.jpegXmp.standard.size());
      for (JpegSegment& part : ExtendedXmpSegments(tags.jpegXmp.guid, tags.jpegXmp.extended)) {
        header.segments.push_back(std::move(part));
      }
    } else if (tags.hadXmp) {
      Warn("the XMP data cannot be written again; it was left out");
    }
    static constexpr char kPhotoshop[] = "Photoshop 3.0";
    if (!tags.iptc.empty() && !AddSegment(header.segments, 0xED, kPhotoshop, sizeof kPhotoshop,
                                          tags.iptc.data(), tags.iptc.size())) {
      Warn("the IPTC data is larger than a JPEG holds; it was left out");
    }
  }
  if (ProfileFits(data)) {
    // "ICC_PROFILE\0", the chunk's number and the chunk count, then up to 65519 bytes.
    constexpr size_t kChunk = kMaxSegmentData - 14;
    const size_t count = (data.icc.size() + kChunk - 1) / kChunk;
    if (count <= 255) {
      for (size_t i = 0; i < count; ++i) {
        char id[14] = "ICC_PROFILE";
        id[12] = char(i + 1);
        id[13] = char(count);
        const size_t from = i * kChunk;
        AddSegment(header.segments, 0xE2, id, 14, data.icc.data() + from,
                   std::min(kChunk, data.icc.size() - from));
      }
    } else {
      Warn("the colour profile is larger than a JPEG holds; it was left out");
    }
  }
  return header;
}

bool CarriesPhotoData(const PhotoData& data, PhotoFormat format, const OutputOptions& options) {
  const bool keepTags = options.keepPhotoData;
  if (format == PhotoFormat::kBmp) {
    uint32_t x, y;
    return data.resolution.known() && PerMetre(data.resolution, x, y);
  }
  if (format == PhotoFormat::kWebp) return ProfileFits(data) || (keepTags && data.tags);
  return ProfileFits(data) || data.resolution.known() || (keepTags && data.tags);
}

void EmbedPhotoData(std::vector<uint8_t>& encoded, PhotoFormat format, const PhotoData& data,
                    int width, int height, const OutputOptions& options) {
  switch (format) {
    case PhotoFormat::kJpeg: EmbedInJpeg(encoded, data, width, height, options); return;
    case PhotoFormat::kPng: EmbedInPng(encoded, data, width, height, options); return;
    case PhotoFormat::kBmp: EmbedInBmp(encoded, data); return;
    case PhotoFormat::kWebp: EmbedInWebp(encoded, data, width, height, options); return;
    case PhotoFormat::kTiff: EmbedInTiff(encoded, data, width, height, options); return;
  }
}

namespace {
// The innermost KeptOutputs alive on this thread, or null. ResolveOutputTarget reports skipped
// paths to it.
thread_local KeptOutputs* keptOutputs = nullptr;
}  // namespace

// Scopes nest: each one remembers the scope it replaces and restores it at its end, so they must
// end in reverse order on the thread that made them. Only the innermost one records a path.
KeptOutputs::KeptOutputs() : outer_(keptOutputs) { keptOutputs = this; }

KeptOutputs::~KeptOutputs() { keptOutputs = outer_; }

// The numbers a run has given each output name so far (NumberingRun).
struct NumberCounters {
  std::mutex mutex;
  std::unordered_map<std::string, unsigned> next;  // path → the first number not yet taken
};

namespace {
std::atomic<NumberCounters*> numberCounters{nullptr};
}  // namespace

NumberingRun::NumberingRun() : counters_(new NumberCounters) {
  NumberCounters* none = nullptr;
  if (!numberCounters.compare_exchange_strong(none, counters_)) {
    delete counters_;  // a run inside a run: the outer one counts
    counters_ = nullptr;
  }
}

NumberingRun::~NumberingRun() {
  if (!counters_) return;
  numberCounters.store(nullptr);
  delete counters_;
}

std::string ResolveOutputTarget(const std::string& path, NameClash policy) {
  if (policy == NameClash::kReplace || !Exists(path)) return path;
  if (policy == NameClash::kSkip) {
    if (keptOutputs) keptOutputs->paths_.push_back(path);
    return "";
  }
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();  // no extension
  const std::string stem = path.substr(0, dot), ext = path.substr(dot);
  // Within a run, the search goes on from the number the last file of this name took, so a
  // thousand equal names cost a thousand checks, not half a million.
  NumberCounters* counters = numberCounters.load();
  unsigned n = 2;
  if (counters) {
    std::lock_guard<std::mutex> lock(counters->mutex);
    n = std::max(n, counters->next[path]);
  }
  for (;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (Exists(candidate)) continue;
    if (counters) {
      std::lock_guard<std::mutex> lock(counters->mutex);
      counters->next[path] = n + 1;
    }
    return candidate;
  }
}

// Strips repeated numbering too: "photo (2) (3)" becomes "photo (2)" and then "photo".
std::string WithoutNumbering(std::string stem) {
  for (;;) {
    // " (" digits ")" at the end
    const size_t open = stem.rfind(" (");
    // The shortest numbering, such as " (2)", takes four characters, so "photo ()" is returned
    // unchanged.
    if (stem.empty() || stem.back() != ')' || open == std::string::npos || open + 4 > stem.size()) {
      return stem;
    }
    for (size_t i = open + 2; i + 1 < stem.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(stem[i]))) return stem;
    }
    stem.erase(open);
  }
}

// Call it once the target is fully written, since a later write would set a new modification time.
void CopyFileDates(const std::string& source, const std::string& target) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) {
    throw FileError("Cannot read the modification time of \"" + source + "\".");
  }
  // The first entry is the access time, set to now; only the modification time comes from the
  // source.
  const struct timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
  if (utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) {
    throw FileError("Cannot set the modification time of \"" + target + "\".");
  }
}

}  // namespace tessaly
