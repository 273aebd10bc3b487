// The resize-and-canvas tab and the file-size tab on the main window.
#include "operations/ui/resize_tab.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <filesystem>

#include "app/language.h"
#include "app/ui/tbmain.h"
#include "widgets/updown.h"
#include "imaging/image_file.h"
#include "imaging/preview.h"
#include "operations/ui/filesize_tab.h"
#include "platform/jpeg_codec.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Builds a whole main window over temporary program and data folders, with prompts recorded
// instead of shown, and works its resize and file-size tabs through their controls. A test usually
// adds pictures, loads one into the preview, fills in a tab and presses one of two buttons. The
// preview button changes the shown picture and some edits, while the start button writes the
// listed files to the out folder. Results are read from the preview bitmap, the edits, the status
// pane and the written files. Recorded prompts add up until they are cleared, so tests that count
// errors over several presses clear them in between.
class TabTest : public testing::Test {
 protected:
  test::TempDir program;
  test::TempDir data;
  test::FakePrompts prompts;
  // Declared after the folder and the prompts it is given, so it is destroyed before them. The tab
  // pointers below are looked up in it and belong to it, which is why they come later still.
  TfrmMain main{program.path(), &prompts};
  ResizeTab* tab = main.findChild<ResizeTab*>("ResizeTab");
  FileSizeTab* sizeTab = main.findChild<FileSizeTab*>("FileSizeTab");

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a null
    // tab.
    ASSERT_TRUE(tab);
    ASSERT_TRUE(sizeTab);
    // Output goes to a folder of its own, so a run does not write over its sources and an empty
    // folder shows that nothing was written.
    fs::create_directory(data.file("out"));
    main.outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("out")));
  }
  // Adds a picture file to the list and makes it the current entry.
  std::string AddPicture(const std::string& name, int width, int height) {
    const std::string path = data.file(name);
    // The lowered extension picks the format, so a.JPEG is saved like a.jpeg while the file keeps
    // its spelling.
    SaveBitmapByExt(test::MakePhoto(width, height), LowerExt(name), path);
    main.listPane().lstFiles()->addItem(QString::fromStdString(path));
    main.listPane().lstFiles()->setCurrentRow(main.listPane().lstFiles()->count() - 1);
    return path;
  }
  // Reloads whichever entry is current, which after AddPicture is the last one added. The 50 %
  // matters to the callers' numbers: a 200 × 100 file is shown as 100 × 50.
  void ShowFirstEntry() {
    main.previewPane().edtDispZoom()->setText("50");
    main.ReloadPreview();
  }
  // Decodes the file again, so a size that matches also shows that the output can be read.
  Size Loaded(const std::string& path) {
    Bitmap b;
    LoadBitmapByExt(path, b, OutputOptions{});
    return {b.width(), b.height()};
  }
};

