// Pictures of the window for the documentation, taken only when TESSALY_SCREENSHOTS names the
// folder to write them to (under a real X server: xvfb-run -s '-screen 0 1600x1000x24').
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "app/ui/recipe_page.h"
#include "app/ui/result_preview.h"
#include "operations/ui/resize_tab.h"
#include "operations/ui/run_outcome.h"
#include "support/photo_tags.h"
#include "ui/window_fixture.h"
#include "widgets/run_report_dialog.h"

namespace tessaly {
namespace {

// When SetUp skips, the test body does not run but TearDown still does, with main null; resetting
// an empty pointer does nothing.
class ScreenshotTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* folder = std::getenv("TESSALY_SCREENSHOTS");
    // An empty value counts as unset. The macro also returns from SetUp, so no window is built.
    if (!folder || !*folder) GTEST_SKIP() << "TESSALY_SCREENSHOTS is not set";
    folder_ = folder;
    // The catalogs the build made, so the window reads as a new user's: in English.
    std::filesystem::copy(std::filesystem::path(TESSALY_BINARY_DIR) / "locale",
                          std::filesystem::path(program.path()) / "locale",
                          std::filesystem::copy_options::recursive);
    // The window is given the program folder here, so the catalogs have to be copied into it
    // first.
    main = std::make_unique<TfrmMain>(program.path(), &prompts);
    std::filesystem::create_directory(data.file("out"));
    main->outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("out")));
  }
  void TearDown() override { main.reset(); }
  // The name's extension chooses the file format, and the list gets the full path once the file is
  // written.
  void AddPicture(const std::string& name, const Bitmap& picture) {
    SaveBitmapByExt(picture, LowerExt(name), data.file(name));
    main->listPane().lstFiles()->addItem(QString::fromStdString(data.file(name)));
  }
  // Pending events run first so that outstanding layout work is done before the grab. A failed
  // write, for example into a folder that does not exist, ends only this helper; the calling test
  // carries on, marked as failed.
  void Save(QWidget& widget, const char* name) {
    QApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(QString::fromStdString(folder_ + "/" + name)));
  }
  std::string folder_;
  test::TempDir program;
  test::TempDir data;
  test::FakePrompts prompts;
  // Holds a pointer to prompts, so the window has to go first; TearDown sees to that, and so does
  // being declared last.
  std::unique_ptr<TfrmMain> main;
};

TEST_F(ScreenshotTest, ResultPreviewAndEndOfRunBox) {
  main->pgcOperations->setCurrentIndex(ResizeTab::kPageIndex);
  auto* tab = main->findChild<ResizeTab*>();
  main->previewPane().edtDispZoom()->setText("50");
  for (int i = 0; i < 6; ++i) AddPicture("photo_" + std::to_string(i) + ".jpg", test::MakePhoto(900, 600));
  main->listPane().lstFiles()->setCurrentRow(2);
  main->ReloadPreview();
  tab->edtPer->setText("40");
  main->show();
  main->previewPane().chkResult()->setChecked(true);
  QElapsedTimer clock;
  clock.start();
  // The preview becomes ready while events are processed, so the loop keeps them running in slices
  // of up to 20 ms. After 20 seconds it gives up and the window is pictured as it stands.
  while (!main->resultPreview().ready() && clock.elapsed() < 20000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    main->resultPreview().checkNow();
  }
  Save(*main, "result-preview.png");

  // Filled in by hand, with no run behind it: 4 written and 2 failed make the total of 6, and the
  // failed files need not exist.
  RunOutcome outcome;
  outcome.total = 6;
  outcome.written = 4;
  outcome.failures = {{data.file("photo_3.jpg"), "Cannot read the JPEG picture: Premature end of JPEG file"},
                      {data.file("scan_12.png"), "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid header."}};
  const RunTexts texts([this](const char* english) { return main->msg(english); });
  // The box is a local with main as its parent, so it must be destroyed before main is; leaving
  // the test body does that ahead of TearDown.
  RunReportDialog box(QStringLiteral("Korvane images batch process"), texts.summary(outcome),
                      texts.details(outcome), main.get());
  box.show();
  Save(box, "end-of-run.png");
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// The search pane as it is drawn (run with QT_SCALE_FACTOR=1.5 to see the date fields at 150 %).
TEST_F(ScreenshotTest, SearchPane) {
  main->show();
  // click() also emits clicked, as a user's click does, while setChecked() would not.
  main->searchPane().chkFileDate()->click();
  Save(*main->pnlSearchPane, "search-pane.png");
}


TEST_F(ScreenshotTest, RecipePage) {
  auto* page = main->findChild<RecipePage*>();
  // Each pass selects an operation before pressing the add button, so the steps are added in this
  // order.
  for (const char* operation : {"crop", "resize", "watermark"}) {
    page->cbbStepOperation->setCurrentText(QString::fromLatin1(operation));
    page->btnAddChosen->click();
  }
  main->pgcOperations->setCurrentIndex(kRecipePage);
  main->show();
  Save(*main, "recipe-page.png");
}

}  // namespace
}  // namespace tessaly
