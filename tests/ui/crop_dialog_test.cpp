/*
 * Checks that two confirmation dialogs open over the middle of their owner, then drives the crop
 * dialog through its members and mouse handlers. The fixture hands in a box, a scale and a path,
 * and PrepareCropBox turns them into a shown picture with an outline. While the dialog is open the
 * box is held in control coordinates, which include the offset that centres the picture; ending
 * the dialog turns it back into picture coordinates. The last test measures the labels of a
 * laid-out dialog in two languages.
 */
#include "dialogs/ui/preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <filesystem>

#include "app/language.h"
#include "widgets/image_view.h"
#include "app/ui/language_ui.h"
#include "dialogs/ui/rotaview.h"
#include "imaging/image_file.h"
#include "platform/outline.h"
#include "support/support.h"

namespace tessaly {
namespace {

// Both confirmation dialogs open in the centre of the window that owns them.
TEST(ConfirmationDialogs, OpenInTheCentreOfTheirOwner) {
  QWidget owner;
  owner.resize(1000, 760);
  owner.move(37, 21);
  owner.show();
  TfrmPre crop(&owner);
  TfrmRotaView rotation(&owner);
  // The casts give both entries one pointer type; without them the list has no common element type
  // to deduce.
  for (QDialog* dialog : {static_cast<QDialog*>(&crop), static_cast<QDialog*>(&rotation)}) {
    dialog->show();
    QApplication::processEvents();
    // Frame geometry counts title bar and border on both sides. One pixel of difference is
    // allowed, because halving an odd length rounds.
    const QPoint off = dialog->frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(off.manhattanLength(), 1) << dialog->windowTitle().toStdString() << ": " << off.x() << ", " << off.y();
    dialog->hide();
  }
}

// Gives each test its own dialog and its own 400 × 300 bitmap on disk, which Prepare shows at half
// size, as 200 × 150.
class CropDialogTest : public ::testing::Test {
 protected:
  CropDialogTest() {
    SaveBitmapByExt(test::MakePattern(400, 300), ".bmp", dir.file("p.bmp"));
  }
  // The dialog prepared for p.bmp at 0.5 with a box handed in at (x, y), 50 × 40.
  void Prepare(int x, int y) {
    frm.box.boxX = x;
    frm.box.boxY = y;
    frm.box.boxWidth = 50;
    frm.box.boxHeight = 40;
    frm.displayScale = 0.5f;
    frm.sourcePath = dir.file("p.bmp");
    frm.PrepareCropBox();
  }

  // Declared before the dialog and so destroyed after it: the folder outlives the dialog that was
  // given a path into it.
  test::TempDir dir;
  TfrmPre frm;
};

TEST_F(CropDialogTest, WindowAndControls) {
  EXPECT_EQ(frm.windowTitle(), QString::fromUtf8("图片截取预览"));
  EXPECT_EQ(frm.size(), QSize(624, 602));
  EXPECT_EQ(frm.minimumSize(), frm.maximumSize());  // fixed border
  const Qt::WindowFlags flags = frm.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(frm.scrlbxPicture->geometry(), QRect(0, 31, 624, 539));
  EXPECT_EQ(frm.lblHint->text(), QString::fromUtf8("用鼠标移动截取选择框，双击确定截取位置与大小"));
  EXPECT_EQ(frm.lblSaveName->text(), QString::fromUtf8("保存的文件名称："));
  // Looks the widgets up by object name instead of through the members, so a control that lost its
  // name fails here although its pointer still works.
  for (const char* name : {"pnlHint", "lblPos", "lblHint", "scrlbxPicture", "imgPre", "pnlSaveName", "lblSaveName", "edtFilename"}) {
    EXPECT_NE(frm.findChild<QWidget*>(name), nullptr) << name;
  }
}

TEST_F(CropDialogTest, ShowsThePictureCentredWithTheBoxAndHandsItBackOnDoubleClick) {
  Prepare(10, 20);
  const Bitmap plain = LoadShownPicture(dir.file("p.bmp"), 0.5f, OutputOptions{});
  ASSERT_EQ(frm.shownPicture().width(), 200);
  ASSERT_EQ(frm.shownPicture().height(), 150);
  // The scroll box is 624 × 539, so the offsets are (624 - 200) / 2 = 212 and (539 - 150) / 2 =
  // 194, rounded down.
  EXPECT_EQ(frm.box.pictureOffsetX, 212);
  EXPECT_EQ(frm.box.pictureOffsetY, 194);
  Bitmap expected = plain;
  // The second corner is the box's last column and row: 10 + 50 - 1 = 59 and 20 + 40 - 1 = 59.
  DrawOutlineRect(expected, 10, 20, 59, 59);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x)
      ASSERT_EQ(PixelColor(frm.shownPicture(), x, y), PixelColor(expected, x, y)) << x << "," << y;
  EXPECT_EQ(frm.edtFilename->text(), "p.bmp");

