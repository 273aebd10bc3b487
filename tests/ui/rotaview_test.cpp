// The rotation chooser: its layout, the six images, and which ways of closing choose what.
#include "dialogs/ui/rotaview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <array>
#include <string>

#include "widgets/image_view.h"
#include "dialogs/rotaview.h"
#include "imaging/image_file.h"
#include "operations/rotate.h"
#include "support/support.h"

namespace tessaly {
namespace {

// sendEvent delivers the event before it returns, so what a handler did, such as closing the
// dialog, can be checked right after the call. The point (5, 5) lies inside the 203 × 177 image
// boxes, and the event carries it both in the widget's own coordinates and in the screen's.
void DoubleClick(QWidget* widget) {
  const QPointF at(5, 5);
  QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

TEST(RotaView, IsLaidOutAsDesigned) {
  TfrmRotaView dialog;
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("图片旋转预览"));
  EXPECT_EQ(dialog.size(), QSize(624, 442));
  EXPECT_EQ(dialog.font().pixelSize(), 16);
  EXPECT_EQ(dialog.rotationIndex, 0);
  EXPECT_TRUE(dialog.sourcePath.empty());
  EXPECT_EQ(dialog.pnlHint->geometry(), QRect(0, 0, 624, 42));
  EXPECT_EQ(dialog.pnlTurnRow->geometry(), QRect(0, 42, 624, 200));
  EXPECT_EQ(dialog.pnlMirrorRow->geometry(), QRect(0, 242, 624, 200));
  // Positions are relative to the parent panel, so each row names its panel too: lblHalfTurn at
  // (60, 4) in the mirror row sits at y = 242 + 4 = 246 in the dialog.
  const struct {
    QLabel* label;
    QWidget* panel;
    const char* text;
    QPoint at;
  } labels[] = {
      {dialog.lblHint, dialog.pnlHint, "用鼠标双击确定旋转方式", {224, 11}},
      {dialog.lblOriginal, dialog.pnlTurnRow, "原图", {76, 4}},
      {dialog.lblLeft90, dialog.pnlTurnRow, "左转90度", {260, 4}},
      {dialog.lblRight90, dialog.pnlTurnRow, "右转90度", {452, 4}},
      {dialog.lblHalfTurn, dialog.pnlMirrorRow, "旋转180度", {60, 4}},
      {dialog.lblFlipHorizontal, dialog.pnlMirrorRow, "水平翻转", {260, 4}},
      {dialog.lblFlipVertical, dialog.pnlMirrorRow, "垂直翻转", {452, 4}},
  };
  for (const auto& l : labels) {
    EXPECT_EQ(l.label->text(), QString::fromUtf8(l.text));
    EXPECT_EQ(l.label->parentWidget(), l.panel) << l.text;
    EXPECT_EQ(l.label->pos(), l.at) << l.text;
  }
  // Three boxes 203 wide start at 0, 210 and 420, which leaves 7 pixels between neighbours and
  // ends the row at 623 of the panel's 624.
  const struct {
    ImageView* image;
    QWidget* panel;
    QPoint at;
  } images[] = {
      {dialog.imgOriginal, dialog.pnlTurnRow, {0, 24}},  {dialog.imgLeft90, dialog.pnlTurnRow, {210, 24}},
      {dialog.imgRight90, dialog.pnlTurnRow, {420, 24}}, {dialog.imgHalfTurn, dialog.pnlMirrorRow, {0, 23}},
      {dialog.imgFlipHorizontal, dialog.pnlMirrorRow, {210, 23}}, {dialog.imgFlipVertical, dialog.pnlMirrorRow, {420, 23}},
  };
  for (const auto& i : images) {
    EXPECT_EQ(i.image->parentWidget(), i.panel);
    EXPECT_EQ(i.image->geometry(), QRect(i.at, QSize(203, 177))) << i.image->objectName().toStdString();
  }
}

class RotaViewFile : public testing::Test {
 protected:
  test::TempDir dir;
  TfrmRotaView dialog;
  // Initialised from the dialog's members, so it must stay declared after the dialog. Index 0 is
  // the original and index i shows transform i - 1; the tests below rely on that order.
  std::array<ImageView*, 6> images{dialog.imgOriginal, dialog.imgLeft90, dialog.imgRight90,
                                   dialog.imgHalfTurn, dialog.imgFlipHorizontal, dialog.imgFlipVertical};

