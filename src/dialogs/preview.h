#pragma once
// The crop confirmation's box: the crop rectangle shown on one file's picture at the display
// scale, which the user drags into place. The box keeps its size; only its position changes.
// While the dialog is open the position is in image-control coordinates (the picture is centred
// in the fixed viewing area); before and after, in picture pixels at the display scale.
#include <string>

#include "imaging/photo_data.h"
#include "operations/croprect.h"
#include "platform/bitmap.h"

namespace tessaly {

// The fixed viewing area of the confirmation dialog.
constexpr int kCropViewWidth = 624;
constexpr int kCropViewHeight = 539;

// The file at `path` loaded by its lower-cased extension (any other extension gives an empty
// picture) as `options` load it, converted to 24 bit and reduced to its size at `scale` (each
// side times the scale, truncated) by area averaging. Throws ImageReadError / FileError from
// reading.
Bitmap LoadShownPicture(const std::string& path, float scale, const OutputOptions& options);

// Where a picture of shownWidth × shownHeight starts when centred in viewWidth × viewHeight:
// the integer half of the area less the integer half of the picture, or 0 when that is negative.
int CentredOffset(int viewLength, int shownLength);

struct CropBox {
  int boxX = 0, boxY = 0;            // left and top (see above for the coordinates)
  int boxWidth = 0, boxHeight = 0;   // size in picture pixels at the display scale
  bool boxDrawn = false;             // drawn and can be dragged
  bool movingBox = false;            // being dragged
  int lastMouseX = 0, lastMouseY = 0;
  int pictureOffsetX = 0, pictureOffsetY = 0;

  // Puts the box onto a shown picture of shownWidth × shownHeight centred in the viewing area:
  // computes the offsets and, when no box is drawn yet, draws it and moves boxX, boxY into
  // image-control coordinates.
  void Place(int shownWidth, int shownHeight, int viewWidth, int viewHeight,
             const OutlineDrawer& draw);
  // A press at control point (x, y): a left press inside the box (right column and bottom row
  // left out) starts a drag.
  void Press(bool leftButton, int x, int y);
  // A move to (x, y): drags the box when a drag is going on. Nothing keeps it on the picture.
  void Move(int x, int y, const OutlineDrawer& draw);
  // A release of any button ends a drag.
  void Release() { movingBox = false; }
  // The dialog closes: the position goes back to picture pixels (once per Place).
  void Close();

  // The text of lblPos: boxX, " X ", boxY.
  std::string PositionText() const;

 private:
  void DrawBox(const OutlineDrawer& draw) const;
  bool inControl_ = false;  // boxX, boxY currently hold image-control coordinates
};

}  // namespace tessaly
