#include "app/ui/settings_ui.h"

namespace tessaly {

void LoadSettings(TfrmMain&) {}
void SaveSettings(TfrmMain&) {}

}  // namespace tessaly
