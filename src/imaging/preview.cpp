#include "imaging/preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "imaging/decoding_elsewhere.h"
#include "imaging/image_file.h"
#include "platform/numbers.h"
#include "platform/stretch.h"

namespace tessaly {

float DisplayScaleFromText(const std::string& text) {
  std::string zoom = Trim(text);
  if (zoom.empty()) zoom = "50";
  const float scale = float(StrToFloat(zoom) * 0.01L);
  // "Not at least 0.01" also catches a NaN.
  if (!(double(scale) >= 0.01)) return 0.01f;
  if (scale > 1.0f) return 1.0f;
  return scale;
}

int ShownSize(int size, float scale) { return int(std::trunc(double(size) * double(scale))); }

Bitmap LoadPreviewPicture(const std::string& path, float scale, const OutputOptions& options, int& width,
                          int& height) {
  if (IsKnownExt(ExtractFileExt(path))) {
    if (DecoderElsewhere* elsewhere = ActiveDecoderElsewhere()) {
      return elsewhere->LoadPreview(path, scale, options, width, height);
    }
  }
  Bitmap loaded;
  LoadBitmapByExt(path, loaded, options);  // an unknown extension leaves it empty
  width = loaded.width();
  height = loaded.height();
  loaded.SetPixelFormat(PixelFormat::pf24bit);
  const int shownWidth = ShownSize(width, scale), shownHeight = ShownSize(height, scale);
  return shownWidth > 0 && shownHeight > 0 ? StretchBitmap(loaded, shownWidth, shownHeight) : Bitmap();
}

int PictureOffset(int box, int shown) {
  const int offset = box / 2 - shown / 2;
  return offset < 0 ? 0 : offset;
}

int64_t FileSizeBytes(const std::string& path) {
  // Only a regular file that can be opened has a size; a pipe or a device is never opened
  // (opening a pipe waits for a writer).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  int64_t size = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = int64_t(st.st_size);
  ::close(fd);
  return size;
}

std::string FormatFileSize(int64_t bytes) {
  const char* unit = nullptr;
  double value = 0;
  if (bytes > 1000000000) {
    value = double(bytes) / 1024 / 1024 / 1024;
    unit = " GB";
  } else if (bytes > 1000000) {
    value = double(bytes) / 1024 / 1024;
    unit = " MB";
  } else if (bytes > 1000) {
    value = double(bytes) / 1024;
    unit = " KB";
  }
  char text[64];
  if (!unit) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
  }
  // The quotients are exact binary fractions, and a few of them end in a half at the second
  // decimal (1280 bytes are 1.25 KB): those round away from zero, as a "####0.0" format does,
  // where printf would round them to even. Tenths of an exact quotient are exact, so this is
  // the rounding of the true value.
  value = std::floor(value * 10 + 0.5) / 10;
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string number = text;
  // printf writes the C locale's point; the user's separator replaces it.
  if (size_t dot = number.find('.'); dot != std::string::npos) number[dot] = DecimalSeparator();
  return number + unit;
}

}  // namespace tessaly
