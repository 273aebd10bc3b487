// Damaged and hostile picture files: each is decoded or refused with a read error, pictures that
// claim enormous sizes are refused before their pixels are allocated, and the inputs the fuzzers
// found (tests/data/bad/) stay harmless.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "imaging/photo_data.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/png_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

void PutBig32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

void PngChunk(Bytes& png, const char* type, const Bytes& body) {
  PutBig32(png, uint32_t(body.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  PutBig32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// A well-formed PNG header claiming `width` × `height`, followed by one short compressed row.
Bytes PngClaiming(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBig32(header, width);
  PutBig32(header, height);
  header.insert(header.end(), {bitDepth, colorType, 0, 0, 0});
  PngChunk(png, "IHDR", header);
  if (colorType == 3) PngChunk(png, "PLTE", {0, 0, 0, 255, 255, 255});
  Bytes row(64, 0), packed(128);
  uLongf packedSize = packed.size();
  compress(packed.data(), &packedSize, row.data(), row.size());
  packed.resize(packedSize);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", {});
  return png;
}

// A small real JPEG whose frame header is changed to claim `width` × `height`.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
  Bytes jpeg = EncodeJpeg(test::MakePattern(16, 16));
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = uint8_t(height >> 8);
      jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "the encoder wrote no baseline frame header";
  return jpeg;
}

// Runs `decode` in a child process whose address space may grow by at most `headroom` bytes
// (under AddressSanitizer, whose shadow memory needs a vast address space, without the limit).
// Returns "" when `decode` refused with a read error containing `expected`, else what happened.
std::string RunWithMemoryLimit(const std::function<void()>& decode, const std::string& expected,
                               size_t headroom) {
  auto attempt = [&]() -> std::string {
    try {
      decode();
      return "decoded";
    } catch (const ImageReadError& error) {
      const std::string message = error.what();
      return message.find(expected) != std::string::npos ? "" : "other read error: " + message;
    } catch (const std::bad_alloc&) {
      return "allocation failed";
    }
  };
  if (kUnderAddressSanitizer) return attempt();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) _exit(3);
    std::fclose(statm);
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
    const std::string outcome = attempt();
    if (outcome.empty()) _exit(0);
    std::fprintf(stderr, "%s\n", outcome.c_str());
    _exit(outcome == "decoded" ? 1 : 2);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "no child";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status)) return "child exit " + std::to_string(WEXITSTATUS(status));
  return "child signal " + std::to_string(WTERMSIG(status));
}

constexpr size_t kHeadroom = size_t(64) << 20;  // far below any of the claimed pictures

struct ClaimCase {
  const char* name;
  std::function<Bytes()> make;
  // The decoder under test, reading the bytes.
  std::function<void(const Bytes&)> decode;
  const char* expected;
};

void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name; }

class OversizedClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(OversizedClaimTest, IsRefusedBeforeThePixelsAreAllocated) {
  const ClaimCase& c = GetParam();
  const Bytes data = c.make();
  EXPECT_EQ(RunWithMemoryLimit([&] { c.decode(data); }, c.expected, kHeadroom), "");
}

TEST_P(OversizedClaimTest, FailsToLoadThroughTheKit) {
  const ClaimCase& c = GetParam();
  test::TempDir dir;
  WriteFileAtomic(dir.file("claim.pic"), c.make());
  KitImage picture;
  EXPECT_FALSE(picture.Load(dir.file("claim.pic"), kKitNone));
  EXPECT_FALSE(picture.valid());
}

void DecodePngBytes(const Bytes& data) { DecodePng(data, true); }
void DecodeBmpBytes(const Bytes& data) { ReadBmp(data.data(), data.size()); }
void DecodeJpegBytes(const Bytes& data) { DecodeJpeg(data); }

const char kTooLarge[] = "too large (100000 \xC3\x97 100000)";

