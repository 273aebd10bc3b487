// The rotate-and-flip tab and the hidden straighten page on the main window, with the rotation
// chooser in the confirmation mode.
#include "operations/ui/rotate_tab.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "app/language.h"
#include "widgets/image_view.h"
#include "app/ui/tbmain.h"
#include "dialogs/ui/rotaview.h"
#include "imaging/image_file.h"
#include "operations/ui/crop_tab.h"
#include "operations/ui/straighten_tab.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Both pages report a preview without a picture in exactly these words. The tests compare the
// whole text, so a change of wording in the program has to be made here too.
const char* const kEmptyPicture =
    "Picture is empty, you can not preview! Please double-click the list on the left and try again!";

// Delivers the double click straight to the widget's handlers, so the widget needs neither focus
// nor a visible window. sendEvent returns only after the handlers have run and does not take
// ownership, which is why the event can live on the stack.
void DoubleClick(QWidget* widget) {
  const QPointF at(5, 5);
  QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Gives each test a complete main window over its own temporary folders. The order of the members
// matters: `main` is built from `program` and `prompts`, and `tab` and `adjust` are looked up in
// `main`. Destruction runs in reverse, so the window goes before the prompts it points to.
class RotateTabTest : public testing::Test {
 protected:
  test::TempDir program;
  test::TempDir data;
  test::FakePrompts prompts;
  TfrmMain main{program.path(), &prompts};
  // Both pages belong to `main`. findChild gives null when no child has this type and name, so
  // SetUp checks the pointers before a test uses them.
  RotateTab* tab = main.findChild<RotateTab*>("RotateTab");
  StraightenTab* adjust = main.findChild<StraightenTab*>("StraightenTab");
  std::string out = data.file("out");

  void SetUp() override {
    ASSERT_TRUE(tab);
    ASSERT_TRUE(adjust);
    // The folder must exist before any run, since some tests call fs::is_empty on it, which throws
    // for a missing path.
    fs::create_directory(out);
    main.outputRow().edtSaveDir()->setText(QString::fromStdString(out));
  }
  // Adds a BMP of `picture` to the list and makes it the current entry.
  std::string Add(const std::string& name, const Bitmap& picture) {
    const std::string path = data.file(name);
    // The extension in `name` selects the format, so "b.png" is stored as PNG. BMP and PNG lose
    // nothing, which lets the tests compare pixels exactly.
    SaveBitmapByExt(picture, LowerExt(name), path);
    main.listPane().lstFiles()->addItem(QString::fromStdString(path));
    // The new entry is the last one, at count - 1. After several calls the file added last is the
    // current one.
    main.listPane().lstFiles()->setCurrentRow(main.listPane().lstFiles()->count() - 1);
    return path;
  }
  // The current entry previewed at 100 %, so the previewed picture is the file's own pixels.
  void Preview() {
    main.previewPane().edtDispZoom()->setText("100");
    main.ReloadPreview();
  }
  Bitmap Written(const std::string& name) {
    Bitmap b;
    LoadBitmapByExt(out + "/" + name, b, OutputOptions{});
    return b;
  }
};

TEST_F(RotateTabTest, ControlsStartAsDesigned) {
  // Looking the list up through its page proves that it sits on the page with that index and not
  // merely somewhere in the window.
  EXPECT_EQ(main.page(RotateTab::kPageIndex)->findChild<QComboBox*>("cbbRota"), tab->cbbRota);
  // The order is part of the contract: the tests use constants such as kTurnHalf both as an index
  // into this list and as the transform given to TransformPicture.
  const char* items[] = {"左转90度", "右转90度", "旋转180度", "水平翻转", "垂直翻转"};
  ASSERT_EQ(tab->cbbRota->count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tab->cbbRota->itemText(i), QString::fromUtf8(items[i]));
  // -1 means that nothing is selected. The tests for a start or preview without a transform depend
  // on this initial state.
  EXPECT_EQ(tab->cbbRota->currentIndex(), -1);
  EXPECT_TRUE(tab->rbRotaAuto->isChecked());
  EXPECT_FALSE(tab->rbRotaMan->isChecked());
  // Qt makes radio buttons with the same parent exclude each other, so the panel keeps this choice
  // apart from other radio buttons on the page.
  EXPECT_EQ(tab->rbRotaMan->parentWidget(), tab->pnlRotaMode);
  EXPECT_EQ(tab->btnRotaGo->text(), QString::fromUtf8("开始"));

  EXPECT_EQ(main.page(StraightenTab::kPageIndex)->findChild<QComboBox*>("cbbAdjust"), adjust->cbbAdjust);
  ASSERT_EQ(adjust->cbbAdjust->count(), 2);
  EXPECT_EQ(adjust->cbbAdjust->itemText(1), QString::fromUtf8("垂直校正"));
  EXPECT_EQ(adjust->cbbAdjust->currentIndex(), -1);
  EXPECT_TRUE(adjust->rbAdjAuto->isChecked());
  EXPECT_EQ(adjust->rbAdjMan->parentWidget(), adjust->pnlAdjMode);
}

// Pressed twice, the preview shows the turn once: the picture is reloaded first. The scroll
// range follows the turned size; the offsets stay those of the reloaded picture.
TEST_F(RotateTabTest, PreviewTurnsTheReloadedPictureOnce) {
  const Bitmap source = test::MakePattern(30, 20);
  Add("p.bmp", source);
  Preview();
  const int offsetX = main.pictureOffsetX, offsetY = main.pictureOffsetY;
  tab->cbbRota->setCurrentIndex(kTurnLeft);
  tab->btnRotaPre->click();
  // Without the reload this second press would turn the picture already turned, giving a half turn
  // of 30 × 20 instead of the 20 × 30 expected below.
  tab->btnRotaPre->click();
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), TransformPicture(source, kTurnLeft)));
  EXPECT_EQ(main.previewPane().imgPre()->minimumSize(), QSize(20, 30));
  EXPECT_EQ(main.pictureOffsetX, offsetX);
  EXPECT_EQ(main.pictureOffsetY, offsetY);
  EXPECT_TRUE(tab->btnRotaPre->isEnabled());
  EXPECT_TRUE(prompts.silent());
}