TEST_F(TabTest, ResizeControlsStartAsDesigned) {
  EXPECT_EQ(main.page(1)->findChild<QRadioButton*>("rbPer"), tab->rbPer);
  EXPECT_TRUE(tab->rbPer->isChecked());
  EXPECT_FALSE(tab->rbExact->isChecked());
  EXPECT_EQ(tab->edtPer->text(), "1");
  EXPECT_EQ(tab->udZoom->min(), 1);
  EXPECT_EQ(tab->udZoom->max(), 100);
  EXPECT_EQ(tab->udZoom->position(), 1);
  EXPECT_EQ(tab->cmbZoomType->count(), 3);
  EXPECT_EQ(tab->cmbZoomType->currentIndex(), 0);
  EXPECT_EQ(tab->cmbCvPos->count(), 9);
  // The texts mean "centre" for the first entry and "bottom middle" for the last.
  EXPECT_EQ(tab->cmbCvPos->itemText(0), QString::fromUtf8("中心"));
  EXPECT_EQ(tab->cmbCvPos->itemText(8), QString::fromUtf8("下中间"));
  EXPECT_FALSE(tab->chkCanvas->isChecked());
  // Percent mode is on and the canvas is off at the start, so the fields that belong to the exact
  // mode and to the canvas are greyed.
  for (QWidget* w : {static_cast<QWidget*>(tab->edtWidth), static_cast<QWidget*>(tab->edtHeight),
                     static_cast<QWidget*>(tab->cmbZoomType), static_cast<QWidget*>(tab->edtCvWidth),
                     static_cast<QWidget*>(tab->edtCvHeight), static_cast<QWidget*>(tab->cmbCvPos)}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  EXPECT_EQ(tab->canvasColor, clWhite);
}

TEST_F(TabTest, ModeAndCanvasSwitchTheirFields) {
  tab->rbExact->click();
  EXPECT_FALSE(tab->edtPer->isEnabled());
  EXPECT_TRUE(tab->edtWidth->isEnabled());
  EXPECT_TRUE(tab->edtHeight->isEnabled());
  EXPECT_TRUE(tab->cmbZoomType->isEnabled());
  // Going back must undo what the exact mode enabled, not just enable the percent field.
  tab->rbPer->click();
  EXPECT_TRUE(tab->edtPer->isEnabled());
  EXPECT_FALSE(tab->edtWidth->isEnabled());
  EXPECT_FALSE(tab->cmbZoomType->isEnabled());
  tab->chkCanvas->click();
  EXPECT_TRUE(tab->edtCvWidth->isEnabled());
  EXPECT_TRUE(tab->cmbCvPos->isEnabled());
  tab->chkCanvas->click();
  EXPECT_FALSE(tab->edtCvHeight->isEnabled());
  // Set in code, as the settings file does, the fields follow too.
  tab->rbExact->setChecked(true);
  EXPECT_TRUE(tab->edtWidth->isEnabled());
}

TEST_F(TabTest, CanvasColourChangesOnlyWhenConfirmed) {
  prompts.colors.push_back(RGB(1, 2, 3));
  tab->btnCvColor->click();
  EXPECT_EQ(tab->canvasColor, RGB(1, 2, 3));
  // An empty optional plays the cancelled dialog, after which the colour chosen before has to
  // stay.
  prompts.colors.push_back(std::nullopt);
  tab->btnCvColor->click();
  EXPECT_EQ(tab->canvasColor, RGB(1, 2, 3));
  // Shows that the second press did open the dialog, so the colour was kept by the cancel and not
  // because nothing happened.
  EXPECT_EQ(prompts.colorDialogs, 2);
}

TEST_F(TabTest, PercentPreviewScalesTheShownPictureAndLeavesItsSize) {
  AddPicture("a.png", 200, 100);
  ShowFirstEntry();
  tab->edtPer->setText("50");
  tab->btnZoom->click();
  EXPECT_EQ(main.previewPicture().width(), 50);  // display scale 50 % times 50 %
  EXPECT_EQ(main.previewPicture().height(), 25);
  // The size edits receive the size of the result even though percent mode does not read them.
  EXPECT_EQ(tab->edtWidth->text(), "50");
  EXPECT_EQ(tab->edtHeight->text(), "25");
  // Pressed again: the same result, from the freshly reloaded picture.
  tab->btnZoom->click();
  // Scaling the previous result again would give 25.
  EXPECT_EQ(main.previewPicture().width(), 50);
  EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(TabTest, ExactPreviewFillsEmptyCanvasEditsAndLeavesTheCanvasSize) {
  AddPicture("a.png", 200, 100);
  ShowFirstEntry();
  tab->rbExact->click();
  tab->edtWidth->setText("640");
  tab->edtHeight->setText("480");
  tab->btnZoom->click();
  // The canvas is still switched off here; its empty edits are filled from the size edits all the
  // same.
  EXPECT_EQ(tab->edtCvWidth->text(), "640");
  EXPECT_EQ(tab->edtCvHeight->text(), "480");
  // An exact size is taken as it stands, without the display zoom: the 100 × 50 shown picture
  // becomes 640 × 480.
  EXPECT_EQ(main.previewPicture().width(), 640);
  EXPECT_EQ(main.previewPicture().height(), 480);

  tab->chkCanvas->click();
  tab->edtCvWidth->setText("1024");
  tab->edtCvHeight->setText("768");
  tab->canvasColor = RGB(0, 0, 255);
  tab->btnZoom->click();
  // With the canvas on, the size edits end up with the size of the whole canvas, not the 640 × 480
  // the picture was scaled to.
  EXPECT_EQ(tab->edtWidth->text(), "1024");
  EXPECT_EQ(tab->edtHeight->text(), "768");
  const Bitmap& shown = main.previewPicture();
  ASSERT_EQ(shown.width(), 1024);
  // Centred, the picture leaves (1024 − 640) / 2 = 192 columns and (768 − 480) / 2 = 144 rows free
  // on each side, so the corner shows the canvas colour and the middle shows the picture.
  EXPECT_EQ(PixelColor(shown, 0, 0), RGB(0, 0, 255));
  EXPECT_NE(PixelColor(shown, 512, 384), RGB(0, 0, 255));
}

// Every value the chosen modes use is read before the picture is touched.
TEST_F(TabTest, TextThatIsNotANumberStopsBeforeAnythingChanges) {
  AddPicture("a.png", 200, 100);
  ShowFirstEntry();
  // Each row breaks one edit, and its two flags select a mode in which that edit is read;
  // otherwise the bad text would go unnoticed.
  const struct {
    QLineEdit* edit;
    const char* text;
    const char* error;
    bool exact;
    bool canvas;
  } cases[] = {
      {tab->edtWidth, "abc", "'abc' is not a valid integer value", true, false},
      {tab->edtHeight, "1.5", "'1.5' is not a valid integer value", true, false},
      {tab->edtPer, "x%", "'x%' is not a valid floating point value", false, false},
      {tab->edtCvWidth, "wide", "'wide' is not a valid integer value", false, true},
      {tab->edtCvHeight, "", "'' is not a valid integer value", false, true},
  };
  for (const auto& c : cases) {
    (c.exact ? tab->rbExact : tab->rbPer)->click();
    // A click toggles the box, so it is pressed only when the previous row left it in the other
    // state.
    if (tab->chkCanvas->isChecked() != c.canvas) tab->chkCanvas->click();
    // Every field gets a good value first, so that the one broken below is the only possible cause
    // of the error.
    tab->edtWidth->setText("30");
    tab->edtHeight->setText("20");
    tab->edtPer->setText("50");
    tab->edtCvWidth->setText("40");
    tab->edtCvHeight->setText("40");
    c.edit->setText(c.text);
    // With a height of 20 left in place, the empty canvas height would be filled with it and the
    // error would not occur.
    if (c.edit == tab->edtCvHeight) tab->edtHeight->setText("");  // an empty canvas edit takes it
    // A size no reload would give: reloading a.png would make it 100 × 50, so 7 afterwards proves
    // the picture was not touched.
    main.previewPicture().SetSize(7, 3);  // an earlier preview result
    prompts.clearRecords();
    tab->btnZoom->click();
    ASSERT_EQ(prompts.errors.size(), 1) << c.text;
    // Only the end of the message is compared, so other text may stand before it.
    EXPECT_TRUE(prompts.errors[0].endsWith(c.error)) << prompts.errors[0].toStdString();
    EXPECT_EQ(main.previewPicture().width(), 7) << c.text;
    EXPECT_EQ(c.edit->text(), c.text);

    prompts.clearRecords();
    // A marker for the counter: a run that got under way would replace the 4.
    main.statusPane().lblChangeCount()->setText("4");
    tab->btnZoomGo->click();
    ASSERT_EQ(prompts.errors.size(), 1) << c.text;
    EXPECT_TRUE(prompts.errors[0].endsWith(c.error)) << prompts.errors[0].toStdString();
    // Start enabled and Stop disabled is the idle state, so the refused run has not left the
    // window looking busy.
    EXPECT_TRUE(tab->btnZoomGo->isEnabled());
    EXPECT_FALSE(main.statusPane().btnStop()->isEnabled());
    EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "4");
    EXPECT_TRUE(fs::is_empty(data.file("out")));
  }
}

// The start button fills empty canvas edits before it reads a number; the preview reads the
// scaling numbers first, so its canvas edits stay empty when one of those is bad.
TEST_F(TabTest, BadSizeTextReachesEmptyCanvasEditsOnlyInTheRun) {
  AddPicture("a.png", 200, 100);
  ShowFirstEntry();
  tab->rbExact->click();
  tab->chkCanvas->click();
  tab->edtWidth->setText("abc");
  tab->edtHeight->setText("20");
  // The preview has to be pressed before the run, because the run fills the canvas edits that are
  // checked to be empty here.
  tab->btnZoom->click();
  EXPECT_EQ(prompts.errors, QStringList{"'abc' is not a valid integer value"});
  EXPECT_EQ(tab->edtCvWidth->text(), "");
  EXPECT_EQ(tab->edtCvHeight->text(), "");

  prompts.clearRecords();
  tab->btnZoomGo->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].endsWith("'abc' is not a valid integer value"));
  // The edits are copied as text before any conversion, so the bad width is carried over unchanged
  // and stays there after the run is refused.
  EXPECT_EQ(tab->edtCvWidth->text(), "abc");
  EXPECT_EQ(tab->edtCvHeight->text(), "20");
  EXPECT_TRUE(fs::is_empty(data.file("out")));
}

