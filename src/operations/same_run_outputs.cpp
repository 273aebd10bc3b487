/*
 * Remembers, for each normalised output path of a run, the entry that wrote it last, and words the
 * warning for a replaced output.
 */
#include "operations/same_run_outputs.h"

#include <filesystem>

namespace tessaly {

std::optional<size_t> SameRunOutputs::Claim(const std::string& path, size_t index) {
  // "out//a.jpg" and "out/a.jpg" are one file.
  std::string key = std::filesystem::path(path).lexically_normal().string();
  std::lock_guard<std::mutex> lock(mutex_);
  const auto [it, added] = writer_.try_emplace(std::move(key), index);
  if (added || it->second == index) return std::nullopt;
  const size_t earlier = it->second;
  // The latest writer takes over: entries 0, 1 and 2 claiming one path get nothing, 0 and 1.
  it->second = index;
  return earlier;
}

std::string ReplacedInRunWarning(const std::string& output, const std::string& earlier) {
  return "replaced \"" + output + "\", written from \"" + earlier +
         "\" earlier in this run; keeping the folder tree, a name template or numbered names keeps "
         "both";
}

}  // namespace tessaly
