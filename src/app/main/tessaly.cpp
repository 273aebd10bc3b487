// The program entry: the application object, the main window (then the two confirmation dialogs
// once they exist), the message loop; the exit code is always 0.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <climits>
#include <exception>
#include <memory>
#include <string>

#include "app/ui/prompts.h"
#include "app/ui/tbmain.h"

#if __has_include("dialogs/ui/preview.h")
#include "dialogs/ui/preview.h"
#define TESSALY_HAS_FRMPRE 1
#endif
#if __has_include("dialogs/ui/rotaview.h")
#include "dialogs/ui/rotaview.h"
#define TESSALY_HAS_FRMROTAVIEW 1
#endif

namespace {

// The folder of the running executable, with no trailing "/".
std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, size_t(length));
  const size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

void ShowStartupError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(tessaly::kApplicationTitle), text);
  box.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The application's name only: a display name would also be appended to the title of every
  // dialog and chooser ("截取确认 — Korvane …"), whose captions stand as authored.
  QApplication::setApplicationName(QString::fromUtf8(tessaly::kApplicationTitle));
  try {
    tessaly::TfrmMain frmMain(ProgramFolder());
#ifdef TESSALY_HAS_FRMPRE
    tessaly::TfrmPre frmPre(&frmMain);
#endif
#ifdef TESSALY_HAS_FRMROTAVIEW
    tessaly::TfrmRotaView frmRotaView(&frmMain);
#endif
    frmMain.show();
    app.exec();
  } catch (const std::exception& e) {
    ShowStartupError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowStartupError(QString());
  }
  return 0;
}
