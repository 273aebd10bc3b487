/*
 * Drives the crop tab inside a real main window, with scripted prompts standing in for message
 * boxes and dialogs. A rectangle reaches the tab through its edits or through mouse signals; the
 * tab draws it on the previewed picture, and the tests compare that picture pixel by pixel with a
 * copy outlined by hand. Mouse positions include the offset that centres the picture, while the
 * edits hold picture points. The later tests press the preview and start buttons and look at the
 * resulting picture, the files written, the error list and the counter of handled files.
 */
#include "operations/ui/crop_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <array>
#include <cstring>
#include <filesystem>

#include "widgets/image_view.h"
#include "app/ui/tbmain.h"
#include "dialogs/preview.h"
#include "dialogs/ui/preview.h"
#include "imaging/image_file.h"
#include "imaging/photo_data.h"
#include "platform/outline.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

// Builds a window for each test with one listed and selected 400 × 300 bitmap. Selecting the file
// does not load the preview: the picture stays empty until ReloadPreview is called, which some
// tests rely on.
class CropTabTest : public ::testing::Test {
 protected:
  CropTabTest() : main(dir.path(), &prompts) {
    tab = main.findChild<CropTab*>("CropTab");
    source = test::MakePattern(400, 300);
    SaveBitmapByExt(source, ".bmp", dir.file("p.bmp"));
    main.listPane().lstFiles()->addItem(QString::fromStdString(dir.file("p.bmp")));
    main.listPane().lstFiles()->setCurrentRow(0);
    shown = LoadShownPicture(dir.file("p.bmp"), 1.0f, OutputOptions{});  // the previewed picture at 100 %
  }

  // Shows the picture at 100 % with a rectangle w × h at (x, y) set in the edits before the
  // crop tab becomes active (which draws it).
  void ShowOnCropTab(int x, int y, int w, int h) {
    // The order matters: the zoom is read by the reload, and both the picture and the edits must
    // be in place before the page change draws the rectangle. The assertion at the end returns
    // from this helper only, so a failure there does not stop the calling test.
    main.previewPane().edtDispZoom()->setText("100");
    main.ReloadPreview();
    tab->edtCutX->setText(QString::number(x));
    tab->edtCutY->setText(QString::number(y));
    tab->edtCutWidth->setText(QString::number(w));
    tab->edtCutHeight->setText(QString::number(h));
    main.pgcOperations->setCurrentIndex(CropTab::kPageIndex);
    ASSERT_TRUE(tab->rectShown);
  }

  // The previewed picture without any outline, with outlines drawn between the given corners
  // (picture points; the second corner's column and row lie outside the outline).
  Bitmap WithOutlines(std::initializer_list<std::array<int, 4>> outlines) {
    // Works on a copy, so the clean picture stays usable for later comparisons. Corners {0, 0, 0,
    // 0} leave the copy unchanged, because the second corner's column and row are not drawn.
    Bitmap expected = shown;
    for (const auto& o : outlines) DrawOutlineRect(expected, o[0], o[1], o[2], o[3]);
    return expected;
  }

  // A left drag between two picture points through the main window's mouse signals.
  void Drag(int fromX, int fromY, int toX, int toY) {
    // The signals carry control coordinates, so the centring offset is added to each picture
    // point. The stop halfway makes the tab draw an intermediate outline, and a remnant of it
    // would show up in the pixel comparison.
    const int ox = main.pictureOffsetX, oy = main.pictureOffsetY;
    emit main.imageMouseDown(Qt::LeftButton, fromX + ox, fromY + oy);
    emit main.imageMouseMove(Qt::LeftButton, (fromX + toX) / 2 + ox, (fromY + toY) / 2 + oy);
    emit main.imageMouseMove(Qt::LeftButton, toX + ox, toY + oy);
    emit main.imageMouseUp(Qt::LeftButton, toX + ox, toY + oy);
  }

  QStringList Edits() {
    return {tab->edtCutX->text(), tab->edtCutY->text(), tab->edtCutWidth->text(),
            tab->edtCutHeight->text()};
  }

