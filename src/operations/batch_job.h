#pragma once
// What one start button does to each list entry, without the window: the window's run sequence
// and the command-line runner both drive a BatchJob, so no operation is written twice.
#include <string>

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
};

}  // namespace tessaly