INSTANTIATE_TEST_SUITE_P(
    Claims, OversizedClaimTest,
    ::testing::Values(
        ClaimCase{"PngRgb", [] { return PngClaiming(100000, 100000, 8, 2); }, DecodePngBytes,
                  kTooLarge},
        ClaimCase{"PngOneBitPalette", [] { return PngClaiming(100000, 100000, 1, 3); },
                  DecodePngBytes, kTooLarge},
        ClaimCase{"PngRgba16", [] { return PngClaiming(100000, 100000, 16, 6); }, DecodePngBytes,
                  kTooLarge},
        ClaimCase{"Bmp24", [] { return test::BmpClaiming(100000, 100000, 24, 0); }, DecodeBmpBytes,
                  kTooLarge},
        ClaimCase{"BmpTopDown24", [] { return test::BmpClaiming(100000, -100000, 24, 0); },
                  DecodeBmpBytes, kTooLarge},
        // Run-length files may be tiny for any size, so only the claimed size can stop them.
        ClaimCase{"BmpRle8", [] { return test::BmpClaiming(100000, 100000, 8, 1); }, DecodeBmpBytes,
                  kTooLarge},
        ClaimCase{"BmpRle4", [] { return test::BmpClaiming(100000, 100000, 4, 2); }, DecodeBmpBytes,
                  kTooLarge},
        ClaimCase{"Jpeg", [] { return JpegClaiming(65000, 65000); }, DecodeJpegBytes,
                  "too large (65000 \xC3\x97 65000)"}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

// 16 MB of noise, alone or behind a JPEG start marker.
Bytes Garbage(const Bytes& start) {
  Bytes data(size_t(16) << 20);
  std::mt19937 random(20261220);
  for (size_t i = 0; i < data.size(); i += 4) {
    const uint32_t word = random();
    for (size_t k = 0; k < 4 && i + k < data.size(); ++k) data[i + k] = uint8_t(word >> (8 * k));
  }
  std::copy(start.begin(), start.end(), data.begin());
  return data;
}

TEST(JpegGarbageTest, SixteenMegabytesOfNoiseAreRefusedWithoutLargeAllocations) {
  for (const Bytes& start : {Bytes{}, Bytes{0xFF, 0xD8, 0xFF, 0xE0}, Bytes{0xFF, 0xD8}}) {
    SCOPED_TRACE(start.size());
    const Bytes data = Garbage(start);
    Bitmap bitmap;
    EXPECT_EQ(RunWithMemoryLimit([&] { DecodeJpeg(data.data(), data.size(), bitmap); },
                                 "Cannot read the JPEG picture", kHeadroom),
              "");
    test::TempDir dir;
    WriteFileAtomic(dir.file("noise.jpg"), data);
    EXPECT_THROW(LoadBitmapByExt(dir.file("noise.jpg"), bitmap, OutputOptions{}), ImageReadError);
    KitImage picture;
    EXPECT_FALSE(picture.Load(dir.file("noise.jpg"), kKitJpeg));
  }
}

std::vector<std::string> KeptInputs() {
  const std::string folder = std::string(TESSALY_SOURCE_DIR) + "/tests/data/bad";
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
    closedir(dir);
  }
  return files;
}

// Every kept input, read as each format by extension, by the kit under each code and by the
// photo-data reader: a picture whose rows can all be read, or a read error; never a crash.
TEST(KeptInputsTest, DecodeOrFailCleanlyUnderEveryReader) {
  const std::vector<std::string> files = KeptInputs();
  ASSERT_FALSE(files.empty()) << "tests/data/bad is missing";
  test::TempDir dir;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Bytes data = ReadWholeFile(file);
    for (const char* ext : {".bmp", ".jpg", ".png", ".webp", ".tif", ".gif", ".heic"}) {
      const std::string copy = dir.file(std::string("input") + ext);
      WriteFileAtomic(copy, data);
      Bitmap bitmap;
      try {
        LoadBitmapByExt(copy, bitmap, OutputOptions{});
        if (!bitmap.empty()) {
          EXPECT_EQ(bitmap.stride(), RowStride(bitmap.width(), bitmap.format()));
          (void)PixelColor(bitmap, bitmap.width() - 1, bitmap.height() - 1);
        }
      } catch (const ImageReadError&) {
      }
      for (int code : {kKitNone, kKitBmp, kKitJpeg, kKitPng, kKitTiff, kKitGif, kKitWebp, kKitHeif}) {
        KitImage picture;
        const bool loaded = picture.Load(copy, code);
        EXPECT_EQ(loaded, picture.valid());
      }
      const PhotoData photo = ReadPhotoData(copy);
      EXPECT_GE(photo.orientation, 1);
      EXPECT_LE(photo.orientation, 8);
    }
  }
}

