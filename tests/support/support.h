#pragma once
// Shared test helpers: temporary folders and small synthetic pictures.
#include <string>

#include "platform/bitmap.h"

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

void WriteTextFile(const std::string& path, const std::string& content);
std::string ReadTextFile(const std::string& path);

}  // namespace tessaly::test