TEST_F(TabTest, EmptyPreviewedPictureRefusesThePreview) {
  // Nothing has been added or loaded, so there is no picture to work on. The user gets a message,
  // not an error, and the focus moves to the list where an entry can be chosen.
  tab->btnZoom->click();
  EXPECT_EQ(prompts.messages.size(), 1);
  EXPECT_EQ(main.focusWidget(), main.listPane().lstFiles());
}

TEST_F(TabTest, ResizeRunWritesEveryFileOnItsCanvas) {
  AddPicture("a.png", 200, 100);
  AddPicture("b.jpg", 100, 200);
  test::WriteTextFile(data.file("c.pcx"), "GIF89a");
  main.listPane().lstFiles()->addItem(QString::fromStdString(data.file("c.pcx")));
  tab->rbExact->click();
  // By width, the height follows from the proportions: 200 × 100 becomes 50 × 25 and 100 × 200
  // becomes 50 × 100.
  tab->cmbZoomType->setCurrentIndex(kZoomByWidth);
  tab->edtWidth->setText("50");
  tab->edtHeight->setText("1");  // ignored by width, but read all the same
  tab->chkCanvas->click();
  tab->edtCvWidth->setText("60");
  tab->edtCvHeight->setText("60");
  tab->btnZoomGo->click();
  ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");  // c.pcx is skipped, not counted
  EXPECT_EQ(Loaded(data.file("out/a.png")), (Size{60, 60}));  // 50 x 25 fits the canvas
  // The canvas is left out when the scaled picture exceeds it in one direction: 50 fits into 60
  // but 100 does not, so the file is neither cut nor widened to 60.
  EXPECT_EQ(Loaded(data.file("out/b.jpg")), (Size{50, 100}));  // 50 x 100 does not
  EXPECT_FALSE(fs::exists(data.file("out/c.pcx")));
}

