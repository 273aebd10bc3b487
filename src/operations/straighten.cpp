#include "operations/straighten.h"

#include "platform/kit_image.h"
#include "platform/kit_ops.h"

namespace tessaly {

void StraightenPreview(Bitmap& picture, int index) {
  if (picture.empty()) return;
  double degrees = 0;
  if (index == kCorrectHorizontal) {
    degrees = kStraightenDegrees;  // the kit turns positive angles clockwise on the screen
  } else if (index == kCorrectVertical) {
    degrees = -kStraightenDegrees;
  } else {
    return;
  }
  KitImage turned = KitImage::FromBitmap(picture, /*keepPalette=*/false);
  Rotate(turned, degrees);
  // The turned picture covers the resized one completely, so no old pixel is left over.
  picture.SetSize(turned.width(), turned.height());
  DrawOnto(turned, picture);
}

Bitmap StraightenResult(const Bitmap& picture, int index) {
  Bitmap result;
  StraightenJob::WriteResult(picture, index, result);
  return result;
}

void StraightenJob::WriteResult(const Bitmap& picture, int index, Bitmap& result) {
  if (index < kTurnLeft || index > kFlipHorizontal) {
    result = Bitmap();
    return;
  }
  TransformPictureInto(picture, index, result);
}

bool StraightenJob::Writes(int index) const {
  return index >= kTurnLeft && index <= kFlipHorizontal;
}

void StraightenJob::Transform(const Bitmap& picture, int index, Bitmap& result) const {
  WriteResult(picture, index, result);
}

}  // namespace tessaly
