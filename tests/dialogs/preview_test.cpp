/*
 * Exercises the crop box of the preview without a window: a Recorder stands in for the drawing
 * surface and keeps the outlines it is asked to draw. Place centres the picture and draws the box,
 * Press, Move and Release drag it, and Close turns its position back into picture pixels. The
 * expected values follow from the 624 × 539 view.
 */
#include "dialogs/preview.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace tessaly {
namespace {

using Outline = std::tuple<int, int, int, int>;

// The drawer captures this, so the Recorder has to outlive every drawer it hands out and must stay
// where it is.
struct Recorder {
  std::vector<Outline> drawn;
  OutlineDrawer drawer() {
    return [this](int a, int b, int c, int d) { drawn.emplace_back(a, b, c, d); };
  }
};

CropBox BoxAt(int x, int y, int w, int h) {
  CropBox box;
  box.boxX = x;
  box.boxY = y;
  box.boxWidth = w;
  box.boxHeight = h;
  return box;
}

TEST(CropBox, CentresThePictureAndHandsBackPicturePixels) {
  Recorder rec;
  CropBox box = BoxAt(10, 20, 50, 40);
  box.Place(200, 150, kCropViewWidth, kCropViewHeight, rec.drawer());  // 400 × 300 at 0.5
  // 624 / 2 - 200 / 2 = 212 and, with integer halves, 269 - 75 = 194. The position text adds these
  // offsets to the box: 10 + 212 and 20 + 194.
  EXPECT_EQ(box.pictureOffsetX, 212);
  EXPECT_EQ(box.pictureOffsetY, 194);
  EXPECT_EQ(rec.drawn, (std::vector<Outline>{{10, 20, 59, 59}}));
  EXPECT_EQ(box.PositionText(), "222 X 214");
  EXPECT_TRUE(box.boxDrawn);
  box.Close();
  EXPECT_EQ(box.boxX, 10);
  EXPECT_EQ(box.boxY, 20);
  box.Close();  // a second closing path changes nothing more
  EXPECT_EQ(box.boxX, 10);
}

TEST(CropBox, OffsetsAreZeroForLargePictures) {
  // 312 - 500 would be negative, so the offset stops at 0.
  EXPECT_EQ(CentredOffset(624, 1000), 0);
  EXPECT_EQ(CentredOffset(539, 539), 0);
  EXPECT_EQ(CentredOffset(624, 201), 212);  // integer halves: 312 - 100
  EXPECT_EQ(CentredOffset(539, 0), 269);
}

TEST(CropBox, DragMovesTheBoxAndRedrawsIt) {
  Recorder rec;
  CropBox box = BoxAt(10, 20, 50, 40);
  box.Place(200, 150, kCropViewWidth, kCropViewHeight, rec.drawer());
  // The grab point only serves as the base for differences: 230 to 250 moves the box from 10 to 20
  // further right, without jumping to the mouse.
  box.Press(true, 230, 220);
  ASSERT_TRUE(box.movingBox);
  box.Move(250, 218, rec.drawer());
  box.Move(260, 215, rec.drawer());  // 30 right, 5 up in all
  box.Release();
  box.Move(400, 400, rec.drawer());  // no drag any more
  EXPECT_FALSE(box.movingBox);
  // Each step erases the box where it stood and draws it at its new place.
  EXPECT_EQ(rec.drawn, (std::vector<Outline>{{10, 20, 59, 59},
                                             {10, 20, 59, 59}, {30, 18, 79, 57},
                                             {30, 18, 79, 57}, {40, 15, 89, 54}}));
  box.Close();
  EXPECT_EQ(box.boxX, 40);
  EXPECT_EQ(box.boxY, 15);
}

TEST(CropBox, HitTestLeavesOutTheLastColumnAndRow) {
  struct Case {
    bool left;
    int x, y;
    bool drags;
  } cases[] = {
      {true, 222, 214, true},   {true, 270, 252, true},   // corners of the drawn outline
      {true, 271, 230, false},  {true, 240, 253, false},  // one pixel right of / below it
      {true, 221, 230, false},  {false, 240, 230, false}, // left of it; the right button
  };
  for (const auto& c : cases) {
    Recorder rec;
    CropBox box = BoxAt(10, 20, 50, 40);  // control coordinates 222 … 271, 214 … 253
    box.Place(200, 150, kCropViewWidth, kCropViewHeight, rec.drawer());
    box.Press(c.left, c.x, c.y);
    EXPECT_EQ(box.movingBox, c.drags) << c.x << "," << c.y;
  }
  // Never placed, so a press within its 50 × 50 area starts no drag.
  CropBox undrawn = BoxAt(0, 0, 50, 50);
  undrawn.Press(true, 5, 5);
  EXPECT_FALSE(undrawn.movingBox);
}

TEST(CropBox, DraggedOffThePictureHandsBackNegativePositions) {
  Recorder rec;
  CropBox box = BoxAt(0, 0, 20, 20);
  box.Place(1000, 800, kCropViewWidth, kCropViewHeight, rec.drawer());
  EXPECT_EQ(box.pictureOffsetX, 0);
  box.Press(true, 5, 5);
  // The mouse goes from (5, 5) to (-95, -45), a shift of -100 and -50. With zero offsets this
  // shift reaches the picture position unclamped.
  box.Move(-95, -45, rec.drawer());
  box.Close();
  EXPECT_EQ(box.boxX, -100);
  EXPECT_EQ(box.boxY, -50);
}

}  // namespace
}  // namespace tessaly
