#pragma once
// The one guard every signal handler of the window runs through: Qt never sees an exception.
#include <functional>

namespace tessaly {

class TfrmMain;

// Runs `handler`; any exception it throws ends the handler and its message is shown in the
// application's error box (main.prompts().errorBox); an exception without a message shows an empty
// text. Never throws.
void Guarded(TfrmMain& main, const std::function<void()>& handler);

}  // namespace tessaly