  test::TempDir dir;
  // Kept apart from the source folder, so that finding p.bmp here proves that a run wrote it.
  test::TempDir out;
  // Declared before the window, which is constructed with its address and must be destroyed first.
  test::FakePrompts prompts;
  TfrmMain main;
  // Points to a child found inside the window, so it is not deleted here and is valid only while
  // the window lives.
  CropTab* tab = nullptr;
  Bitmap source;
  Bitmap shown;
};

TEST_F(CropTabTest, ControlsStartWithTheirDesignValues) {
  ASSERT_NE(tab, nullptr);
  // The controls are looked up by object name within the crop page, so one that sits on another
  // page is not found.
  QWidget* page = main.page(CropTab::kPageIndex);
  struct Edit {
    const char* name;
    const char* text;
    bool enabled;
  } edits[] = {{"edtCutX", "0", true},        {"edtCutY", "0", true},
               {"edtCutWidth", "500", true},  {"edtCutHeight", "500", true},
               {"edtWidthOff", "0", false},   {"edtHeightOff", "0", false}};
  for (const auto& e : edits) {
    auto* edit = page->findChild<QLineEdit*>(e.name);
    ASSERT_NE(edit, nullptr) << e.name;
    EXPECT_EQ(edit->text(), e.text) << e.name;
    EXPECT_EQ(edit->isEnabled(), e.enabled) << e.name;
  }
  // Two radio buttons are on at once because the size mode and the run mode are separate groups.
  EXPECT_TRUE(page->findChild<QRadioButton*>("rbCutFix")->isChecked());
  EXPECT_FALSE(page->findChild<QRadioButton*>("rbCutOffset")->isChecked());
  EXPECT_TRUE(page->findChild<QRadioButton*>("rbCutAuto")->isChecked());
  EXPECT_FALSE(page->findChild<QCheckBox*>("chkPercent")->isChecked());
  EXPECT_EQ(page->findChild<QPushButton*>("btnPrePos")->text(), QString::fromUtf8("截取位置预览"));
  EXPECT_EQ(page->findChild<QPushButton*>("btnCutPre")->text(), QString::fromUtf8("截取预览"));
  EXPECT_EQ(page->findChild<QPushButton*>("btnCutGo")->text(), QString::fromUtf8("开始"));
  EXPECT_EQ(page->findChild<QLabel*>("lblCutSizePixels")->text(), QString::fromUtf8("像素"));
}

TEST_F(CropTabTest, ModeButtonsSwitchTheFieldsAndPercentSwitchesTheUnits) {
  tab->rbCutOffset->setChecked(true);
  EXPECT_FALSE(tab->edtCutWidth->isEnabled());
  EXPECT_FALSE(tab->edtCutHeight->isEnabled());
  EXPECT_TRUE(tab->edtWidthOff->isEnabled());
  EXPECT_TRUE(tab->edtHeightOff->isEnabled());
  tab->rbCutFix->setChecked(true);
  EXPECT_TRUE(tab->edtCutWidth->isEnabled());
  EXPECT_FALSE(tab->edtWidthOff->isEnabled());
  // The run modes are a group of their own.
  tab->rbCutMan->setChecked(true);
  EXPECT_TRUE(tab->rbCutFix->isChecked());

  tab->chkPercent->setChecked(true);
  EXPECT_EQ(tab->lblCutSizePixels->text(), "%");
  EXPECT_EQ(tab->lblCutOffPixels->text(), "%");
  tab->chkPercent->setChecked(false);
  // Compared with the window's own message text instead of a literal, so the check follows the
  // language in use.
  EXPECT_EQ(tab->lblCutSizePixels->text(), main.msg("pixel"));
  EXPECT_EQ(tab->lblCutOffPixels->text(), main.msg("pixel"));
}

// One drag in picture points with the texts expected in the edits. Sizes count both end points, so
// 100 to 199 gives 199 - 100 + 1 = 100. A drag up and to the left keeps the pressed point as the
// corner and extends right and down from it: 199 + 100 - 1 = 298. Pressing and releasing on one
// point gives 1 × 1, whose outline has no pixels.
struct DragCase {
  int fromX, fromY, toX, toY;
  const char* x;
  const char* y;
  const char* w;
  const char* h;
  std::array<int, 4> outline;  // {0, 0, 0, 0}: nothing drawn
};

