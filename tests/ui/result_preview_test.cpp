// The result preview: the picture as the current tab's start button would write it, made by the
// same job, compared with the file the run then writes.
#include "app/ui/result_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <filesystem>

#include "app/operation_registry.h"
#include "app/ui/recipe_page.h"
#include "imaging/image_file.h"
#include "operations/ui/filesize_tab.h"
#include "operations/ui/resize_tab.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class ResultPreviewTest : public test::TabTest {
 protected:
  // Lets the preview notice what is set now and waits for its result.
  bool WaitForResult() {
    main.resultPreview().checkNow();
    QElapsedTimer clock;
    clock.start();
    while (!main.resultPreview().ready() && clock.elapsed() < 20000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      main.resultPreview().checkNow();
    }
    return main.resultPreview().ready();
  }
  uint64_t FileBytes(const std::string& path) const { return uint64_t(fs::file_size(path)); }
  // The run ended without an error box and wrote `written`: the result's pixels, `bytes` long.
  void ExpectTheRunWroteTheResult(const std::string& written, const Bitmap& result, uint64_t bytes) {
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
    ASSERT_TRUE(fs::exists(written));
    Bitmap decoded;
    LoadBitmapByExt(written, decoded, OutputOptions{});
    EXPECT_TRUE(test::SamePixels(decoded, result));
    EXPECT_EQ(bytes, FileBytes(written));
  }
};

TEST_F(ResultPreviewTest, TheResultIsTheFileTheRunWrites) {
  auto* tab = main.findChild<ResizeTab*>();
  ASSERT_TRUE(tab);
  main.pgcOperations->setCurrentIndex(ResizeTab::kPageIndex);
  const std::string source = AddPicture("photo.jpg", test::MakePhoto(120, 80));
  tab->edtPer->setText("50");
  main.previewPane().chkResult()->setChecked(true);
  ASSERT_TRUE(WaitForResult());
  const Bitmap result = main.resultPreview().resultPicture();
  const uint64_t bytes = main.resultPreview().resultBytes();
  EXPECT_EQ(result.width(), 60);
  EXPECT_EQ(result.height(), 40);
  EXPECT_TRUE(main.resultPreview().infoText().startsWith("Result: 60 × 40 pixels, "))
      << main.resultPreview().infoText().toStdString();

  tab->btnZoomGo->click();
  ExpectTheRunWroteTheResult(data.file("out/photo.jpg"), result, bytes);

  // A changed setting makes a new result; the old one is not kept.
  tab->edtPer->setText("25");
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(main.resultPreview().resultPicture().width(), 30);
}

// The file-size tab: the result's size is the size of the file its run writes.
TEST_F(ResultPreviewTest, TheFileSizeTabShowsTheSizeItWrites) {
  auto* tab = main.findChild<FileSizeTab*>();
  ASSERT_TRUE(tab);
  main.pgcOperations->setCurrentIndex(FileSizeTab::kPageIndex);
  AddPicture("p.bmp", test::MakePhoto(64, 48));
  tab->tbQuality->setValue(40);
  main.previewPane().chkResult()->setChecked(true);
  ASSERT_TRUE(WaitForResult());
  const uint64_t bytes = main.resultPreview().resultBytes();
  const Bitmap result = main.resultPreview().resultPicture();
  tab->btnSizeGo->click();
  ExpectTheRunWroteTheResult(data.file("out/p.jpg"), result, bytes);
}

// Flipping between the picture and its result keeps the zoom and the scroll position.
TEST_F(ResultPreviewTest, FlippingKeepsTheZoomAndThePlace) {
  auto* tab = main.findChild<ResizeTab*>();
  main.pgcOperations->setCurrentIndex(ResizeTab::kPageIndex);
  main.previewPane().scrlbxPreview()->setFixedSize(200, 150);
  main.show();
  AddPicture("big.png", test::MakePattern(900, 700));
  main.ReloadPreview();
  tab->edtPer->setText("90");
  QScrollBar* across = main.previewPane().scrlbxPreview()->horizontalScrollBar();
  QApplication::processEvents();
  across->setValue(120);
  main.previewPane().chkResult()->setChecked(true);
  ASSERT_TRUE(WaitForResult());
  QApplication::processEvents();
  EXPECT_EQ(across->value(), 120);
  EXPECT_EQ(main.previewPane().edtDispZoom()->text(), "100");
  main.previewPane().chkResult()->setChecked(false);
  QApplication::processEvents();
  EXPECT_EQ(across->value(), 120);
}

