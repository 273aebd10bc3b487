// One line per operation tab: each creates its tab object, parented to the main window, which
// builds its controls into its page.
#include "app/ui/tabs.h"

#include "app/ui/tbmain.h"

namespace tessaly {

void InstallTabs(TfrmMain& main) {
  (void)main;
}

}  // namespace tessaly