TEST_F(CropTabTest, DraggingWritesTheEditsAndDrawsTheOutline) {
  const DragCase cases[] = {
      {100, 50, 199, 149, "100", "50", "100", "100", {100, 50, 199, 149}},
      {199, 149, 100, 50, "199", "149", "100", "100", {199, 149, 298, 248}},
      {30, 40, 30, 40, "30", "40", "1", "1", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fromX << "," << c.fromY);
    // Goes to another page first. Setting the index that is already current emits no change
    // signal, so from the second case on nothing would be redrawn on entering the crop page.
    main.pgcOperations->setCurrentIndex(0);
    ShowOnCropTab(0, 0, 10, 10);
    Drag(c.fromX, c.fromY, c.toX, c.toY);
    EXPECT_EQ(Edits(), (QStringList{c.x, c.y, c.w, c.h}));
    // Holds for the 1 × 1 case too: the rectangle counts as shown although no pixel of it is
    // visible.
    EXPECT_TRUE(tab->rectShown);
    EXPECT_FALSE(tab->drawingRect);
    EXPECT_TRUE(test::SamePixels(main.previewPicture(), WithOutlines({c.outline})));
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  }
}

TEST_F(CropTabTest, RealMouseEventsDragWithTheMouseCaptured) {
  // The window has to be visible, since Qt lets only visible widgets grab the mouse.
  main.show();
  ShowOnCropTab(0, 0, 10, 10);
  const int ox = main.pictureOffsetX, oy = main.pictureOffsetY;
  // Takes picture points and sends the event to the preview image itself, so the path from widget
  // event to signal is tested as well. The buttons argument is the state after the event, which is
  // why the release passes none.
  auto send = [&](QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
    const QPointF at(x + ox, y + oy);
    QMouseEvent event(type, at, main.previewPane().imgPre()->mapToGlobal(at), Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(main.previewPane().imgPre(), &event);
  };
  send(QEvent::MouseButtonPress, 100, 50, Qt::LeftButton);
  // With the mouse grabbed, moves keep arriving when the pointer leaves the image; the release has
  // to give the grab back.
  EXPECT_EQ(QWidget::mouseGrabber(), static_cast<QWidget*>(main.previewPane().imgPre()));
  send(QEvent::MouseMove, 150, 90, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, 150, 90, Qt::NoButton);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  // Both ends count: 150 - 100 + 1 = 51 and 90 - 50 + 1 = 41. The position label, in contrast,
  // keeps the centring offset.
  EXPECT_EQ(Edits(), (QStringList{"100", "50", "51", "41"}));
  EXPECT_EQ(main.previewPane().lblPos()->text(), QString("%1 X %2").arg(150 + ox).arg(90 + oy));
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), WithOutlines({{100, 50, 150, 90}})));
}

TEST_F(CropTabTest, PercentDragWritesNothingAndAMoveWritesThePosition) {
  ShowOnCropTab(0, 0, 10, 10);
  tab->chkPercent->setChecked(true);
  Drag(100, 50, 199, 149);
  // A new rectangle drawn while percent is on leaves the four texts as they were, although the
  // rectangle itself is now 100 × 100 at (100, 50).
  EXPECT_EQ(Edits(), (QStringList{"0", "0", "10", "10"}));
  Drag(120, 60, 150, 55);  // inside the new rectangle: moves it 30 right, 5 up
  // Moving writes the position, 100 + 30 = 130 and 50 - 5 = 45, but leaves the size texts. The
  // outline keeps the dragged size, not the 10 × 10 of the edits: 130 + 100 - 1 = 229 and 45 + 100
  // - 1 = 144.
  EXPECT_EQ(Edits(), (QStringList{"130", "45", "10", "10"}));
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), WithOutlines({{130, 45, 229, 144}})));
}

