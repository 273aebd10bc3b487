#pragma once
// Resizing by a percentage or to an exact size, optionally placed on a canvas of one colour.
// The tab's preview and start button both fill a ResizeParams and call these functions.
#include <memory>
#include <string>

#include "imaging/jpeg_bands.h"
#include "operations/batch_job.h"
#include "platform/bitmap.h"
#include "platform/color.h"

namespace tessaly {

// Kinds of exact scaling, the indices of the kind list.
enum ZoomKind : int { kZoomExact = 0, kZoomByWidth = 1, kZoomByHeight = 2 };

// Where the scaled picture goes on the canvas, the indices of the position list.
enum CanvasPos : int {
  kCanvasCentre = 0, kCanvasRightMiddle, kCanvasLeftMiddle, kCanvasBottomRight, kCanvasBottomLeft,
  kCanvasTopRight, kCanvasTopLeft, kCanvasTopMiddle, kCanvasBottomMiddle
};

struct ResizeParams {
  bool usePercent = true;    // scale by `percent`; otherwise by the exact size when `useExact`
  bool useExact = false;
  float percent = 1;         // held as a 32-bit float, as typed numbers are
  int width = 0;
  int height = 0;
  int kind = kZoomExact;
  bool useCanvas = false;
  int canvasWidth = 0;
  int canvasHeight = 0;
  int canvasPos = kCanvasCentre;
  Color canvasColor = clWhite;
  // A JPEG reduced to half its size or less is decoded at libjpeg's largest scale (1/2, 1/4,
  // 1/8) that still holds the target, and the area average does the rest: much faster, but the
  // pixels are no longer the exact average of the full picture. Off by default; the jobs of the
  // tab take it from the output options (ShrinkOnLoad).
  bool shrinkOnLoad = false;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The size `percent` % of `source` gives: each side times percent times 0.01 in extended
// precision, truncated toward zero (33.3 % of 1000 gives 332, the 32-bit percent being just below).
// Throws ImageReadError when the result would be too large to hold.
Size PercentSize(Size source, float percent);
// The size an exact scaling of `kind` gives: by width or height keeps the proportions with the
// factor rounded to a 32-bit float (1000 x 1000 to width 700 gives 700 x 699); any other kind uses
// both values as they are. Throws ImageReadError when the result would be too large to hold.
Size ExactSize(Size source, int width, int height, int kind);

// Sets `target` to `percent` % of `source`, area-averaged. A size of zero or less in either
// direction leaves `target` empty.
void ZoomByPercent(const Bitmap& source, Bitmap& target, float percent);
// Sets `target` to the exact size of `kind` (see ExactSize), area-averaged; empty as above.
void ZoomToSize(const Bitmap& source, Bitmap& target, int width, int height, int kind);

// Top-left corner of a picture of `picture` size at `position` on a canvas of `canvas` size that
// holds it (equal fits). Halves are rounded down; an unknown position gives the top-left corner.
Size CanvasOffset(Size picture, Size canvas, int position);
// True when a canvas of `canvas` size holds a picture of `picture` size in both directions.
bool CanvasFits(Size picture, Size canvas);

// The canvas step: when `params.useCanvas` and the canvas holds `scaled`, `result` becomes a
// 24-bit picture of the canvas size filled with `params.canvasColor` with `scaled` copied in at
// its position; otherwise `result` becomes a copy of `scaled`. `result` may be reused storage
// (the loaded picture of a run) but must not be `scaled` itself.
void PlaceOnCanvas(const Bitmap& scaled, Bitmap& result, const ResizeParams& params);

// Scaling then the canvas step, the way both buttons apply the tab: `work` is the picture
// (converted to 24 bit here) and receives the result; `scaled` is the scratch picture a run reuses.
void ApplyResize(Bitmap& work, Bitmap& scaled, const ResizeParams& params);

// The start button's work per file: load by extension, ApplyResize, save under the source's name
// and format. A file of an unknown extension, or a result of no pixels, writes nothing.
class ResizeJob : public BatchJob {
 public:
  explicit ResizeJob(const ResizeParams& params) : params_(params) {}
  // The values the job was made with (a tab's preview shows them on the shown picture).
  const ResizeParams& params() const { return params_; }
  // Throws ImageReadError for a file that cannot be decoded, FileError for a failed write.
  // A JPEG is decoded, scaled and encoded in bands of rows (the same file the whole picture
  // gives, see jpeg_bands.h).
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  bool ApplyToPicture(Bitmap& picture, const std::string& source) override;
  // Alpha-weighted, on a canvas as ResizeWithAlpha places it.
  bool ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) override;
  // The decode, the 24-bit picture, the scaled picture and the canvas at their sizes (an
  // enlargement takes more than the default estimate); for a JPEG, handled in bands, the codec's
  // buffers and the rows of one band.
  uint64_t WorkingSet(const PictureHeader& header) const override;
  uint64_t KeptBytes() const override { return picture_.HeldBytes() + scaled_.HeldBytes(); }
  void GiveBackKept() override {
    picture_ = Bitmap();
    scaled_ = Bitmap();
  }

  // What the rows of a picture of `picture` size become: the scaled size (0 × 0: nothing is
  // written) and the canvas it is placed on (none: width 0), as the banded path makes them.
  Size ScaledSize(Size picture) const;
  BandCanvas CanvasFor(Size scaled) const;

 private:
  // The banded path for a JPEG. A size of no pixels writes nothing.
  void ResizeInBands(const std::string& source, const std::string& target);
  // A JPEG with shrink-on-load that is turned upright on load or written in another format:
  // decoded at a scale, turned, then scaled as a whole picture. False, having read nothing, for
  // a size of no pixels.
  bool ResizeShrunkWhole(const std::string& source, const std::string& target);
  // With the source's transparency kept: a source with alpha into a format that holds it is
  // scaled as R, G, B, A pixels and written; false when it takes the ordinary path.
  bool ResizeWithAlpha(const std::string& source, const std::string& target);
  // R, G, B, A pixels of `width` × `height` scaled to `size` and placed on the canvas.
  void ScaleRgba(std::vector<uint8_t>& rgba, int& width, int& height, Size size) const;

  ResizeParams params_;
  Bitmap picture_;  // the loaded picture, reused as the canvas
  Bitmap scaled_;   // one scaled picture for the whole run
};

}  // namespace tessaly
