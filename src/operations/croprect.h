#pragma once
// The crop rectangle the user drags, moves and types on the previewed picture. The rectangle is
// kept in image-control coordinates (the picture sits at the offsets inside the control); its
// outline is drawn in picture coordinates through an inverting pen, so drawing the same outline a
// second time erases it. This class holds only the state and the rules; the window feeds it mouse
// positions and edit values and writes the edits it asks for.
#include <functional>
#include <vector>

namespace tessaly {

// Draws (or, drawn a second time, erases) the outline from (x1, y1) to (x2, y2) in picture
// coordinates; the column x2 and the row y2 lie outside it.
using OutlineDrawer = std::function<void(int x1, int y1, int x2, int y2)>;

// The rectangle and its flags, as the main window keeps them.
struct CropRectState {
  int endX = 0, endY = 0, startX = 0, startY = 0;  // image-control coordinates
  bool drawingRect = false;  // a new rectangle is being dragged out
  bool rectShown = false;    // an outline is in the picture and can be moved or edited
  bool movingRect = false;   // the shown rectangle is being dragged to a new place
  int lastMouseX = 0, lastMouseY = 0;
  int pictureOffsetX = 0, pictureOffsetY = 0;
};

// The crop tab's four edits, in the order a release writes them.
enum class CropEdit { X, Y, Width, Height };

struct CropEditWrite {
  CropEdit edit;
  int value;
};

// What a mouse release asks of the window.
struct CropRelease {
  bool endCapture = false;            // a drag ended: release the mouse
  std::vector<CropEditWrite> writes;  // edits to set, in order, each followed by its change handler
};

class CropRectTracker {
 public:
  // `draw` draws into the previewed picture; `state` is the window's rectangle, changed in place.
  CropRectTracker(CropRectState& state, OutlineDrawer draw);

  // A mouse move at control point (x, y) while the crop tab is active: redraws the rectangle being
  // dragged out or moved.
  void MouseMove(int x, int y);
  // A left press at (x, y) on the crop tab. Inside a shown rectangle (right column and bottom row
  // left out) it starts a move; elsewhere it erases any outline and starts a new rectangle.
  // Returns true when a new rectangle begins (the window captures the mouse until the release).
  bool LeftPress(int x, int y);
  // A release of any button at (x, y) on the crop tab. `percent`: chkPercent is checked, so a new
  // rectangle's numbers are not written into the edits (a move's position still is).
  CropRelease Release(int x, int y, bool percent);

  // The edit handlers, each with the edit values it reads; they act only while a rectangle is shown.
  void CutXChanged(int x, int width);
  void CutYChanged(int y, int height);
  void CutWidthChanged(int width);
  void CutHeightChanged(int height);

  // Draws the outline of the rectangle at picture position (x, y) with size w × h and shows it.
  void Place(int x, int y, int width, int height);
  // Sets the rectangle from the edits without drawing and without changing rectShown (the viewing
  // area was resized and the offsets moved).
  void Rebuild(int x, int width, int y, int height);
  // Erases a shown outline and forgets it (another tab became active).
  void Hide();

  // Draws the outline of the rectangle once more (erasing it when it is drawn).
  void DrawCurrent();

 private:
  // Draws the outline between two control points.
  void DrawControl(int x1, int y1, int x2, int y2);

  CropRectState& s_;
  OutlineDrawer draw_;
};

}  // namespace tessaly
