/*
 * Links the living collectors of a thread into a stack through a thread-local pointer, so they
 * must end in the reverse order of their creation.
 */
#include "platform/entry_warnings.h"

#include <algorithm>

namespace tessaly {

namespace {
thread_local EntryWarnings* innermost = nullptr;
}  // namespace

EntryWarnings::EntryWarnings() : outer_(innermost) { innermost = this; }

EntryWarnings::~EntryWarnings() {
  innermost = outer_;
  if (!outer_) return;
  try {
    // Add drops a message the outer collector already holds.
    for (const std::string& message : messages_) outer_->Add(message);
  } catch (...) {
    // out of memory: the outer collector keeps what it had
  }
}

void EntryWarnings::Add(const std::string& message) {
  if (std::find(messages_.begin(), messages_.end(), message) == messages_.end()) {
    messages_.push_back(message);
  }
}

void Warn(const std::string& message) {
  if (innermost) innermost->Add(message);
}

}  // namespace tessaly