// The kept files of the formats beyond BMP, JPEG and PNG (a truncated WebP, TIFF strips beyond
// the end of the file, a GIF frame reaching past its screen with its data cut short, a HEIF box
// running past the end): each is a read error of the decoder its extension names, and the kit
// loads none of them. (The palette TIFF without its colours is read as grey, as libtiff takes it.)
TEST(KeptInputsTest, DamagedFilesOfTheNewFormatsAreReadErrors) {
  const std::string folder = std::string(TESSALY_SOURCE_DIR) + "/tests/data/bad/";
  for (const char* name : {"webp-truncated.webp", "tiff-strip-beyond-end.tif",
                           "gif-frame-beyond-screen.gif", "heif-box-beyond-end.heic"}) {
    SCOPED_TRACE(name);
    Bitmap bitmap;
    EXPECT_THROW(LoadBitmapByExt(folder + name, bitmap, OutputOptions{}), ImageReadError);
    KitImage picture;
    EXPECT_FALSE(picture.Load(folder + name, KitTypeByExt(LowerExt(name))));
  }
}

// The kept run-length file: a kilobyte claiming three columns and eight million rows, whose codes
// end before the picture does. It once took seconds to allocate (a palette search per row); now
// it is read to the end of its codes and refused as truncated.
TEST(KeptInputsTest, TinyRunLengthFileClaimingMillionsOfRowsIsRefusedAsTruncated) {
  try {
    ReadBmpFile(std::string(TESSALY_SOURCE_DIR) + "/tests/data/bad/bmp-tall-rle8.bmp");
    FAIL() << "the file decoded";
  } catch (const ImageReadError& error) {
    EXPECT_NE(std::string(error.what()).find("truncated"), std::string::npos) << error.what();
  }
}

// Paths that are no regular files are refused at once with a message saying what they are: a
// named pipe without a writer (opening it would wait for ever), a link to /dev/zero named as a
// picture (reading it would never end) and a folder. Run in a child process that an alarm ends,
// so a reader that waits fails the test instead of hanging it.
TEST(NotRegularFileTest, IsRefusedAtOnceUnderEveryReader) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.png").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.bmp").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("folder.jpg").c_str(), 0700), 0);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"pipe.jpg", "It is a named pipe"},
               {"pipe.png", "It is a named pipe"},
               {"zero.png", "It is a device"},
               {"zero.bmp", "It is a device"},
               {"folder.jpg", "It is a folder"}};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);
    int failures = 0;
    for (const auto& c : cases) {
      const std::string path = dir.file(c.name);
      auto refused = [&](const std::function<void()>& read) {
        try {
          read();
        } catch (const FileError& error) {
          const std::string message = error.what();
          if (message.find(path) != std::string::npos && message.find(c.reason) != std::string::npos)
            return true;
          std::fprintf(stderr, "%s: %s\n", c.name, message.c_str());
          return false;
        } catch (const std::exception& error) {
          std::fprintf(stderr, "%s: other error %s\n", c.name, error.what());
          return false;
        }
        std::fprintf(stderr, "%s: read without an error\n", c.name);
        return false;
      };
      Bitmap bitmap;
      JpegPart part;
      if (!refused([&] { LoadBitmapByExt(path, bitmap, OutputOptions{}); })) ++failures;
      if (!refused([&] { ReadWholeFile(path); })) ++failures;
      if (!refused([&] { ReadJpegFile(path, bitmap); })) ++failures;
      if (!refused([&] { ReadJpegFilePart(path, [](int w, int h) { return Rect{0, 0, w, h}; }, part); }))
        ++failures;
      KitImage picture;
      if (picture.Load(path, kKitNone)) ++failures;
    }
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status)
                                 << " (a reader waited)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tessaly
