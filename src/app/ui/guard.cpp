#include "app/ui/guard.h"

#include <QApplication>
#include <exception>

#include "app/ui/prompts.h"
#include "app/ui/tbmain.h"

namespace tessaly {

void Guarded(TfrmMain& main, const std::function<void()>& handler) {
  QString text;
  try {
    handler();
    return;
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    // An error without a message is still reported, with an empty text.
  }
  try {
    main.prompts().errorBox(text);
  } catch (...) {
    // The report itself must not let an exception reach Qt.
  }
}

}  // namespace tessaly
