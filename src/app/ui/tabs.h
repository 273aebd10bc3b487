#pragma once

namespace tessaly {

class TfrmMain;

// Creates every operation tab's object on its page of the main window; called once by the
// main window's constructor, after its frame is built and before FormCreate.
void InstallTabs(TfrmMain& main);

}  // namespace tessaly