// The first press reloads nothing visible and gives no message; only the second, which finds no
// picture, reports it. The single message counted after both presses shows this.
TEST_F(RotateTabTest, PreviewWithoutATransformEmptiesThePicture) {
  Add("p.bmp", test::MakePattern(30, 20));
  Preview();
  tab->btnRotaPre->click();
  EXPECT_TRUE(main.previewPicture().empty());
  tab->btnRotaPre->click();
  ASSERT_EQ(prompts.messages.size(), 1);
  EXPECT_EQ(prompts.messages[0], kEmptyPicture);
  // The window is never shown here, so the test asks it which child would have the focus, not the
  // application which widget has it now.
  EXPECT_EQ(main.focusWidget(), main.listPane().lstFiles());
}

// The file is spoilt after a good preview, so the error comes from the reload that the button
// itself starts. The button has to be usable again on this failing path as well.
TEST_F(RotateTabTest, APreviewThatFailsLeavesItsButtonEnabled) {
  const std::string path = Add("p.bmp", test::MakePattern(30, 20));
  Preview();
  test::WriteTextFile(path, "no longer a picture");
  tab->cbbRota->setCurrentIndex(kTurnHalf);
  tab->btnRotaPre->click();
  EXPECT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(tab->btnRotaPre->isEnabled());
}

TEST_F(RotateTabTest, StartWithoutATransformAsksForOne) {
  Add("p.bmp", test::MakePattern(3, 2));
  tab->btnRotaGo->click();
  // ASSERT stops the test here when there is no message, so the index access below stays in range.
  ASSERT_EQ(prompts.messages.size(), 1);
  EXPECT_EQ(prompts.messages[0], "Please select the rotation direction and try again!");
  EXPECT_EQ(main.focusWidget(), tab->cbbRota);
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "0");
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(tab->btnRotaGo->isEnabled());
}

TEST_F(RotateTabTest, StartWritesEveryFileInItsFormat) {
  // The sides differ, so a quarter turn changes 5 × 3 to 3 × 5 and a file copied without the turn
  // cannot pass.
  const Bitmap source = test::MakePattern(5, 3);
  Add("a.bmp", source);
  Add("b.png", source);
  tab->cbbRota->setCurrentIndex(kTurnRight);
  tab->btnRotaGo->click();
  EXPECT_TRUE(prompts.silent());
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");
  EXPECT_TRUE(test::SamePixels(Written("a.bmp"), TransformPicture(source, kTurnRight)));
  EXPECT_TRUE(test::SamePixels(Written("b.png"), TransformPicture(source, kTurnRight)));
}

