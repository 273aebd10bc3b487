#pragma once
// The rows of an uncompressed 24-bit BMP file read a band at a time, top row first, so that a
// worker converting such a file never holds its whole picture. Bottom-up files, the usual kind,
// store their top row last: their bands are read from the end of the pixel data backwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

class BmpRowReader {
 public:
  // Opens `path` and reads its headers. Throws FileError when the file cannot be opened.
  explicit BmpRowReader(const std::string& path);
  ~BmpRowReader();
  BmpRowReader(const BmpRowReader&) = delete;
  BmpRowReader& operator=(const BmpRowReader&) = delete;

  // True for a well-formed uncompressed 24-bit file (Windows header, BI_RGB, every row present)
  // whose picture the decoders' limit allows; other files are decoded whole, which names what
  // is wrong with them.
  bool streams() const { return streams_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The next `count` rows at most (B, G, R, 3 × width bytes each, top-down); returns how many
  // there are, 0 at the end. The pointers stay valid until the next call. Throws FileError when
  // the file cannot be read.
  int ReadRows(int count, const uint8_t** rows);

 private:
  int fd_ = -1;
  bool streams_ = false;
  bool bottomUp_ = true;
  int width_ = 0, height_ = 0;
  uint64_t pixelOffset_ = 0;
  size_t stride_ = 0;
  int next_ = 0;  // the next output row
  std::vector<uint8_t> band_;
  std::string path_;
};

}  // namespace tessaly