TEST_F(CropTabTest, PressOnTheOutlineMovesAndOnePixelRightStartsANewRectangle) {
  // The rectangle runs from column 20 to 49; its outline leaves out column 49, as the hit test does.
  ShowOnCropTab(20, 20, 30, 30);
  const int ox = main.pictureOffsetX, oy = main.pictureOffsetY;
  emit main.imageMouseDown(Qt::LeftButton, 48 + ox, 30 + oy);
  EXPECT_TRUE(tab->movingRect);
  // Ends the first press before the next one, so that the second hit test starts without a move in
  // progress.
  emit main.imageMouseUp(Qt::LeftButton, 48 + ox, 30 + oy);
  emit main.imageMouseDown(Qt::LeftButton, 49 + ox, 30 + oy);
  EXPECT_FALSE(tab->movingRect);
  EXPECT_TRUE(tab->drawingRect);
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), shown));  // the old outline is gone
  emit main.imageMouseUp(Qt::LeftButton, 49 + ox, 30 + oy);
}

TEST_F(CropTabTest, TypingIntoTheEditsMovesTheOutline) {
  ShowOnCropTab(0, 0, 20, 20);
  // Each text change redraws at once, with no button pressed. The right corner follows the new
  // start: 10 + 20 - 1 = 29.
  tab->edtCutX->setText("10");
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), WithOutlines({{10, 0, 29, 19}})));
  tab->edtCutHeight->setText("5");
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), WithOutlines({{10, 0, 29, 4}})));

  // A text that is not a number fails in the error box and leaves the rectangle alone.
  tab->edtCutWidth->setText("");
  // Asserted rather than expected, because the next line reads the first element and an empty list
  // has none.
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_EQ(prompts.errors[0], "'' is not a valid integer value");
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), WithOutlines({{10, 0, 29, 4}})));
}

TEST_F(CropTabTest, LeavingTheTabRestoresThePictureAndComingBackRedrawsIt) {
  ShowOnCropTab(5, 6, 70, 80);
  // Replaces the rectangle from the edits with a dragged one, so the redraw further down has to
  // bring back the latest rectangle and not the first.
  Drag(100, 50, 180, 140);
  main.pgcOperations->setCurrentIndex(1);
  EXPECT_FALSE(tab->rectShown);
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), shown));
  main.pgcOperations->setCurrentIndex(CropTab::kPageIndex);
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), WithOutlines({{100, 50, 180, 140}})));
}

TEST_F(CropTabTest, EnteringTheTabWithoutAPictureDoesNothing) {
  main.pgcOperations->setCurrentIndex(CropTab::kPageIndex);
  EXPECT_FALSE(tab->rectShown);
  EXPECT_TRUE(main.previewPicture().empty());
  // A missing picture is no error on entering the tab: neither a message nor an error may appear.
  // The button for the same rectangle does report it.
  EXPECT_TRUE(prompts.silent());
  // Between two other tabs nothing is drawn either.
  main.previewPane().edtDispZoom()->setText("100");
  main.ReloadPreview();
  main.pgcOperations->setCurrentIndex(1);
  main.pgcOperations->setCurrentIndex(2);
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), shown));
}

TEST_F(CropTabTest, MovesOnOtherTabsOnlyShowThePosition) {
  main.previewPane().edtDispZoom()->setText("100");
  main.ReloadPreview();
  main.pgcOperations->setCurrentIndex(1);
  // The point is passed without adding the offset, so the label must repeat exactly these numbers;
  // it shows control coordinates on these tabs too.
  emit main.imageMouseDown(Qt::LeftButton, 120, 45);
  emit main.imageMouseMove(Qt::LeftButton, 120, 45);
  emit main.imageMouseUp(Qt::LeftButton, 120, 45);
  EXPECT_EQ(main.previewPane().lblPos()->text(), "120 X 45");
  EXPECT_FALSE(tab->drawingRect);
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), shown));
}

TEST_F(CropTabTest, ResizingTheViewingAreaRebuildsTheRectangleFromTheEdits) {
  tab->edtCutX->setText("7");
  tab->edtCutWidth->setText("10");
  tab->edtCutY->setText("8");
  tab->edtCutHeight->setText("20");
  // No picture is loaded here, yet the rectangle is computed: start plus size less one, so 7 + 10
  // - 1 = 16 and 8 + 20 - 1 = 27, each with the current offset added. It stays hidden, as a resize
  // alone does not draw it.
  main.scrlbxPreviewResize();
  EXPECT_EQ(tab->cropRect.startX, 7 + main.pictureOffsetX);
  EXPECT_EQ(tab->cropRect.endX, 16 + main.pictureOffsetX);
  EXPECT_EQ(tab->cropRect.startY, 8 + main.pictureOffsetY);
  EXPECT_EQ(tab->cropRect.endY, 27 + main.pictureOffsetY);
  EXPECT_FALSE(tab->rectShown);
  tab->edtCutHeight->setText("x");
  main.scrlbxPreviewResize();
  // The count covers the text change and the resize together, so the bad text is reported once.
  // The rectangle keeps its last good end row.
  EXPECT_EQ(prompts.errors.size(), 1);
  EXPECT_EQ(tab->cropRect.endY, 27 + main.pictureOffsetY);
}