// Each page's start button is its default button: Enter in the list or a mode button starts it.
TEST_F(RotateTabTest, EnterInThePagesControlsPressesTheStartButton) {
  const Bitmap source = test::MakePattern(5, 3);
  Add("a.bmp", source);
  tab->cbbRota->setCurrentIndex(kTurnHalf);
  adjust->cbbAdjust->setCurrentIndex(kCorrectHorizontal);
  // The two pages expect different transforms, so the written file also tells which page's start
  // button was pressed.
  const struct {
    QWidget* control;
    int transform;
  } cases[] = {{tab->cbbRota, kTurnHalf},
               {tab->rbRotaAuto, kTurnHalf},
               {adjust->cbbAdjust, kTurnLeft},
               {adjust->rbAdjAuto, kTurnLeft}};
  for (const auto& c : cases) {
    // Neighbouring cases expect the same pixels, so a file left from the case before would hide a
    // key press that did nothing. In the first case there is no file yet, and remove simply
    // returns false.
    fs::remove(out + "/a.bmp");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(c.control, &press);
    EXPECT_TRUE(test::SamePixels(Written("a.bmp"), TransformPicture(source, c.transform)))
        << c.control->objectName().toStdString();
  }
  EXPECT_TRUE(prompts.silent());
}

// "旋转180度" selected; the first chooser is closed without a choice, the second chooses
// "垂直翻转", the third is closed again: the third file is flipped too.
TEST_F(RotateTabTest, ChooserChoicesCarryOverToLaterFiles) {
  const Bitmap source = test::MakePattern(5, 3);
  const std::string one = Add("1.bmp", source);
  Add("2.bmp", source);
  Add("3.bmp", source);
  tab->cbbRota->setCurrentIndex(kTurnHalf);
  tab->rbRotaMan->setChecked(true);
  std::vector<int> offered;
  std::vector<std::string> paths;
  // The cast to a reference throws when another kind of dialog opens. The captures by reference
  // are valid because the scripts run inside the click on btnRotaGo below, while these locals
  // still exist.
  auto record = [&](QDialog& d) -> TfrmRotaView& {
    auto& view = dynamic_cast<TfrmRotaView&>(d);
    offered.push_back(view.rotationIndex);
    paths.push_back(view.sourcePath);
    EXPECT_EQ(view.windowTitle(), QString::fromUtf8("图片旋转预览"));
    EXPECT_EQ(view.imgOriginal->shownImage().size(), QSize(5, 3));  // thumbnails are built before
    return view;
  };
  prompts.dialogScripts.push_back([&](QDialog& d) {
    record(d).close();
    return int(QDialog::Rejected);
  });
  prompts.dialogScripts.push_back([&](QDialog& d) {
    TfrmRotaView& view = record(d);
    DoubleClick(view.imgFlipVertical);
    // The other scripts return a fixed code; this one returns what the double click itself left as
    // the dialog's result, so it also checks that the double click accepts the chooser.
    return view.result();
  });
  prompts.dialogScripts.push_back([&](QDialog& d) {
    // The first script leaves by close(), this one by reject(): both ways must count as no choice.
    record(d).reject();
    return int(QDialog::Rejected);
  });
  tab->btnRotaGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(prompts.dialogsShown, 3);
  // Each chooser opens on the choice in force: the half turn for files one and two, then the flip
  // that the second chooser set for file three.
  EXPECT_EQ(offered, (std::vector<int>{kTurnHalf, kTurnHalf, kFlipVertical}));
  EXPECT_EQ(paths[0], one);
  EXPECT_TRUE(test::SamePixels(Written("1.bmp"), TransformPicture(source, kTurnHalf)));
  EXPECT_TRUE(test::SamePixels(Written("2.bmp"), TransformPicture(source, kFlipVertical)));
  EXPECT_TRUE(test::SamePixels(Written("3.bmp"), TransformPicture(source, kFlipVertical)));
  EXPECT_EQ(tab->cbbRota->currentIndex(), kTurnHalf);  // the list's selection is not changed
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "3");
}

// With nothing selected the confirmation mode still runs: a chooser closed without a choice
// writes nothing for its file, which is counted; a later choice is written.
TEST_F(RotateTabTest, ConfirmationWithoutASelectionLetsTheChooserDecide) {
  const Bitmap source = test::MakePattern(5, 3);
  Add("1.bmp", source);
  Add("2.bmp", source);
  tab->rbRotaMan->setChecked(true);
  prompts.dialogScripts.push_back([](QDialog&) { return int(QDialog::Rejected); });
  prompts.dialogScripts.push_back([](QDialog& d) {
    dynamic_cast<TfrmRotaView&>(d).imgRight90DblClick();
    return int(QDialog::Accepted);
  });
  tab->btnRotaGo->click();
  EXPECT_TRUE(prompts.messages.isEmpty());
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "1");  // the file left alone is not changed
  EXPECT_FALSE(fs::exists(out + "/1.bmp"));
  EXPECT_TRUE(test::SamePixels(Written("2.bmp"), TransformPicture(source, kTurnRight)));
}

