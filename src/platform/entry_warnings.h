#pragma once
// Warnings about the file being handled on the calling thread: what a result lost or could not
// take over (a damaged colour profile, frames that were left out). The decoders and writers say
// them where they notice; a run collects them per entry and shows them with the entry's result.
#include <string>
#include <vector>

namespace tessaly {

// Collects the warnings said on the calling thread while an object of this class lives there, in
// order and each once. Objects may nest: the innermost one collects, and passes what it collected
// on to the one around it when it ends.
class EntryWarnings {
 public:
  EntryWarnings();
  ~EntryWarnings();
  EntryWarnings(const EntryWarnings&) = delete;
  EntryWarnings& operator=(const EntryWarnings&) = delete;
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  friend void Warn(const std::string& message);
  void Add(const std::string& message);
  std::vector<std::string> messages_;
  EntryWarnings* outer_;
};

// Says `message` to the innermost EntryWarnings of the calling thread; nothing when there is none.
void Warn(const std::string& message);

}  // namespace tessaly
