#pragma once
// What one start button does to each list entry, without the window: the window's run sequence
// and the command-line runner both drive a BatchJob, so no operation is written twice.
#include <string>
#include <vector>

#include "imaging/memory_budget.h"
#include "imaging/photo_data.h"
#include "platform/bitmap.h"

namespace tessaly {

class BatchJob {
 public:
  virtual ~BatchJob() = default;

  // Once per run, after the checks and before the first entry: loading a watermark or background
  // picture, measuring a text. May throw; the run then handles no entry.
  virtual void Prepare() {}

  // Loads `source`, applies the operation and writes the result under `outputFolder` (the output
  // folder text exactly as typed). Writes nothing for sources the operation skips. Throws to end
  // the run at this entry.
  virtual void HandleFile(const std::string& source, const std::string& outputFolder) = 0;

  // The memory one file of `header`'s size takes while it is handled: its decode and the
  // operation's copies of it (by default two 24-bit pictures: the converted one and the result).
  virtual uint64_t WorkingSet(const PictureHeader& header) const { return WorkingSetBytes(header); }

  // The bytes the job keeps between files (pictures reused by the next file) and their release;
  // the run counts them in its memory budget and has them given back when the next file's
  // reservation would have to wait.
  virtual uint64_t KeptBytes() const { return 0; }
  virtual void GiveBackKept() {}

  // Memory the job holds for the whole run after Prepare and shares with the other workers' jobs
  // (a background picture loaded once), and what it is for messages ("the background picture
  // (W × H)"); the run reserves it once in its budget, beside the files. Nothing by default.
  struct SharedMemory {
    uint64_t bytes = 0;
    std::string what;
  };
  virtual SharedMemory HeldForRun() const { return {}; }

  // Applies the operation in memory to `picture` (decoded from `source`, made by a recipe's steps
  // before, a frame of an animation, or the shown picture of a generic tab's preview), leaving what
  // HandleFile would write for it (empty: nothing). False when the operation has no such form (one
  // that asks about each file, or has none yet): a recipe then runs HandleFile on a lossless copy
  // of the picture, and the frames of an animation are not handled one by one.
  virtual bool ApplyToPicture(Bitmap& /*picture*/, const std::string& /*source*/) { return false; }

  // The operation in memory on R, G, B, A pixels (`width` × `height`, rows top-down), keeping
  // their alpha, for the operations that move, average or recolour pixels without drawing
  // (resize, crop, rotate and flip, colour); false, leaving them, for the others. An empty
  // result: nothing to write.
  virtual bool ApplyToRgba(std::vector<uint8_t>& /*rgba*/, int& /*width*/, int& /*height*/) { return false; }

  // Why the last HandleFile wrote nothing (or not the whole result) although it ended quietly,
  // as the tabs do for a picture that does not load; empty when it wrote its result. The window
  // keeps such entries quiet; the command-line runner names them.
  const std::string& quietSkip() const { return quietSkip_; }
  void ClearQuietSkip() { quietSkip_.clear(); }

  // The output options this job's loads and saves follow, given when the job is made (the
  // design values until then), so two jobs with different options can run side by side.
  void SetOutputOptions(const OutputOptions& options) { output_ = options; }
  const OutputOptions& output() const { return output_; }

 protected:
  void SkipQuietly(std::string reason) { quietSkip_ = std::move(reason); }

 private:
  std::string quietSkip_;
  OutputOptions output_;
};

}  // namespace tessaly