// The stop button pressed while the chooser is open: that file is turned as chosen, the next one is
// never asked about nor written.
TEST_F(RotateTabTest, StopDuringTheChooserEndsTheRunAfterThatFile) {
  const Bitmap source = test::MakePattern(5, 3);
  Add("1.bmp", source);
  Add("2.bmp", source);
  tab->rbRotaMan->setChecked(true);
  prompts.dialogScripts.push_back([this](QDialog& d) {
    // Stop is pressed before the choice is made, so the run must still finish the current file
    // with a choice that comes after the request to stop.
    main.statusPane().btnStop()->click();
    dynamic_cast<TfrmRotaView&>(d).imgRight90DblClick();
    return int(QDialog::Accepted);
  });
  tab->btnRotaGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(prompts.dialogsShown, 1);
  EXPECT_TRUE(test::SamePixels(Written("1.bmp"), TransformPicture(source, kTurnRight)));
  EXPECT_FALSE(fs::exists(out + "/2.bmp"));
}

// The good first file gets the one chooser shown, is written with the selected turn and makes the
// count 1. The second file fails while it is loaded, so the number of dialogs stays at 1 and the
// error names that file.
TEST_F(RotateTabTest, AnUnreadableFileEndsTheRunBeforeTheChooserOpens) {
  Add("1.bmp", test::MakePattern(5, 3));
  const std::string bad = Add("2.png", test::MakePattern(5, 3));
  test::WriteTextFile(bad, "not a picture");
  tab->cbbRota->setCurrentIndex(kTurnLeft);
  tab->rbRotaMan->setChecked(true);
  tab->btnRotaGo->click();
  EXPECT_EQ(prompts.dialogsShown, 1);
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].contains("2.png")) << prompts.errors[0].toStdString();
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "1");
}

// ---- the straighten page ----

TEST_F(RotateTabTest, StraightenPreviewTurnsFifteenDegreesOnce) {
  Bitmap source;
  source.SetSize(100, 50);
  for (int y = 0; y < 50; ++y) {
    // One colour other than white fills the source, so white in the turned picture can only be the
    // filling around it.
    for (int x = 0; x < 100; ++x) SetPixelColor(source, x, y, RGB(10, 120, 200));
  }
  Add("p.bmp", source);
  Preview();
  adjust->cbbAdjust->setCurrentIndex(kCorrectHorizontal);
  adjust->btnAdjPre->click();
  adjust->btnAdjPre->click();
  const Bitmap& shown = main.previewPicture();
  // The frame around the tilted picture: 100·cos 15° + 50·sin 15° = 109.5 gives 110 wide, and
  // 100·sin 15° + 50·cos 15° = 74.2 gives 74 high. A second tilt on top of the first would make it
  // larger.
  ASSERT_EQ(shown.width(), 110);
  ASSERT_EQ(shown.height(), 74);
  EXPECT_EQ(PixelColor(shown, 0, 0), clWhite);
  EXPECT_EQ(PixelColor(shown, 109, 73), clWhite);
  EXPECT_EQ(main.previewPane().imgPre()->minimumSize(), QSize(110, 74));
  EXPECT_TRUE(adjust->btnAdjPre->isEnabled());
  // Nothing selected: the reloaded picture, unchanged.
  adjust->cbbAdjust->setCurrentIndex(-1);
  adjust->btnAdjPre->click();
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), source));
  EXPECT_TRUE(prompts.silent());
}

// The preview tilts by fifteen degrees, but the start button writes the full quarter turn, so the
// 100 × 50 source becomes a 50 × 100 file.
TEST_F(RotateTabTest, StraightenStartWritesTheExactTransform) {
  const Bitmap source = test::MakePattern(100, 50);
  Add("p.bmp", source);
  adjust->cbbAdjust->setCurrentIndex(kCorrectHorizontal);
  adjust->btnAdjGo->click();
  EXPECT_TRUE(prompts.silent());
  EXPECT_TRUE(test::SamePixels(Written("p.bmp"), TransformPicture(source, kTurnLeft)));
}

