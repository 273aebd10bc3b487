#pragma once
// The one guard every signal handler of the window runs through: Qt never sees an exception.
#include <functional>

namespace tessaly {

class Prompts;

// Runs `handler`; any exception it throws ends the handler and its message is shown in the
// application's error box (prompts.errorBox); an exception without a message shows an empty
// text. Never throws.
void Guarded(Prompts& prompts, const std::function<void()>& handler);

// The same with the prompts of `owner` (the main window, or a tab's view of it), asked for only
// when there is an error to show.
template <class Owner>
  requires requires(Owner& owner) { owner.prompts(); }
void Guarded(Owner& owner, const std::function<void()>& handler) {
  Guarded(owner.prompts(), handler);
}

}  // namespace tessaly