  // The file must exist and sourcePath must be set before BuildThumbnails is called, as it takes
  // no argument and finds the picture through that field.
  void Load(int width, int height) {
    const std::string path = dir.file("p.png");
    SaveBitmapByExt(test::MakePattern(width, height), ".png", path);
    dialog.sourcePath = path;
    dialog.BuildThumbnails();
  }
};

// A 203 × 177 picture is its own thumbnail; the quarter turns are 177 × 203 and cut off below
// their box, never scaled into it.
TEST_F(RotaViewFile, ShowsTheThumbnailAndItsFiveTransforms) {
  Load(203, 177);
  const Bitmap thumb = MakeThumbnail(test::MakePattern(203, 177));
  const QSize sizes[] = {{203, 177}, {177, 203}, {177, 203}, {203, 177}, {203, 177}, {203, 177}};
  for (size_t i = 0; i < images.size(); ++i) {
    const QImage& shown = images[i]->shownImage();
    EXPECT_EQ(shown.size(), sizes[i]) << i;
    // The widget keeps its box even where the image in it is 177 × 203, 26 pixels taller.
    EXPECT_EQ(images[i]->size(), QSize(203, 177));
    // Transforms are numbered from 0 without the original: i = 3, the half turn, is compared with
    // transform 2. The pixel (3, 25) read below exists in both 203 × 177 and 177 × 203.
    const Bitmap expected = i == 0 ? thumb : TransformPicture(thumb, int(i) - 1);
    const Color c = PixelColor(expected, 3, 25);
    EXPECT_EQ(shown.pixelColor(3, 25), QColor(RedOf(c), GreenOf(c), BlueOf(c))) << i;
  }
}

TEST_F(RotaViewFile, NoPathLeavesTheImagesEmpty) {
  dialog.BuildThumbnails();
  for (ImageView* image : images) EXPECT_TRUE(image->shownImage().isNull());
}

TEST_F(RotaViewFile, ATinyPictureIsShownAtItsOwnSize) {
  Load(9, 4);
  EXPECT_EQ(dialog.imgOriginal->shownImage().size(), QSize(9, 4));
  EXPECT_EQ(dialog.imgRight90->shownImage().size(), QSize(4, 9));
}

TEST(RotaViewChoice, DoubleClicksOnTheResultsChooseTheirTransform) {
  for (int k = 0; k < kTransformCount; ++k) {
    TfrmRotaView dialog;
    // A new dialog starts at 0, which is also the first transform. Starting from -1 shows for k =
    // 0 too that the click set the index.
    dialog.rotationIndex = -1;
    dialog.show();
    // Listed by transform number, because k serves as both the position here and the index
    // expected below.
    ImageView* results[] = {dialog.imgLeft90, dialog.imgRight90, dialog.imgHalfTurn, dialog.imgFlipHorizontal, dialog.imgFlipVertical};
    DoubleClick(results[k]);
    EXPECT_EQ(dialog.rotationIndex, k);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST(RotaViewChoice, TheOriginalAndTheCloseBoxKeepTheIndexPassedIn) {
  // -1 stands for no transform and 3 is the horizontal flip, so both an index outside the choices
  // and a real one must survive.
  for (int passed : {-1, 3}) {
    TfrmRotaView dialog;
    dialog.rotationIndex = passed;
    dialog.show();
    DoubleClick(dialog.imgOriginal);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.rotationIndex, passed);
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.rotationIndex, passed);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
}

}  // namespace
}  // namespace tessaly
