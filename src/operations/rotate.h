#pragma once
// Turning and mirroring pictures by exact pixel copies (no resampling): the rotate tab's five
// transforms, also used by the rotation chooser's thumbnails and the straighten tab's start button.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "operations/batch_job.h"
#include "platform/bitmap.h"

namespace tessaly {

// The transform indexes, in the order of the rotate tab's list.
enum TransformIndex : int {
  kTurnLeft = 0,        // a quarter turn counter-clockwise
  kTurnRight = 1,       // a quarter turn clockwise
  kTurnHalf = 2,        // a half turn
  kFlipHorizontal = 3,  // left and right exchanged
  kFlipVertical = 4,    // top and bottom exchanged
};
constexpr int kTransformCount = 5;

// A new 24-bit picture: `source` (any format, left unchanged) turned or mirrored by `index`.
// W × H is the source's size; output pixel (x, y) is source pixel
//   0: (W − 1 − y, x), H × W     1: (y, H − 1 − x), H × W     2: (W − 1 − x, H − 1 − y)
//   3: (W − 1 − x, y)            4: (x, H − 1 − y)
// Any other index gives an empty (0 × 0) picture. Never throws beyond std::bad_alloc.
Bitmap TransformPicture(const Bitmap& source, int index);
// The same into `result` (not `source`), reusing its storage when it is large enough.
void TransformPictureInto(const Bitmap& source, int index, Bitmap& result);

// The confirmation step of a run: shown the current index and the source's full path, returns
// the index that becomes current for this file and every later one. Empty = automatic.
using RotationChooser = std::function<int(int currentIndex, const std::string& sourcePath)>;

struct RotateParams {
  int index = -1;           // the transform index selected when the run starts (−1 = none)
  RotationChooser choose;   // asked for every file when set
};

// The rotate start button's work on one file: load by extension, convert to 24 bit, ask the
// chooser (when there is one), transform by the current index and save the result under the
// source's name and in its format. The current index carries over from one file to the next.
class RotateJob : public BatchJob {
 public:
  explicit RotateJob(RotateParams params) : params_(std::move(params)), current_(params_.index) {}
  // The values the job was made with (a tab's preview shows them on the shown picture).
  const RotateParams& params() const { return params_; }

  // Writes nothing for an extension no codec reads or an empty result (an index without a
  // transform), and still returns normally so the entry counts. With lossless turns chosen in the
  // output options, a JPEG is turned without re-encoding where its size allows (the chooser is
  // then asked before the file is read). Throws ImageReadError /
  // FileError from reading and writing, and whatever the chooser throws.
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  // The automatic turn of a recipe step; a step that asks about each file has no such form.
  bool ApplyToPicture(Bitmap& picture, const std::string& source) override;
  // The turns and flips of the list; false with a chooser, which asks about each file, unless
  // it was asked once for the animation whose frames are being turned.
  bool ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) override;

  // The index the next file is transformed with unless a chooser changes it.
  int currentIndex() const { return current_; }

 protected:
  // With the output option that keeps the source's layout, turns a 16-bit source with every
  // sample kept, or a source with transparency as R, G, B, A pixels written in a format that
  // holds it; false when neither is the case. `asked`: the chooser was asked already.
  bool TurnKeepingLayout(const std::string& source, const std::string& outputFolder, bool asked);
  // Sets `result` to the picture written for `index` (empty: nothing is written); the straighten
  // tab writes fewer transforms.
  virtual void Transform(const Bitmap& picture, int index, Bitmap& result) const;
  // True when `index` writes a file (Transform gives a picture for it).
  virtual bool Writes(int index) const;

  // The pictures kept for the next file, counted by the run's memory budget.
  uint64_t KeptBytes() const override { return picture_.HeldBytes() + result_.HeldBytes() + rgba_.capacity() + band_.capacity() + indices_.capacity(); }
  void GiveBackKept() override {
    picture_ = Bitmap();
    result_ = Bitmap();
    rgba_ = std::vector<uint8_t>();
    band_ = std::vector<uint8_t>();
    indices_ = std::vector<uint8_t>();
  }

 private:
  // Writes picture_ transformed by current_ as the JPEG `target`, a band of rows at a time.
  void TurnIntoJpeg(const std::string& source, const std::string& target);
  // Writes picture_ (8-bit) transformed by current_ by moving its palette indices, where that
  // gives the very file its 24-bit colours turned would: written as GIF, or kept on its palette
  // in a format that holds one. False, with nothing written, where it would not.
  bool TurnPaletteIndices(const std::string& source, const std::string& outputFolder);

  RotateParams params_;
  int current_;
  // The chooser was asked once for the animation whose frames are being turned.
  bool chosenForFrames_ = false;
  Bitmap picture_;             // the loaded picture of the file being handled
  Bitmap result_;              // what is written for it in a format other than JPEG
  std::vector<uint8_t> rgba_;  // a picture with transparency kept, as R, G, B, A pixels
  std::vector<uint8_t> band_;  // the rows of a JPEG result on their way to the encoder
  std::vector<Color> palette_;  // a palette source's palette, while its layout is kept
  std::vector<uint8_t> indices_;  // a turned palette picture's indices on their way to the GIF encoder
};

}  // namespace tessaly
