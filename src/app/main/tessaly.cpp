// The program entry: the application object, the main window (then the two confirmation dialogs
// once they exist), the message loop; the exit code is always 0.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <climits>
#include <exception>
#include <memory>
#include <string>

#include "app/program_folder.h"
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
    tessaly::TfrmMain frmMain(tessaly::ProgramFolder());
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