TEST_F(CropTabTest, PrePosNeedsAPictureAndShowsTheRectangle) {
  // Without a picture the click ends in a message, not in the error list, and draws nothing.
  tab->btnPrePosClick();
  ASSERT_EQ(prompts.messages.size(), 1);
  EXPECT_FALSE(tab->rectShown);
  main.previewPane().edtDispZoom()->setText("100");
  main.ReloadPreview();
  tab->edtCutX->setText("3");
  tab->edtCutWidth->setText("40");
  tab->edtCutHeight->setText("30");
  tab->btnPrePosClick();
  EXPECT_TRUE(tab->rectShown);
  // The top edit still holds its starting 0, so the corners are 3 + 40 - 1 = 42 and 0 + 30 - 1 =
  // 29. The crop page was never made current: the button draws by itself.
  EXPECT_TRUE(test::SamePixels(main.previewPicture(), WithOutlines({{3, 0, 42, 29}})));
}

TEST_F(CropTabTest, PreviewCutsThePreviewedPicture) {
  main.previewPane().edtDispZoom()->setText("50");
  main.ReloadPreview();
  // Copied before the click, because the cut replaces the previewed picture. This local hides the
  // fixture's member of the same name, which holds the picture at 100 % and would not match at 50
  // %.
  const Bitmap shown = main.previewPicture();
  tab->edtCutX->setText("10");
  tab->edtCutY->setText("5");
  tab->edtCutWidth->setText("20");
  tab->edtCutHeight->setText("10");
  tab->rbCutMan->setChecked(true);  // never opens the dialog
  tab->btnCutPreClick();
  const Bitmap& cut = main.previewPicture();
  ASSERT_EQ(cut.width(), 20);
  ASSERT_EQ(cut.height(), 10);
  EXPECT_EQ(PixelColor(cut, 0, 0), PixelColor(shown, 10, 5));
  // The edits count preview pixels here, not file pixels: the last pixel of the 20 × 10 cut comes
  // from (10 + 19, 5 + 9) = (29, 14).
  EXPECT_EQ(PixelColor(cut, 19, 9), PixelColor(shown, 29, 14));
  EXPECT_EQ(prompts.dialogsShown, 0);
}

TEST_F(CropTabTest, StartButtonCutsEveryFileAtTheDisplayScale) {
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(out.path()));
  // Only the zoom text is set and no preview is loaded; the run takes its scale from the edit.
  main.previewPane().edtDispZoom()->setText("50");
  tab->edtCutWidth->setText("50");
  tab->edtCutHeight->setText("40");
  test::WriteTextFile(dir.file("a.pcx"), "GIF89a");
  // No codec reads ".pcx": skipped with its reason, neither written nor counted as handled.
  main.listPane().lstFiles()->addItem(QString::fromStdString(dir.file("a.pcx")));
  tab->btnCutGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "1");
  EXPECT_FALSE(std::filesystem::exists(out.file("a.pcx")));
  Bitmap result;
  LoadBitmapByExt(out.file("p.bmp"), result, OutputOptions{});
  // The edits are in preview pixels, so at 50 % the file is cut to 50 / 0.5 = 100 by 40 / 0.5 =
  // 80. The last pixel equals the source's, which shows that the picture was cut and not resized.
  EXPECT_EQ(result.width(), 100);
  EXPECT_EQ(result.height(), 80);
  EXPECT_EQ(PixelColor(result, 99, 79), PixelColor(source, 99, 79));
}

