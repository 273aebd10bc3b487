/*
 * Drives a crop rectangle tracker through drags, moves and edit changes, with a fake picture as
 * drawing surface and fake edits as the window. Mouse points go in as picture coordinates plus the
 * picture offset; the release hands back edit writes, and applying them runs the change handlers,
 * which can redraw the outline. The tracker and the tests share one state object, so a test can
 * prepare or read it directly. The checks compare the outline left visible, the edit values and
 * the state flags.
 */
#include "operations/croprect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace tessaly {
namespace {

using Outline = std::tuple<int, int, int, int>;  // left, top, right, bottom (picture coordinates)

// Stands in for the inverting pen: an outline drawn twice disappears. Outlines without area
// (a click without a move) leave no pixel.
struct FakePicture {
  // Holds the outlines drawn an odd number of times, so a move passes only if the tracker erases
  // at exactly the coordinates it drew before.
  std::set<Outline> visible;
  int draws = 0;
  void Draw(int x1, int y1, int x2, int y2) {
    // Counted before the area check, so tests that expect no drawing also notice outlines without
    // area.
    ++draws;
    if (x1 == x2 || y1 == y2) return;
    // Corners are sorted so that a rectangle drawn from the opposite corner cancels the first
    // drawing.
    const Outline o{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    if (!visible.erase(o)) visible.insert(o);
  }
};

// The crop tab's four edits and their change handlers, as the window runs them.
struct FakeEdits {
  int x = 0, y = 0, width = 500, height = 500;
  void Apply(CropRectTracker& tracker, const std::vector<CropEditWrite>& writes) {
    // Each value is stored and its handler run before the next write, so the X handler still sees
    // the old width, 500 at first. That has no effect when X already equals the tracked start.
    for (const auto& w : writes) {
      switch (w.edit) {
        case CropEdit::X: x = w.value; tracker.CutXChanged(x, width); break;
        case CropEdit::Y: y = w.value; tracker.CutYChanged(y, height); break;
        case CropEdit::Width: width = w.value; tracker.CutWidthChanged(width); break;
        case CropEdit::Height: height = w.value; tracker.CutHeightChanged(height); break;
      }
    }
  }
};

class CropRectTest : public ::testing::Test {
 protected:
  CropRectTest() : tracker(state, [this](int a, int b, int c, int d) { picture.Draw(a, b, c, d); }) {
    state.pictureOffsetX = 10;
    state.pictureOffsetY = 20;
  }
  // A left drag between two picture points, ending with the release and its edit writes.
  CropRelease Drag(int fromX, int fromY, int toX, int toY, bool percent = false) {
    const int ox = state.pictureOffsetX, oy = state.pictureOffsetY;
    tracker.LeftPress(fromX + ox, fromY + oy);
    tracker.MouseMove((fromX + toX) / 2 + ox, (fromY + toY) / 2 + oy);
    tracker.MouseMove(toX + ox, toY + oy);
    CropRelease release = tracker.Release(toX + ox, toY + oy, percent);
    edits.Apply(tracker, release.writes);
    return release;
  }

