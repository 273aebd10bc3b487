/*
 * Turns mouse and edit-field events into changes of one rectangle shared with the window, and
 * keeps its inverted outline in step. Since a second draw erases, a change to a visible outline
 * draws the old corners, updates them, then draws the new ones; skipping or reordering a step
 * leaves stray lines. A press starts either a drag or a move, MouseMove carries it on, and Release
 * ends it and returns the edit values for the window to write.
 */
#include "operations/croprect.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace tessaly {

namespace {

// Sums of typed numbers wrap around in 32 bits instead of overflowing; the outline is clipped to
// the picture anyway, so a rectangle far off the picture simply shows nothing.
int Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

// The state is held by reference, so it must outlive the tracker.
CropRectTracker::CropRectTracker(CropRectState& state, OutlineDrawer draw)
    : s_(state), draw_(std::move(draw)) {}

void CropRectTracker::DrawControl(int x1, int y1, int x2, int y2) {
  draw_(Wrap(int64_t(x1) - s_.pictureOffsetX), Wrap(int64_t(y1) - s_.pictureOffsetY),
        Wrap(int64_t(x2) - s_.pictureOffsetX), Wrap(int64_t(y2) - s_.pictureOffsetY));
}

void CropRectTracker::DrawCurrent() { DrawControl(s_.startX, s_.startY, s_.endX, s_.endY); }

void CropRectTracker::MouseMove(int x, int y) {
  if (s_.drawingRect) {
    DrawCurrent();
    s_.endX = x;
    s_.endY = y;
    DrawCurrent();
  }
  if (s_.movingRect) {
    DrawCurrent();
    // The shift is measured from the previous mouse point, so both corners move equally and the
    // size stays the same.
    const int64_t dx = int64_t(x) - s_.lastMouseX;
    const int64_t dy = int64_t(y) - s_.lastMouseY;
    s_.startX = Wrap(s_.startX + dx);
    s_.endX = Wrap(s_.endX + dx);
    s_.startY = Wrap(s_.startY + dy);
    s_.endY = Wrap(s_.endY + dy);
    DrawCurrent();
    s_.lastMouseX = x;
    s_.lastMouseY = y;
  }
}

bool CropRectTracker::LeftPress(int x, int y) {
  if (s_.rectShown) {
    // Left and top inclusive, right and bottom exclusive, like the outline itself; a rectangle
    // whose start lies right of or below its end contains no point.
    const bool inside = x >= s_.startX && x < s_.endX && y >= s_.startY && y < s_.endY;
    if (inside) {
      s_.lastMouseX = x;
      s_.lastMouseY = y;
      s_.movingRect = true;
      return false;
    }
    // Erase while the old corners are still known; they are overwritten below.
    DrawCurrent();
    s_.rectShown = false;
  }
  s_.drawingRect = true;
  s_.startX = s_.endX = x;
  s_.startY = s_.endY = y;
  return true;
}

CropRelease CropRectTracker::Release(int x, int y, bool percent) {
  CropRelease result;
  const int cutX = Wrap(int64_t(s_.startX) - s_.pictureOffsetX);
  const int cutY = Wrap(int64_t(s_.startY) - s_.pictureOffsetY);
  if (s_.drawingRect) {
    s_.drawingRect = false;
    s_.rectShown = true;
    result.endCapture = true;
    if (!percent) {
      // Both end pixels count: a drag from 10 to 19 writes width 10. CutWidthChanged(10) then
      // finds 10 + 10 == 19 + 1 and returns without redrawing.
      result.writes = {{CropEdit::X, cutX},
                       {CropEdit::Y, cutY},
                       {CropEdit::Width, Wrap(std::llabs(int64_t(x) - s_.startX) + 1)},
                       {CropEdit::Height, Wrap(std::llabs(int64_t(y) - s_.startY) + 1)}};
    }
  }
  if (s_.movingRect) {
    s_.movingRect = false;
    result.writes.push_back({CropEdit::X, cutX});
    result.writes.push_back({CropEdit::Y, cutY});
  }
  return result;
}

void CropRectTracker::CutXChanged(int x, int width) {
  // An unchanged position returns early, so the values written after a release cause no redraw.
  if (!s_.rectShown || int64_t(x) == int64_t(s_.startX) - s_.pictureOffsetX) return;
  DrawCurrent();
  s_.startX = Wrap(int64_t(x) + s_.pictureOffsetX);
  // The end is the last pixel covered: x 30, width 100 and offset 8 give start 38 and end 137.
  s_.endX = Wrap(int64_t(x) + width - 1 + s_.pictureOffsetX);
  DrawCurrent();
}

void CropRectTracker::CutYChanged(int y, int height) {
  if (!s_.rectShown || int64_t(y) == int64_t(s_.startY) - s_.pictureOffsetY) return;
  DrawCurrent();
  s_.startY = Wrap(int64_t(y) + s_.pictureOffsetY);
  s_.endY = Wrap(int64_t(y) + height - 1 + s_.pictureOffsetY);
  DrawCurrent();
}

void CropRectTracker::CutWidthChanged(int width) {
  if (!s_.rectShown || int64_t(s_.startX) + width == int64_t(s_.endX) + 1) return;
  DrawCurrent();
  s_.endX = Wrap(int64_t(s_.startX) + width - 1);
  DrawCurrent();
}

void CropRectTracker::CutHeightChanged(int height) {
  if (!s_.rectShown || int64_t(s_.startY) + height == int64_t(s_.endY) + 1) return;
  DrawCurrent();
  s_.endY = Wrap(int64_t(s_.startY) + height - 1);
  DrawCurrent();
}

// Uses the current picture offsets, so they must be updated before this call.
void CropRectTracker::Rebuild(int x, int width, int y, int height) {
  s_.startX = Wrap(int64_t(x) + s_.pictureOffsetX);
  s_.startY = Wrap(int64_t(y) + s_.pictureOffsetY);
  s_.endX = Wrap(int64_t(s_.startX) + width - 1);
  s_.endY = Wrap(int64_t(s_.startY) + height - 1);
}

// Draws only the new outline; one still in the picture stays there unless Hide ran first.
void CropRectTracker::Place(int x, int y, int width, int height) {
  Rebuild(x, width, y, height);
  DrawCurrent();
  s_.rectShown = true;
}

void CropRectTracker::Hide() {
  // Without this check, the draw would make a hidden outline appear.
  if (!s_.rectShown) return;
  DrawCurrent();
  s_.rectShown = false;
}

}  // namespace tessaly