TEST_F(CropTabTest, BadNumbersStopTheRunBeforeItStarts) {
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(out.path()));
  tab->edtHeightOff->setText("abc");  // greyed out in the fixed-size mode: never read
  tab->edtCutWidth->setText("");
  tab->btnCutGo->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].endsWith("'' is not a valid integer value"))
      << prompts.errors[0].toStdString();
  // The window remembers which child was given the focus even though it is never shown, so the
  // jump to the bad field can be checked here.
  EXPECT_EQ(main.focusWidget(), tab->edtCutWidth);
  // A refused run must leave the start button usable for another try.
  EXPECT_TRUE(tab->btnCutGo->isEnabled());
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// The preview button makes the start button's job and shows its values: a field the mode greys
// out stops neither, and a bad number in a field the mode uses stops both with the same words.
TEST_F(CropTabTest, PreviewAndRunReadTheSameFields) {
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(out.path()));
  main.previewPane().edtDispZoom()->setText("100");
  main.ReloadPreview();
  tab->edtCutWidth->setText("30");
  tab->edtCutHeight->setText("20");
  tab->edtWidthOff->setText("abc");  // greyed out in the fixed-size mode
  tab->btnCutPre->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(main.previewPicture().width(), 30);
  tab->btnCutGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_TRUE(std::filesystem::exists(out.file("p.bmp")));

  tab->rbCutOffset->setChecked(true);  // now the offsets count and the fixed size is greyed out
  // Bad on purpose in the field that is now greyed out: the errors below must name 'abc' and not
  // 'xyz'.
  tab->edtCutWidth->setText("xyz");
  tab->btnCutPre->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_EQ(prompts.errors[0], "'abc' is not a valid integer value");
  tab->btnCutGo->click();
  ASSERT_EQ(prompts.errors.size(), 2);
  // Compared by its ending, since the run may put other words before the message; the preview's
  // message above is compared whole.
  EXPECT_TRUE(prompts.errors[1].endsWith("'abc' is not a valid integer value")) << prompts.errors[1].toStdString();
}

TEST_F(CropTabTest, ManualModeUsesTheBoxAndTheNameFromTheDialog) {
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(out.path()));
  main.previewPane().edtDispZoom()->setText("50");
  tab->edtCutX->setText("10");
  tab->edtCutY->setText("20");
  tab->edtCutWidth->setText("50");
  tab->edtCutHeight->setText("40");
  tab->rbCutMan->setChecked(true);
  // Runs in place of the user once the dialog is prepared. The box is in control coordinates at
  // that point, so one pixel right and down of its corner lies inside it and starts a move. The
  // script returns Rejected and the file is still written: the box and the name count, not the
  // dialog's result.
  prompts.dialogScripts.push_back([](QDialog& d) {
    auto& pre = dynamic_cast<TfrmPre&>(d);
    EXPECT_EQ(pre.edtFilename->text(), "p.bmp");
    const int x = pre.box.boxX + 1, y = pre.box.boxY + 1;
    pre.imgPreMouseDown(Qt::LeftButton, x, y);
    pre.imgPreMouseMove(x + 30, y - 5);
    pre.imgPreMouseUp();
    pre.edtFilename->setText("moved.bmp");
    pre.close();
    return int(QDialog::Rejected);
  });
  tab->btnCutGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(prompts.dialogsShown, 1);
  Bitmap result;
  LoadBitmapByExt(out.file("moved.bmp"), result, OutputOptions{});
  ASSERT_EQ(result.width(), 100);
  ASSERT_EQ(result.height(), 80);
  // The box moved to (40, 15) preview pixels: the cut starts at file pixel (80, 30).
  EXPECT_EQ(PixelColor(result, 0, 0), PixelColor(source, 80, 30));
  // The typed name replaces the offered one; no second file appears under the old name.
  EXPECT_FALSE(std::filesystem::exists(out.file("p.bmp")));
}