  // Declared before the tracker, because members are built in declaration order and the tracker's
  // constructor takes the state.
  CropRectState state;
  FakePicture picture;
  FakeEdits edits;
  CropRectTracker tracker;
};

struct DragCase {
  int fromX, fromY, toX, toY;
  int x, y, width, height;  // edits afterwards
  Outline outline;          // the outline left in the picture
};

TEST_F(CropRectTest, DraggingWritesTheEditsAndLeavesTheStartCornerTopLeft) {
  // Sizes count both end columns: 199 - 100 + 1 = 100. The reversed drag keeps x = 199, so its
  // outline ends at 199 + 100 - 1 = 298; the upward one keeps y = 60 and ends at 60 + 10 - 1 = 69.
  const DragCase cases[] = {
      {100, 50, 199, 149, 100, 50, 100, 100, {100, 50, 199, 149}},
      {199, 149, 100, 50, 199, 149, 100, 100, {199, 149, 298, 248}},  // reversed drag flips over
      {30, 40, 30, 40, 30, 40, 1, 1, {0, 0, 0, 0}},                  // a click draws nothing
      {5, 60, 14, 51, 5, 60, 10, 10, {5, 60, 14, 69}},               // upward only
  };
  for (const auto& c : cases) {
    CropRectState fresh;
    fresh.pictureOffsetX = state.pictureOffsetX;
    fresh.pictureOffsetY = state.pictureOffsetY;
    // Assigned in place, because the tracker keeps working on this same object.
    state = fresh;
    picture = {};
    edits = {};
    const CropRelease release = Drag(c.fromX, c.fromY, c.toX, c.toY);
    EXPECT_TRUE(release.endCapture);
    EXPECT_EQ(edits.x, c.x);
    EXPECT_EQ(edits.y, c.y);
    EXPECT_EQ(edits.width, c.width);
    EXPECT_EQ(edits.height, c.height);
    std::set<Outline> expected;
    if (c.width > 1) expected.insert(c.outline);
    EXPECT_EQ(picture.visible, expected) << c.fromX << "," << c.fromY;
    EXPECT_TRUE(state.rectShown);
    EXPECT_FALSE(state.drawingRect);
  }
}

TEST_F(CropRectTest, WritesGoInTheirOrder) {
  const CropRelease release = Drag(1, 2, 4, 8);
  ASSERT_EQ(release.writes.size(), 4u);
  EXPECT_EQ(release.writes[0].edit, CropEdit::X);
  EXPECT_EQ(release.writes[1].edit, CropEdit::Y);
  EXPECT_EQ(release.writes[2].edit, CropEdit::Width);
  EXPECT_EQ(release.writes[3].edit, CropEdit::Height);
}

TEST_F(CropRectTest, PercentModeDragWritesNothingButAMoveWritesThePosition) {
  const CropRelease drag = Drag(100, 50, 199, 149, /*percent=*/true);
  EXPECT_TRUE(drag.writes.empty());
  EXPECT_EQ(edits.x, 0);
  EXPECT_EQ(picture.visible, (std::set<Outline>{{100, 50, 199, 149}}));

  EXPECT_FALSE(tracker.LeftPress(120 + 10, 60 + 20));  // inside: a move, no capture
  // The grip moves by (30, -5), which takes the start from (100, 50) to (130, 45) and the end from
  // (199, 149) to (229, 144).
  tracker.MouseMove(150 + 10, 55 + 20);
  const CropRelease move = tracker.Release(150 + 10, 55 + 20, true);
  ASSERT_EQ(move.writes.size(), 2u);
  edits.Apply(tracker, move.writes);
  EXPECT_EQ(edits.x, 130);
  EXPECT_EQ(edits.y, 45);
  EXPECT_EQ(edits.width, 500);  // width and height are never written by a move
  EXPECT_EQ(picture.visible, (std::set<Outline>{{130, 45, 229, 144}}));
  EXPECT_FALSE(state.movingRect);
  EXPECT_TRUE(state.rectShown);
}

TEST_F(CropRectTest, HitTestLeavesOutTheEndColumnAndRow) {
  state.pictureOffsetX = state.pictureOffsetY = 0;
  struct Case {
    int x, y;
    bool moves;
  } cases[] = {
      {0, 0, true},  {8, 8, true},   {8, 0, true},  // the drawn outline itself
      {9, 5, false}, {5, 9, false},                 // one pixel right of / below the outline
      {-1, 5, false}, {5, -1, false},
  };
  for (const auto& c : cases) {
    state = {};
    picture = {};
    // The end column is 0 + 10 - 1 = 9, and a press at 9 already counts as outside: the start is
    // included, the end is not.
    tracker.Place(0, 0, 10, 10);
    const bool capture = tracker.LeftPress(c.x, c.y);
    EXPECT_EQ(state.movingRect, c.moves) << c.x << "," << c.y;
    EXPECT_EQ(capture, !c.moves);
    // A new rectangle erases the old outline first.
    EXPECT_EQ(picture.visible.empty(), !c.moves);
  }
}

TEST_F(CropRectTest, ReversedRectangleContainsNoPoint) {
  state.rectShown = true;
  // 30 lies between 10 and 50 but before the start, so the press begins a new rectangle.
  state.startX = 50;
  state.endX = 10;
  state.startY = 5;
  state.endY = 40;
  EXPECT_TRUE(tracker.LeftPress(30, 20));
  EXPECT_FALSE(state.movingRect);
  EXPECT_TRUE(state.drawingRect);
}

TEST_F(CropRectTest, EditChangesMoveAndResizeTheOutline) {
  tracker.Place(20, 30, 40, 50);
  EXPECT_EQ(picture.visible, (std::set<Outline>{{20, 30, 59, 79}}));
  EXPECT_EQ(state.startX, 30);
  EXPECT_EQ(state.endY, 30 + 49 + 20);

  // The size passed in sets the new end: 10 + 40 - 1 = 49. Later size changes keep the start, so
  // width 5 ends at 10 + 5 - 1 = 14.
  tracker.CutXChanged(10, 40);  // typing 10 into edtCutX
  EXPECT_EQ(picture.visible, (std::set<Outline>{{10, 30, 49, 79}}));
  tracker.CutYChanged(0, 50);
  EXPECT_EQ(picture.visible, (std::set<Outline>{{10, 0, 49, 49}}));
  tracker.CutWidthChanged(5);
  EXPECT_EQ(picture.visible, (std::set<Outline>{{10, 0, 14, 49}}));
  tracker.CutHeightChanged(7);
  EXPECT_EQ(picture.visible, (std::set<Outline>{{10, 0, 14, 6}}));

  const int draws = picture.draws;  // values equal to the rectangle change nothing
  tracker.CutXChanged(10, 999);
  tracker.CutYChanged(0, 999);
  tracker.CutWidthChanged(5);
  tracker.CutHeightChanged(7);
  EXPECT_EQ(picture.draws, draws);
}

TEST_F(CropRectTest, EditChangesDoNothingWithoutAShownRectangle) {
  tracker.CutXChanged(10, 40);
  tracker.CutWidthChanged(3);
  EXPECT_EQ(picture.draws, 0);
  EXPECT_EQ(state.startX, 0);
}

TEST_F(CropRectTest, HideErasesAndRebuildDrawsNothing) {
  tracker.Place(1, 2, 30, 40);
  tracker.Hide();
  EXPECT_TRUE(picture.visible.empty());
  EXPECT_FALSE(state.rectShown);
  const int draws = picture.draws;
  tracker.Hide();  // nothing shown: nothing drawn
  state.pictureOffsetX = 100;
  // Unlike Place, the arguments pair a start with its size: x 5 and width 10 give 105 to 114, y 6
  // and height 20 give 26 to 45.
  tracker.Rebuild(5, 10, 6, 20);
  EXPECT_EQ(picture.draws, draws);
  EXPECT_EQ(state.startX, 105);
  EXPECT_EQ(state.endX, 114);
  EXPECT_EQ(state.startY, 26);
  EXPECT_EQ(state.endY, 45);
  EXPECT_FALSE(state.rectShown);
}

TEST_F(CropRectTest, MovingKeepsNoBoundsAndExtremeEditsDoNotOverflow) {
  tracker.Place(0, 0, 10, 10);
  // The press lies 5 pixels right of and below the start at (10, 20), and that distance is kept:
  // -500 - 5 - 10 = -515 and -600 - 5 - 20 = -625.
  tracker.LeftPress(15, 25);
  tracker.MouseMove(-500, -600);
  tracker.Release(-500, -600, false);
  EXPECT_EQ(state.startX - state.pictureOffsetX, -515);
  EXPECT_EQ(state.startY - state.pictureOffsetY, -625);
  // Position plus size would pass the int range here. The smallest int is written as a subtraction
  // because 2147483648 does not fit an int.
  tracker.CutXChanged(2147483647, 2147483647);
  tracker.CutWidthChanged(-2147483647 - 1);
  EXPECT_TRUE(state.rectShown);
}

}  // namespace
}  // namespace tessaly
