/*
 * Reads a 24-bit BMP in bands with positioned reads, so memory holds one band rather than the
 * picture. The constructor opens the file and checks its headers; when a check fails, streams_
 * stays false, so callers look at streams() before asking for rows. ReadRows then advances next_,
 * counted from the top of the picture, and hands out pointers into band_, which the next call
 * overwrites.
 */
#include "platform/bmp_rows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/file_write.h"

namespace tessaly {

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads exactly `size` bytes at `offset`. False at the end of the file; errno for a failure.
bool ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the file has ended; clearing errno lets ReadRows tell that from a system
    // error.
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

}  // namespace

BmpRowReader::BmpRowReader(const std::string& path) : path_(path) {
  const OpenedFile file = OpenRegularFile(path);
  fd_ = file.fd;
  uint8_t header[54];
  if (file.size < sizeof header || !ReadAt(fd_, header, sizeof header, 0)) return;
  const uint32_t infoSize = U32(header + 14);
  const int32_t width = int32_t(U32(header + 18));
  const int32_t height = int32_t(U32(header + 22));
  if (header[0] != 'B' || header[1] != 'M' || infoSize < 40 || U16(header + 26) != 1 ||
      U16(header + 28) != 24 || U32(header + 30) != 0 || width <= 0 || height == 0 ||
      height == INT32_MIN) {
    return;
  }
  width_ = width;
  height_ = height < 0 ? -height : height;
  bottomUp_ = height > 0;
  // Stored rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, rounded up to 16.
  stride_ = (size_t(width_) * 3 + 3) & ~size_t(3);
  pixelOffset_ = U32(header + 10);
  const uint64_t pixelBytes = uint64_t(stride_) * uint64_t(height_);
  streams_ = pixelOffset_ >= 14 + infoSize && pixelOffset_ + pixelBytes <= file.size &&
             uint64_t(width_) * 3 * uint64_t(height_) <= MaxDecodedPictureBytes();
}

BmpRowReader::~BmpRowReader() {
  if (fd_ >= 0) ::close(fd_);
}

int BmpRowReader::ReadRows(int count, const uint8_t** rows) {
  count = std::min(count, height_ - next_);
  if (count <= 0) return 0;
  band_.resize(stride_ * size_t(count));
  // The band's rows in the file: a bottom-up file stores output row r as row height − 1 − r.
  const int firstStored = bottomUp_ ? height_ - next_ - count : next_;
  if (!ReadAt(fd_, band_.data(), band_.size(), pixelOffset_ + uint64_t(firstStored) * stride_)) {
    throw FileError("Cannot read file \"" + path_ + "\". " +
                    (errno ? std::string(std::strerror(errno)) : std::string("It ended early.")));
  }
  for (int i = 0; i < count; ++i) {
    // With height 10, next_ 0 and count 4, a bottom-up file supplies stored rows 6 to 9, so output
    // row 0 is the band's last row, index 3.
    rows[i] = band_.data() + stride_ * size_t(bottomUp_ ? count - 1 - i : i);
  }
  next_ += count;
  return count;
}

}  // namespace tessaly
