#pragma once
// The straighten page: a preview that turns the previewed picture by 15° with the imaging kit,
// and a start button that writes the exact pixel transforms of the rotate tab.
#include "operations/rotate.h"
#include "platform/bitmap.h"

namespace tessaly {

// The correction indexes of the straighten page's list.
enum CorrectionIndex : int { kCorrectHorizontal = 0, kCorrectVertical = 1 };

// The preview's angle in degrees.
constexpr double kStraightenDegrees = 15.0;

// The preview's work on the previewed picture: index 0 turns it 15° clockwise, index 1 15°
// counter-clockwise, both about the centre with bicubic interpolation and white outside, the
// picture growing to the turned bounding box (a 100 × 50 picture becomes 110 × 74 with white
// corners); any other index leaves it as it is. The picture keeps its pixel format. Throws
// ImageReadError when the turned picture would be too large.
void StraightenPreview(Bitmap& picture, int index);

// What the start button writes for `index`: TransformPicture for 0 … 3, an empty picture (nothing
// written) for any other index, 4 included.
Bitmap StraightenResult(const Bitmap& picture, int index);

// The straighten start button's work on one file: the rotate run (the chooser in confirmation
// mode, the index carrying over) with StraightenResult as the transform.
class StraightenJob : public RotateJob {
 public:
  explicit StraightenJob(RotateParams params) : RotateJob(std::move(params)) {}
  // StraightenResult into `result`, reusing its storage.
  static void WriteResult(const Bitmap& picture, int index, Bitmap& result);

 protected:
  void Transform(const Bitmap& picture, int index, Bitmap& result) const override;
  bool Writes(int index) const override;
};

}  // namespace tessaly