  // No press came before, so the box stays put, and the label gives the box's corner rather than
  // the pointer: 212 + 10 = 222 and 194 + 20 = 214.
  frm.imgPreMouseMove(300, 300);
  EXPECT_EQ(frm.lblPos->text(), "222 X 214");
  // A real double click on the picture closes the dialog.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(230, 230), QPointF(230, 230), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frm.imgPre, &dbl);
  EXPECT_EQ(frm.result(), int(QDialog::Accepted));
  // Ending the dialog has taken the centring offset off again: 222 - 212 = 10 and 214 - 194 = 20.
  EXPECT_EQ(frm.box.boxX, 10);
  EXPECT_EQ(frm.box.boxY, 20);
}

TEST_F(CropDialogTest, DraggedBoxIsHandedBackWhenTheCloseBoxIsUsed) {
  Prepare(10, 20);
  frm.show();
  frm.imgPreMouseDown(Qt::LeftButton, 230, 230);
  // Two moves, so that the steps have to add up: 15 right and 2 up here, then 15 right and 3 up.
  frm.imgPreMouseMove(245, 228);
  frm.imgPreMouseMove(260, 225);  // 30 right and 5 up in all
  frm.imgPreMouseUp();
  frm.imgPreMouseMove(400, 400);  // no drag any more
  EXPECT_EQ(frm.lblPos->text(), "252 X 209");
  frm.close();
  EXPECT_FALSE(frm.isVisible());
  // Closing by the window's close box converts the box just as a double click does: 252 - 212 = 40
  // and 209 - 194 = 15.
  EXPECT_EQ(frm.box.boxX, 40);
  EXPECT_EQ(frm.box.boxY, 15);
}

TEST_F(CropDialogTest, PressesOutsideTheBoxDoNotDrag) {
  Prepare(10, 20);  // control columns 222 … 271, rows 214 … 253; the last ones left out
  const struct {
    Qt::MouseButton button;
    int x, y;
    bool drags;
  } cases[] = {{Qt::LeftButton, 270, 252, true},
               {Qt::LeftButton, 271, 230, false},
               {Qt::LeftButton, 230, 253, false},
               {Qt::RightButton, 230, 230, false}};
  for (const auto& c : cases) {
    // Cleared by hand because no release follows the presses; otherwise the first case would leave
    // its drag running into the next.
    frm.box.movingBox = false;
    frm.imgPreMouseDown(c.button, c.x, c.y);
    EXPECT_EQ(frm.box.movingBox, c.drags) << c.x << "," << c.y;
  }
}

TEST_F(CropDialogTest, WithoutASourceNothingIsPrepared) {
  frm.box.boxX = 5;
  frm.PrepareCropBox();
  EXPECT_TRUE(frm.shownPicture().empty());
  EXPECT_FALSE(frm.box.boxDrawn);
  // No offset was added to the box, so none may be taken off here: 5 has to stay 5.
  frm.done(QDialog::Rejected);
  EXPECT_EQ(frm.box.boxX, 5);
}

TEST_F(CropDialogTest, UnknownExtensionsShowNoPictureButStillHandBackTheBox) {
  // The contents begin with a GIF signature, yet no picture is expected under this extension.
  test::WriteTextFile(dir.file("a.pcx"), "GIF89a");
  frm.box.boxX = 3;
  frm.box.boxY = 4;
  frm.box.boxWidth = frm.box.boxHeight = 10;
  frm.sourcePath = dir.file("a.pcx");
  frm.PrepareCropBox();
  EXPECT_TRUE(frm.shownPicture().empty());
  EXPECT_EQ(frm.edtFilename->text(), "a.pcx");
  frm.done(QDialog::Accepted);
  EXPECT_EQ(frm.box.boxX, 3);
  EXPECT_EQ(frm.box.boxY, 4);
}

// The dialog's labels are whole in the authored Chinese and in the shipped English catalog; the
// long English instruction wraps inside the top panel instead of being cut off.
TEST(CropDialogLayout, LabelsAreNotCutOff) {
  for (const bool english : {false, true}) {
    test::TempDir program;
    if (english) {
      // UseLanguage is given the temporary folder, so the catalogs have to lie below it before the
      // call.
      std::filesystem::copy(std::filesystem::path(TESSALY_BINARY_DIR) / "locale",
                            std::filesystem::path(program.path()) / "locale",
                            std::filesystem::copy_options::recursive);
      UseLanguage(program.path(), "en_us");
    }
    TfrmPre frm;
    TranslateWidgetTree(frm);
    frm.lblPos->setText("-9999 X -9999");  // a box dragged far off a large picture
    frm.show();
    QApplication::processEvents();
    for (QLabel* label : {frm.lblPos, frm.lblSaveName}) {
      EXPECT_GE(label->width(), label->sizeHint().width())
          << label->objectName().toStdString() << " " << label->text().toStdString();
      EXPECT_LE(label->geometry().right(), label->parentWidget()->width());
    }
    // The instruction is read whole: on one line, or wrapped onto two within the top panel.
    QLabel* hint = frm.lblHint;
    const int needed = hint->wordWrap() ? hint->heightForWidth(hint->width())
                                        : hint->sizeHint().height();
    EXPECT_LE(hint->y() + needed, frm.pnlHint->height()) << hint->text().toStdString();
    EXPECT_LE(hint->geometry().right(), frm.pnlHint->width());
    if (!hint->wordWrap()) {
      EXPECT_GE(hint->width(), hint->sizeHint().width());
    }
    EXPECT_GE(hint->font().pixelSize(), 9);
    // The file-name edit keeps clear of its caption.
    EXPECT_GT(frm.edtFilename->x(), frm.lblSaveName->geometry().right());
    // Proves that the catalog took effect; without this the English pass could measure Chinese
    // labels and still succeed.
    EXPECT_EQ(frm.lblHint->text().startsWith("Move"), english);
    // Undoes the language choice, which would otherwise carry over into later tests.
    UseLanguage(program.path(), "none");
  }
}

}  // namespace
}  // namespace tessaly
