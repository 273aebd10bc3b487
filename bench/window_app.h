#pragma once
// The one application object the window benchmarks need, on the offscreen platform unless the
// caller chose one.
#include <QApplication>
#include <cstdlib>

namespace tessaly::bench {

inline void EnsureApplication() {
  if (QApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "tessaly_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace tessaly::bench
