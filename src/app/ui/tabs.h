#pragma once
// The window's operation tabs: one per operation of the registry, each with the page it builds
// its controls into. The page control's pages and the tab objects both come from this one list.
#include <string>
#include <vector>

namespace tessaly {

class TfrmMain;

struct WindowTab {
  const char* operation;  // the operation's name in the registry, which gives the page
  const char* sheet;      // the object name of its page
  const char* caption;    // the page's caption
  void (*install)(TfrmMain& main);  // makes the tab object, which builds into its page
};

// The tabs in the order they are made (the order in which they hear the preview's events).
const std::vector<WindowTab>& WindowTabs();

// Every page of the page control in page order: each operation's page where the registry puts
// it, the about page and the hidden effects page at theirs. An operation without a tab of its
// own gets a page named "ts" + its name, with its declared caption.
struct PageFrame {
  std::string sheet;
  std::string caption;
};
std::vector<PageFrame> PageFrames();

// Creates every operation tab's object on its page of the main window, a DeclaredTab for the
// operations without a tab of their own; called once by the main window's constructor, after its
// frame is built and before FormCreate.
void InstallTabs(TfrmMain& main);

}  // namespace tessaly
