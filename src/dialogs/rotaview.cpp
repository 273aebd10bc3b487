#include "dialogs/rotaview.h"

#include <algorithm>
#include <utility>

#include "imaging/image_file.h"
#include "platform/stretch.h"

namespace tessaly {

int ThumbnailFactor(int width, int height) {
  return std::max(width / kRotaImageWidth, height / kRotaImageHeight);
}

Bitmap MakeThumbnail(const Bitmap& picture) {
  if (picture.empty()) return Bitmap();
  const int f = ThumbnailFactor(picture.width(), picture.height());
  if (f <= 1) {
    // A picture no larger than the images (f = 0) is shown as it is, like a factor of 1.
    Bitmap copy = picture;
    copy.SetPixelFormat(PixelFormat::pf24bit);
    return copy;
  }
  return StretchBitmap(picture, picture.width() / f, picture.height() / f);
}

RotaThumbnails ThumbnailsOf(Bitmap thumbnail) {
  RotaThumbnails result;
  result.original = std::move(thumbnail);
  for (int k = 0; k < kTransformCount; ++k) {
    result.transformed[size_t(k)] = TransformPicture(result.original, k);
  }
  return result;
}

RotaThumbnails BuildRotaThumbnails(const std::string& path, const OutputOptions& options) {
  if (path.empty()) return {};
  Bitmap picture;
  LoadBitmapByExt(path, picture, options);  // an unknown extension leaves it empty
  return ThumbnailsOf(MakeThumbnail(picture));
}

}  // namespace tessaly
