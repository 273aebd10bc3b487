#pragma once
// Shared test helpers: temporary folders and small synthetic pictures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// jpeglib.h expects the standard C headers above it.
#include <cstdio>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace tessaly::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// A 24-bit picture whose pixel (x, y) is RGB(x * 7 + y, y * 5 + 3 * x, (x ^ y) * 11) mod 256:
// distinct enough that a moved or mirrored pixel shows.
Bitmap MakePattern(int width, int height);
// A smooth, photo-like 24-bit picture (gradients and soft detail), for codec and speed tests.
Bitmap MakePhoto(int width, int height);

// A 24-bit width × height picture of one colour.
Bitmap MakeSolid(int width, int height, Color color);

// The first `count` bytes of the file at `path` (fewer when it is shorter; none when it cannot
// be read): enough to tell the format a file was written in.
std::string FirstBytes(const std::string& path, size_t count);
// The first bytes of every JPEG and of every PNG file.
inline const std::string kJpegMagic = "\xFF\xD8\xFF";
inline const std::string kPngMagic = "\x89PNG";

// Success when both pictures have the same size and the same colour at every pixel; otherwise
// names the sizes or the first differing pixel.
::testing::AssertionResult SamePixels(const Bitmap& a, const Bitmap& b);

// A BMP header claiming `width` × `height` at `bits` with `compression` (1 RLE8, 2 RLE4), with
// a few pixel bytes: for run-length files a run of two and the end of the picture.
std::vector<uint8_t> BmpClaiming(int32_t width, int32_t height, int bits, uint32_t compression);
// A copy of `jpeg` whose first frame header (baseline or progressive) claims `width` × `height`.
std::vector<uint8_t> JpegWithFrameSize(std::vector<uint8_t> jpeg, int width, int height);

// Writes a JPEG with libjpeg directly, for colour spaces our encoder does not produce, at quality
// 95: `samples` holds width × height × components bytes in the colour space `in`, stored as
// `stored` (with Adobe's marker when `adobeMarker`). A chroma sampling of `h` × `v` (0: libjpeg's
// default) applies to colour files; `progressive` writes libjpeg's progressive scans; a
// `restartInterval` puts a restart marker after every that many MCUs.
std::vector<uint8_t> WriteRawJpeg(int width, int height, int components, J_COLOR_SPACE in,
                                  J_COLOR_SPACE stored, bool adobeMarker,
                                  const std::vector<uint8_t>& samples, int h = 0, int v = 0,
                                  bool progressive = false, int restartInterval = 0);

// `picture` (24 bit) as a progressive colour JPEG of quality 95.
std::vector<uint8_t> EncodeProgressiveJpeg(const Bitmap& picture);
// A valid progressive JPEG of a few hundred bytes whose frame header claims `width` × `height`
// pixels: its scans end at once, so a decoder meets the end of the data after allocating for
// the claimed size.
std::vector<uint8_t> JpegHeaderBomb(int width, int height);

void WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteTextFile(const std::string& path, const std::string& content);
std::string ReadTextFile(const std::string& path);

}  // namespace tessaly::test
