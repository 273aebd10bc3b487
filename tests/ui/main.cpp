// The window tests' entry: the offscreen platform unless the caller chose one, one application
// object for all tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/ui/tips_ui.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  tessaly::EndTipsDownloads();
  return status;
}
