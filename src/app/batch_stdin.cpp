/*
 * Copies a picture from a descriptor into a file inside a staging folder. The constructor reads
 * the first 16 bytes, picks the file extension from their signature, and refuses empty or unknown
 * input before it creates anything on disk. It then writes those bytes and the rest of the stream.
 * The file and its folder last as long as the object, whose destructor removes both.
 */
#include "app/batch_stdin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

bool Begins(const unsigned char* bytes, size_t size, size_t at, const char* signature, size_t length) {
  return size >= at + length && std::memcmp(bytes + at, signature, length) == 0;
}

// Reads up to `size` bytes, fewer only at the end of the input; -1 on a read error.
ssize_t ReadFull(int fd, unsigned char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    // One read may return less than asked, as a pipe does, so only 0 counts as the end of the
    // input.
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += size_t(n);
  }
  return ssize_t(got);
}

}  // namespace

std::string PictureExtensionOfBytes(const unsigned char* bytes, size_t size) {
  if (Begins(bytes, size, 0, "\xFF\xD8\xFF", 3)) return ".jpg";
  if (Begins(bytes, size, 0, "\x89PNG\r\n\x1A\n", 8)) return ".png";
  if (Begins(bytes, size, 0, "GIF87a", 6) || Begins(bytes, size, 0, "GIF89a", 6)) return ".gif";
  if (Begins(bytes, size, 0, "BM", 2)) return ".bmp";
  // The lengths are passed by hand because these signatures contain a zero byte, where strlen
  // would stop.
  if (Begins(bytes, size, 0, "II*\0", 4) || Begins(bytes, size, 0, "MM\0*", 4)) return ".tif";
  if (Begins(bytes, size, 0, "RIFF", 4) && Begins(bytes, size, 8, "WEBP", 4)) return ".webp";
  // The brand fills bytes 8 to 11, so 12 bytes must be present before it is copied.
  if (Begins(bytes, size, 4, "ftyp", 4) && size >= 12) {
    const std::string brand(reinterpret_cast<const char*>(bytes) + 8, 4);
    if (brand == "avif" || brand == "avis") return ".avif";
    if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" ||
        brand == "mif1" || brand == "msf1") {
      return ".heic";
    }
  }
  return "";
}

StdinPicture::StdinPicture(int fd, const std::string& outputFile) {
  unsigned char head[16];
  const ssize_t got = ReadFull(fd, head, sizeof head);
  if (got < 0) throw FileError(std::string("standard input cannot be read: ") + std::strerror(errno));
  if (got == 0) throw FileError("standard input holds no picture (it is empty)");
  const std::string extension = PictureExtensionOfBytes(head, size_t(got));
  if (extension.empty()) {
    throw FileError("standard input holds no picture this program reads (its first bytes are no "
                    "JPEG, PNG, GIF, BMP, TIFF, WebP or HEIF signature)");
  }
  const fs::path out(outputFile);
  const std::string parent = out.has_parent_path() ? out.parent_path().string() : ".";
  folder_ = MakeStagingFolder(parent);
  // The name keeps the output's stem but takes the extension of the actual bytes: PNG data for
  // "out/a.jpg" is staged as "a.png".
  path_ = folder_ + "/" + out.stem().string() + extension;
  FILE* file = std::fopen(path_.c_str(), "wb");
  // The head goes in first, since those bytes have already been consumed from the descriptor.
  bool written = file && std::fwrite(head, 1, size_t(got), file) == size_t(got);
  unsigned char buffer[1 << 16];
  // A result of 0 ends the loop with written still true; -1 or a short fwrite clears it.
  for (ssize_t n = 0; written && (n = ReadFull(fd, buffer, sizeof buffer)) != 0;) {
    written = n > 0 && std::fwrite(buffer, 1, size_t(n), file) == size_t(n);
  }
  const int saved = errno;
  if (file && std::fclose(file) != 0) written = false;
  if (!written) {
    const std::string why = std::strerror(saved);
    Remove();  // a throwing constructor runs no destructor
    throw FileError("the picture on standard input cannot be staged in '" + parent + "': " + why);
  }
}

StdinPicture::~StdinPicture() { Remove(); }

void StdinPicture::Remove() {
  std::error_code error;
  // The file goes before the folder because fs::remove deletes a directory only when it is empty.
  // The error_code overload reports failure without throwing, which the destructor needs.
  if (!path_.empty()) fs::remove(path_, error);
  if (!folder_.empty()) fs::remove(folder_, error);
}

}  // namespace tessaly
