#pragma once
// The one application object the window benchmarks need, on the offscreen platform unless the
// caller chose one.
#include <QApplication>
#include <cstdlib>

#include "widgets/prompts.h"

namespace tessaly::bench {

inline void EnsureApplication() {
  if (QApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "tessaly_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Prompts that answer every question with No and every chooser with cancel, for benchmarks that
// drive the main window.
class SilentPrompts : public tessaly::Prompts {
 public:
  void message(const QString&) override {}
  bool question(const QString&, DefaultButton) override { return false; }
  void errorBox(const QString&) override {}
  void runReport(const QString&, const QString&) override {}
  QString chooseFolder(const QString&, const QString&) override { return {}; }
  QStringList openFiles(const QString&, const QString&) override { return {}; }
  QString openFile(const QString&, const QString&) override { return {}; }
  bool chooseFont(QFont&, tessaly::Color&) override { return false; }
  bool chooseColor(tessaly::Color&) override { return false; }
  int execDialog(QDialog&) override { return 0; }
  QString askText(const QString&, const QString&) override { return {}; }
};

}  // namespace tessaly::bench
