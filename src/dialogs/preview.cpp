/*
 * Loads a scaled picture for the crop confirmation and keeps the crop box's position through a
 * drag. Place centres the picture and turns the box from picture pixels into control coordinates,
 * Press and Move drag it there, and Close turns it back. Outlines go to the caller's drawer in
 * picture pixels.
 */
#include "dialogs/preview.h"

#include <cstdint>

#include "imaging/image_file.h"
#include "operations/crop.h"
#include "platform/stretch.h"

namespace tessaly {

namespace {

// Cuts a 64-bit sum to 32 bits, so 2147483647 + 1 becomes -2147483648 instead of overflowing a
// signed int.
int Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

Bitmap LoadShownPicture(const std::string& path, float scale, const OutputOptions& options) {
  Bitmap loaded;
  LoadBitmapByExt(path, loaded, options);
  if (loaded.empty()) return Bitmap();
  loaded.SetPixelFormat(PixelFormat::pf24bit);
  const int width = ScaledLength(loaded.width(), scale);
  const int height = ScaledLength(loaded.height(), scale);
  if (width <= 0 || height <= 0) return Bitmap();
  return StretchBitmap(loaded, width, height);
}

int CentredOffset(int viewLength, int shownLength) {
  // Halving each length separately matters for odd sizes: 624 and 401 give 312 - 200 = 112, where
  // halving the difference would give 111.
  const int offset = viewLength / 2 - shownLength / 2;
  return offset < 0 ? 0 : offset;
}

void CropBox::DrawBox(const OutlineDrawer& draw) const {
  const int64_t left = int64_t(boxX) - pictureOffsetX;
  const int64_t top = int64_t(boxY) - pictureOffsetY;
  draw(Wrap(left), Wrap(top), Wrap(left + boxWidth - 1), Wrap(top + boxHeight - 1));
}

void CropBox::Place(int shownWidth, int shownHeight, int viewWidth, int viewHeight,
                    const OutlineDrawer& draw) {
  pictureOffsetX = CentredOffset(viewWidth, shownWidth);
  pictureOffsetY = CentredOffset(viewHeight, shownHeight);
  if (boxDrawn) return;
  // The box arrives in picture pixels: drawn there, then kept in control coordinates.
  boxX = Wrap(int64_t(boxX) + pictureOffsetX);
  boxY = Wrap(int64_t(boxY) + pictureOffsetY);
  DrawBox(draw);
  boxDrawn = true;
  inControl_ = true;
}

void CropBox::Press(bool leftButton, int x, int y) {
  if (!leftButton || !boxDrawn) return;
  const int64_t right = int64_t(boxX) + boxWidth - 1;
  const int64_t bottom = int64_t(boxY) + boxHeight - 1;
  if (x >= boxX && x < right && y >= boxY && y < bottom) {
    lastMouseX = x;
    lastMouseY = y;
    movingBox = true;
  }
}

void CropBox::Move(int x, int y, const OutlineDrawer& draw) {
  if (!movingBox) return;
  // The picture is not restored between the two calls, so this one takes off the old outline only
  // with a drawer that undoes itself when repeated.
  DrawBox(draw);
  boxX = Wrap(int64_t(boxX) + x - lastMouseX);
  boxY = Wrap(int64_t(boxY) + y - lastMouseY);
  DrawBox(draw);
  lastMouseX = x;
  lastMouseY = y;
}

void CropBox::Close() {
  // A second Close, as when a close event also ends in done(), must not subtract the offsets
  // twice.
  if (!inControl_) return;
  boxX = Wrap(int64_t(boxX) - pictureOffsetX);
  boxY = Wrap(int64_t(boxY) - pictureOffsetY);
  inControl_ = false;
}

std::string CropBox::PositionText() const {
  return std::to_string(boxX) + " X " + std::to_string(boxY);
}

}  // namespace tessaly