TEST_F(CropTabTest, AnEmptyNameFromTheDialogEndsTheRunAndSaysSo) {
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(out.path()));
  tab->rbCutMan->setChecked(true);
  prompts.dialogScripts.push_back([](QDialog& d) {
    dynamic_cast<TfrmPre&>(d).edtFilename->clear();
    return int(QDialog::Accepted);
  });
  tab->btnCutGo->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].contains("The output file name is empty")) << prompts.errors[0].toStdString();
  // The dialog was accepted, but a file without a name is not counted as handled, and the output
  // folder stays empty.
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "0");
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// The stop button pressed while a file's dialog is open: that file is written as answered, the
// next one is never asked about nor written.
TEST_F(CropTabTest, StopDuringADialogEndsTheRunAfterThatFile) {
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(out.path()));
  SaveBitmapByExt(source, ".bmp", dir.file("q.bmp"));
  main.listPane().lstFiles()->addItem(QString::fromStdString(dir.file("q.bmp")));
  tab->rbCutMan->setChecked(true);
  // Stop is clicked from inside the dialog, while the run waits for its answer. The answer is
  // still Accepted, so the first file is finished before the run ends.
  prompts.dialogScripts.push_back([this](QDialog&) {
    main.statusPane().btnStop()->click();
    return int(QDialog::Accepted);
  });
  tab->btnCutGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(prompts.dialogsShown, 1);
  EXPECT_TRUE(std::filesystem::exists(out.file("p.bmp")));
  EXPECT_FALSE(std::filesystem::exists(out.file("q.bmp")));
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "1");
}

// With a name template and the folder tree kept, the dialog offers the name the template gives
// (its size fields as typed fields) and the name typed goes into the file's folder of the tree,
// its fields filled in; a typed path out of the output folder is refused and nothing is written.
TEST_F(CropTabTest, TheTypedNameGoesUnderTheNameTemplateAndTheFolderTree) {
  // Starts from the window's current options and changes two fields, so the others keep their
  // values.
  OutputOptions options = main.outputOptions();
  options.nameTemplate = "{name}_{width}";
  options.keepFolderTree = true;
  main.setOutputOptions(options);
  std::filesystem::create_directories(dir.file("d1"));
  std::filesystem::create_directories(dir.file("d2"));
  SaveBitmapByExt(source, ".bmp", dir.file("d1/a.bmp"));
  SaveBitmapByExt(source, ".bmp", dir.file("d2/b.bmp"));
  // Drops the fixture's own p.bmp, so the two scripts below meet exactly the two files in the
  // subfolders.
  main.listPane().lstFiles()->clear();
  main.listPane().lstFiles()->addItem(QString::fromStdString(dir.file("d1/a.bmp")));
  main.listPane().lstFiles()->addItem(QString::fromStdString(dir.file("d2/b.bmp")));
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(out.path()));
  main.previewPane().edtDispZoom()->setText("50");
  tab->edtCutWidth->setText("50");
  tab->edtCutHeight->setText("40");
  tab->rbCutMan->setChecked(true);
  QStringList offered;
  // Makes one script per dialog: it records the offered name and types another unless given null.
  // The list is held by reference, so the scripts must run before this test returns.
  auto answer = [&offered](const char* typed) {
    return [&offered, typed](QDialog& d) {
      auto& pre = dynamic_cast<TfrmPre&>(d);
      offered << pre.edtFilename->text();
      if (typed) pre.edtFilename->setText(typed);
      return int(QDialog::Accepted);
    };
  };
  prompts.dialogScripts.push_back(answer(nullptr));
  prompts.dialogScripts.push_back(answer("typed_{height}.bmp"));
  tab->btnCutGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  // The name field is already filled in, while the width stays a field, as the size is settled by
  // the box in the dialog.
  EXPECT_EQ(offered, (QStringList{"a_{width}.bmp", "b_{width}.bmp"}));
  // At 50 % the box gives 50 / 0.5 = 100 for the width and 40 / 0.5 = 80 for the height. The
  // second name has no width in it, so the typed text replaces the template instead of being added
  // to it.
  EXPECT_TRUE(std::filesystem::exists(out.file("d1/a_100.bmp")));
  EXPECT_TRUE(std::filesystem::exists(out.file("d2/typed_80.bmp")));

  prompts.dialogScripts.push_back(answer("../x.bmp"));
  tab->btnCutGo->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].contains("is not a file name inside the output folder"))
      << prompts.errors[0].toStdString();
  // Seen from the subfolder d1, the typed path would land directly in the output folder, so that
  // place is checked as well as the source folder.
  EXPECT_FALSE(std::filesystem::exists(out.file("x.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.bmp")));
}

}  // namespace
}  // namespace tessaly
