#include "widgets/guard.h"

#include <QString>
#include <exception>

#include "widgets/prompts.h"

namespace tessaly {

void Guarded(Prompts& prompts, const std::function<void()>& handler) {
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
    prompts.errorBox(text);
  } catch (...) {
    // The report itself must not let an exception reach Qt.
  }
}

}  // namespace tessaly
