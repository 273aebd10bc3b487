#pragma once
// The outputs one run has written so far, so that a second source of the same run that writes
// over the output of an earlier one is told, not lost in silence: with the name policy "replace",
// "in/2024/a.jpg" and "in/2025/a.jpg" both write "out/a.jpg", and the second replaces the first.
// Shared by the command-line runner and the window's runs.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tessaly {

class SameRunOutputs {
 public:
  // Records that entry `index` of the run wrote `path`. Returns the index of the earlier entry of
  // this run whose output at `path` it replaced, or nothing when `path` is new to the run (or was
  // last written by the same entry). Safe to call from any thread.
  std::optional<size_t> Claim(const std::string& path, size_t index);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, size_t> writer_;
};

// The warning for entry `source` whose output `output` replaced the one written from `earlier` in
// the same run, naming what keeps both.
std::string ReplacedInRunWarning(const std::string& output, const std::string& earlier);

}  // namespace tessaly
