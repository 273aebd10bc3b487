#include "app/ui/language_ui.h"

namespace tessaly {

void SetUpLanguage(TfrmMain&) {}
void TranslateWidgetTree(QWidget&) {}
void ChangeLanguage(TfrmMain&, int) {}

}  // namespace tessaly
