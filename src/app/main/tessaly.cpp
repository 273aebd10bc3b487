// The program entry: the application object, the main window, the message loop; the exit code is
// always 0. The confirmation dialogs are made by the runs that show them.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <climits>
#include <exception>
#include <memory>
#include <string>

#include "app/program_folder.h"
#include "app/ui/tbmain.h"
#include "widgets/prompts.h"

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
    frmMain.show();
    app.exec();
  } catch (const std::exception& e) {
    ShowStartupError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowStartupError(QString());
  }
  return 0;
}