// Unlike the rotate page, this one does not ask for a selection: the run ends with no message, no
// file and a count of 0. The checks at the end cover both runs.
TEST_F(RotateTabTest, StraightenWithoutATransformWritesNothingAndChangesNothing) {
  Add("1.bmp", test::MakePattern(4, 3));
  Add("2.bmp", test::MakePattern(4, 3));
  adjust->btnAdjGo->click();  // nothing selected
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "0");
  // The chooser's "垂直翻转" has no straighten transform either.
  adjust->cbbAdjust->setCurrentIndex(kCorrectVertical);
  adjust->rbAdjMan->setChecked(true);
  prompts.dialogScripts.push_back([](QDialog& d) {
    auto& view = dynamic_cast<TfrmRotaView&>(d);
    EXPECT_EQ(view.rotationIndex, kCorrectVertical);
    view.imgFlipVerticalDblClick();
    return int(QDialog::Accepted);
  });
  adjust->btnAdjGo->click();
  EXPECT_EQ(prompts.dialogsShown, 2);  // the second file's chooser is closed without a choice
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "0");
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(prompts.messages.isEmpty());
  EXPECT_TRUE(prompts.errors.isEmpty());
}

// A choice in cbbAdjust reloads the picture and shows the crop tab's rectangle on it.
TEST_F(RotateTabTest, ChoosingACorrectionShowsTheCropRectangle) {
  const Bitmap source = test::MakePattern(60, 40);
  Add("p.bmp", source);
  Preview();
  auto* crop = main.findChild<CropTab*>("CropTab");
  ASSERT_TRUE(crop);
  // The rectangle lies inside the 60 × 40 picture: it reaches 5 + 20 = 25 across and 6 + 10 = 16
  // down.
  crop->edtCutX->setText("5");
  crop->edtCutY->setText("6");
  crop->edtCutWidth->setText("20");
  crop->edtCutHeight->setText("10");
  main.pgcOperations->setCurrentIndex(StraightenTab::kPageIndex);
  // Qt emits activated only when the user picks an entry, not on setCurrentIndex, so the test
  // emits it by hand.
  emit adjust->cbbAdjust->activated(1);
  EXPECT_TRUE(crop->rectShown);
  // The pixels differ from the file's because the rectangle is drawn into the previewed picture
  // itself.
  EXPECT_FALSE(test::SamePixels(main.previewPicture(), source));
  EXPECT_TRUE(prompts.silent());
  // Set in code, as the settings file does, the index changes without a preview.
  crop->rectShown = false;
  adjust->cbbAdjust->setCurrentIndex(0);
  EXPECT_FALSE(crop->rectShown);
}

TEST_F(RotateTabTest, ChoosingACorrectionWithoutAPictureSaysSo) {
  emit adjust->cbbAdjust->activated(0);
  ASSERT_EQ(prompts.messages.size(), 1);
  EXPECT_EQ(prompts.messages[0], kEmptyPicture);
}

// The stored choices come back at start-up; the straighten page is reached as the stored active
// page, and setting its list from the file previews nothing.
TEST(RotateSettings, StoredChoicesComeBackWithoutAPreview) {
  // This test does without the fixture, because the window reads its settings while it is
  // constructed and the file must therefore be written first.
  test::TempDir program;
  test::WriteTextFile(program.file("tessaly.dat"),
                      "[Common]\nRotateIndex=3\nRotateAuto=0\nAdjustIndex=1\nAdjustAuto=0\n"
                      "ActiveIndex=5\n");
  test::FakePrompts prompts;
  TfrmMain main(program.path(), &prompts);
  auto* tab = main.findChild<RotateTab*>("RotateTab");
  auto* adjust = main.findChild<StraightenTab*>("StraightenTab");
  ASSERT_TRUE(tab && adjust);
  EXPECT_EQ(tab->cbbRota->currentIndex(), kFlipHorizontal);
  EXPECT_TRUE(tab->rbRotaMan->isChecked());
  EXPECT_EQ(adjust->cbbAdjust->currentIndex(), kCorrectVertical);
  EXPECT_TRUE(adjust->rbAdjMan->isChecked());
  EXPECT_EQ(main.pgcOperations->currentIndex(), StraightenTab::kPageIndex);
  // No picture is loaded, so a preview started by the restored index would have brought up the
  // empty-picture message. Silence proves that none was started.
  EXPECT_TRUE(prompts.silent());
}

}  // namespace
}  // namespace tessaly