TEST_F(TabTest, FileSizeControlsStartAsDesigned) {
  EXPECT_EQ(sizeTab->tbQuality->minimum(), 1);
  EXPECT_EQ(sizeTab->tbQuality->maximum(), 100);
  EXPECT_EQ(sizeTab->tbQuality->value(), 100);
  EXPECT_EQ(sizeTab->tbQuality->pageStep(), 5);
  EXPECT_EQ(sizeTab->tbQuality->tickPosition(), QSlider::TicksBelow);
  // The preview writes the encoded size here, so the field takes no typing.
  EXPECT_TRUE(sizeTab->edtSizeFile->isReadOnly());
  EXPECT_EQ(main.page(2)->findChild<QSlider*>("tbQuality"), sizeTab->tbQuality);
}

TEST_F(TabTest, FileSizePreviewShowsTheEncodedSizeAndLeavesNoFile) {
  AddPicture("a.png", 200, 100);
  ShowFirstEntry();
  // What the preview must give: the display-scaled picture encoded at 40, decoded again.
  const std::vector<uint8_t> expected = EncodeJpeg(main.previewPicture(), 40);
  const Bitmap decoded = DecodeJpeg(expected);
  main.previewPicture().SetSize(3, 3);  // an earlier preview result, replaced by the reload
  sizeTab->tbQuality->setValue(40);
  sizeTab->btnSizePre->click();
  ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(sizeTab->edtSizeFile->text(),
            QString::fromStdString(FormatFileSize(int64_t(expected.size()))));
  // Also proves the reload, as the picture had been set to 3 × 3 just before.
  ASSERT_EQ(main.previewPicture().width(), 100);
  ASSERT_EQ(main.previewPicture().height(), 50);
  // Compared with the decoded copy because JPEG changes pixels, so the shown picture must carry
  // that loss. The columns include both edges, 0 and 99.
  for (int x : {0, 37, 99}) EXPECT_EQ(PixelColor(main.previewPicture(), x, 20), PixelColor(decoded, x, 20));
  EXPECT_FALSE(fs::exists(program.file("jpegtmp.jpg")));
}

TEST_F(TabTest, FileSizeRunWritesJpegsUnderTheNewName) {
  // Only the last extension is replaced, so the dot inside the name survives and the output is
  // x.y.jpg.
  AddPicture("x.y.png", 40, 30);
  AddPicture("a.JPEG", 40, 30);
  sizeTab->tbQuality->setValue(60);
  sizeTab->btnSizeGo->click();
  ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");
  EXPECT_EQ(Loaded(data.file("out/x.y.jpg")), (Size{40, 30}));
  // A source that is a JPEG already also gets the .jpg ending, in place of its own .JPEG.
  EXPECT_EQ(Loaded(data.file("out/a.jpg")), (Size{40, 30}));
}

}  // namespace
}  // namespace tessaly
