#include "app/ui/tips_ui.h"

namespace tessaly {

void StartTips(TfrmMain&) {}
void Timer1Timer(TfrmMain&) {}
void lblTipsClick(TfrmMain&) {}

}  // namespace tessaly