// A setting that makes no job says why, with no box.
TEST_F(ResultPreviewTest, ABadSettingTellsWhyThereIsNoResult) {
  auto* tab = main.findChild<ResizeTab*>();
  main.pgcOperations->setCurrentIndex(ResizeTab::kPageIndex);
  AddPicture("a.bmp", test::MakePattern(8, 6));
  tab->edtPer->setText("half");
  main.previewPane().chkResult()->setChecked(true);
  ASSERT_TRUE(WaitForResult());
  EXPECT_TRUE(main.resultPreview().infoText().startsWith("No result: "))
      << main.resultPreview().infoText().toStdString();
  EXPECT_TRUE(prompts.silent());
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// A new search lists other files: the old list's picture and its sizes are not shown any more.
TEST_F(ResultPreviewTest, ANewSearchEmptiesThePreview) {
  AddPicture("a.bmp", test::MakePattern(8, 6));
  main.ReloadPreview();
  ASSERT_FALSE(main.previewPicture().empty());
  ASSERT_FALSE(main.previewPane().edtSize()->text().isEmpty());
  main.searchPane().edtFolder()->setText(QString::fromStdString(data.file("out")));
  main.btnSearchClick();
  EXPECT_TRUE(main.previewPicture().empty());
  EXPECT_TRUE(main.previewPane().edtSize()->text().isEmpty());
  EXPECT_TRUE(main.previewPane().edtFileSize()->text().isEmpty());
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// A page built from an operation's declaration has its result preview too.
TEST_F(ResultPreviewTest, ADeclaredPageShowsItsResult) {
  const Operation* sharpen = FindOperation("sharpen");
  if (!sharpen) GTEST_SKIP() << "no declared operation";
  main.pgcOperations->setCurrentIndex(sharpen->page);
  AddPicture("s.png", test::MakePhoto(20, 10));
  main.previewPane().chkResult()->setChecked(true);
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(main.resultPreview().resultPicture().width(), 20);
  EXPECT_GT(main.resultPreview().resultBytes(), 0u);
}

// The recipe page: the result is what its start button writes with the recipe's steps, and a
// changed step makes a new one.
TEST_F(ResultPreviewTest, TheRecipePageShowsWhatItsRecipeWrites) {
  auto* page = main.findChild<RecipePage*>();
  ASSERT_TRUE(page);
  main.pgcOperations->setCurrentIndex(kRecipePage);
  const std::string source = AddPicture("photo.jpg", test::MakePhoto(120, 80));
  auto addStep = [&](const char* operation, const QString& lines) {
    page->cbbStepOperation->setCurrentText(QString::fromLatin1(operation));
    page->btnAddChosen->click();
    prompts.dialogScripts.push_back([lines](QDialog& dialog) {
      dialog.findChild<QPlainTextEdit*>(QStringLiteral("edtStepValues"))->setPlainText(lines);
      return int(QDialog::Accepted);
    });
    page->btnEditStep->click();
  };
  addStep("resize", QStringLiteral("UsePercent=1\nZoomPercent=50"));
  ASSERT_EQ(page->recipe().steps.size(), 1u);
  main.previewPane().chkResult()->setChecked(true);
  ASSERT_TRUE(WaitForResult());
  const Bitmap result = main.resultPreview().resultPicture();
  EXPECT_EQ(result.width(), 60);
  EXPECT_EQ(result.height(), 40);

  page->btnRecipeGo->click();
  ExpectTheRunWroteTheResult(data.file("out/photo.jpg"), result, main.resultPreview().resultBytes());

  addStep("resize", QStringLiteral("UsePercent=1\nZoomPercent=50"));
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(main.resultPreview().resultPicture().width(), 30);
}

}  // namespace
}  // namespace tessaly
