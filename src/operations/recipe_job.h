#pragma once
// A recipe's run on one file: several operations as steps on one picture, decoded once and
// encoded once. Each step is the job its tab's start button makes, applied in memory
// (BatchJob::ApplyToPicture); a step without that form runs on a lossless copy of the picture.
// A JPEG written as JPEG whose steps all work row by row (crop, resize, watermark, colour, sharpen,
// a final file size) passes through the steps in bands of rows, as the single steps do.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operations/batch_job.h"
#include "platform/bitmap.h"

namespace tessaly {

struct RecipeStepJob {
  std::string operation;          // the step's operation name ("resize")
  std::unique_ptr<BatchJob> job;  // made from the step's values
};

class RecipeJob : public BatchJob {
 public:
  explicit RecipeJob(std::vector<RecipeStepJob> steps);
  ~RecipeJob() override;

  void Prepare() override;
  // One step: that step's own HandleFile, so the file is the one its tab writes. No step: the
  // picture is written as the output options say (format, quality, photo data, name). Several:
  // decoded once, each step in turn, encoded once; a step that leaves no picture writes nothing.
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  // The steps one after another in memory.
  bool ApplyToPicture(Bitmap& picture, const std::string& source) override;
  // The steps one after another on R, G, B, A pixels, when every step keeps alpha in memory;
  // false, the pixels left as they were, otherwise.
  bool ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) override;
  uint64_t WorkingSet(const PictureHeader& header) const override;

  // True when the last HandleFile went through the steps in bands of rows.
  bool lastInBands() const { return lastInBands_; }

  // The pictures kept for the next file, its steps' own included, counted by the run's memory
  // budget.
  uint64_t KeptBytes() const override {
    uint64_t bytes = picture_.HeldBytes();
    for (const RecipeStepJob& step : steps_) bytes += step.job->KeptBytes();
    return bytes;
  }
  void GiveBackKept() override {
    picture_ = Bitmap();
    for (RecipeStepJob& step : steps_) step.job->GiveBackKept();
  }
  // What its steps hold for the run (a combine step's background), together.
  SharedMemory HeldForRun() const override {
    SharedMemory held;
    for (const RecipeStepJob& step : steps_) {
      const SharedMemory own = step.job->HeldForRun();
      if (own.bytes == 0) continue;
      held.bytes += own.bytes;
      held.what += (held.what.empty() ? "" : " and ") + own.what;
    }
    return held;
  }

 private:
  // The steps applied to `picture_` in memory, or on lossless copies in `outputFolder`'s
  // scratch folder; false when a step left no picture.
  bool ApplySteps(const std::string& source, const std::string& outputFolder, size_t stepCount);
  // Names what step `index` skipped; false (with the reason) when it left no picture.
  bool StepLeftPicture(size_t index, bool empty);
  // Runs step `index` on a PNG copy of `picture_` and reads its result back.
  void RunOnCopy(size_t index, const std::string& outputFolder);
  // Runs step `index` on the PNG copy `writeCopy` writes to the path it is given, and hands the
  // file the step wrote to `readBack` ("" when it wrote none).
  void RunOnCopy(size_t index, const std::string& outputFolder,
                 const std::function<void(const std::string&)>& writeCopy,
                 const std::function<void(const std::string&)>& readBack);
  // With the source's layout kept, a picture with transparency written where alpha is held: its
  // R, G, B, A pixels through the steps (in memory, or an RGBA PNG copy for a step that draws),
  // as the tabs run one after another keep it. False when that is not the case.
  bool HandleKeepingAlpha(const std::string& source, const std::string& outputFolder);
  // Whether `source` can pass through the steps in bands (a JPEG written as JPEG, every step row
  // by row), and doing it.
  bool BandsFit(const std::string& source) const;
  // True when every step works row by row (crop without confirmation, resize, watermark, colour,
  // sharpen, a final file-size step), and no watermark or colour step draws on a picture an
  // earlier colour step left in fewer than 24 bits.
  bool StepsWorkInRows() const;
  void RunInBands(const std::string& source, const std::string& outputFolder);
  // The JPEG quality and extension of a recipe ending in the file-size step, or 0.
  int FinalJpegQuality() const;

  std::vector<RecipeStepJob> steps_;
  Bitmap picture_;
  std::string scratch_;  // a private folder in the output folder, made when first needed
  bool lastInBands_ = false;
};

}  // namespace tessaly
