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

// Checks the rotation chooser without the main window: its fixed layout, the pictures that
// BuildThumbnails puts into the six images, and what each way of closing leaves in rotationIndex.
// A caller sets sourcePath and rotationIndex, calls BuildThumbnails, shows the dialog and then
// reads rotationIndex, which holds the chosen transform or the value passed in. The images run one
// ahead of the results: img1 is the original, and img2 to img6 stand for transforms 0 to 4.
// Double-clicks are delivered directly, so their effect can be checked at once.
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
  // The three panels are stacked without gaps and fill the height: 42 + 200 + 200 = 442.
  EXPECT_EQ(dialog.pnl1->geometry(), QRect(0, 0, 624, 42));
  EXPECT_EQ(dialog.pnl3->geometry(), QRect(0, 42, 624, 200));
  EXPECT_EQ(dialog.pnl2->geometry(), QRect(0, 242, 624, 200));
  // Positions are relative to the parent panel, so the parent is checked too: the same {260, 4}
  // occurs in both pnl3 and pnl2.
  const struct {
    QLabel* label;
    QWidget* panel;
    const char* text;
    QPoint at;
  } labels[] = {
      {dialog.lbl1, dialog.pnl1, "用鼠标双击确定旋转方式", {224, 11}},
      {dialog.lbl2, dialog.pnl3, "原图", {76, 4}},
      {dialog.lbl3, dialog.pnl3, "左转90度", {260, 4}},
      {dialog.lbl4, dialog.pnl3, "右转90度", {452, 4}},
      {dialog.lbl5, dialog.pnl2, "旋转180度", {60, 4}},
      {dialog.lbl6, dialog.pnl2, "水平翻转", {260, 4}},
      {dialog.lbl7, dialog.pnl2, "垂直翻转", {452, 4}},
  };
  for (const auto& l : labels) {
    EXPECT_EQ(l.label->text(), QString::fromUtf8(l.text));
    EXPECT_EQ(l.label->parentWidget(), l.panel) << l.text;
    EXPECT_EQ(l.label->pos(), l.at) << l.text;
  }
  // Columns start 210 apart and the boxes are 203 wide, which leaves a gap of 7; the last box ends
  // at 623 of 624.
  const struct {
    ImageView* image;
    QWidget* panel;
    QPoint at;
  } images[] = {
      {dialog.img1, dialog.pnl3, {0, 24}},  {dialog.img2, dialog.pnl3, {210, 24}},
      {dialog.img3, dialog.pnl3, {420, 24}}, {dialog.img4, dialog.pnl2, {0, 23}},
      {dialog.img5, dialog.pnl2, {210, 23}}, {dialog.img6, dialog.pnl2, {420, 23}},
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
  // Declared after dialog because it copies the dialog's pointers. Index 0 is the original, index
  // i the transform i - 1.
  std::array<ImageView*, 6> images{dialog.img1, dialog.img2, dialog.img3,
                                   dialog.img4, dialog.img5, dialog.img6};

  // BuildThumbnails takes its picture from sourcePath, so the path must be set first. PNG keeps
  // the pixels exactly, which lets a test compare them with the pattern in memory.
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
    EXPECT_EQ(images[i]->size(), QSize(203, 177));
    const Bitmap expected = i == 0 ? thumb : TransformPicture(thumb, int(i) - 1);
    // The point (3, 25) lies inside both 203 × 177 and 177 × 203. It is off the mirror axes, so
    // the transforms fetch it from different places: (177, 3) for the left turn and (199, 25) for
    // the horizontal flip.
    const Color c = PixelColor(expected, 3, 25);
    EXPECT_EQ(shown.pixelColor(3, 25), QColor(RedOf(c), GreenOf(c), BlueOf(c))) << i;
  }
}

// An empty sourcePath is accepted: nothing is loaded and the images stay null.
TEST_F(RotaViewFile, NoPathLeavesTheImagesEmpty) {
  dialog.BuildThumbnails();
  for (ImageView* image : images) EXPECT_TRUE(image->shownImage().isNull());
}

// Small pictures are not enlarged to fill the box, and a quarter turn only swaps 9 × 4 to 4 × 9.
TEST_F(RotaViewFile, ATinyPictureIsShownAtItsOwnSize) {
  Load(9, 4);
  EXPECT_EQ(dialog.img1->shownImage().size(), QSize(9, 4));
  EXPECT_EQ(dialog.img3->shownImage().size(), QSize(4, 9));
}

TEST(RotaViewChoice, DoubleClicksOnTheResultsChooseTheirTransform) {
  for (int k = 0; k < kTransformCount; ++k) {
    TfrmRotaView dialog;
    // Starts at -1 so that choosing transform 0 is a visible change too.
    dialog.rotationIndex = -1;
    // Shown first, because the check that the dialog is hidden afterwards would otherwise hold
    // without any double-click.
    dialog.show();
    ImageView* results[] = {dialog.img2, dialog.img3, dialog.img4, dialog.img5, dialog.img6};
    DoubleClick(results[k]);
    EXPECT_EQ(dialog.rotationIndex, k);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST(RotaViewChoice, TheOriginalAndTheCloseBoxKeepTheIndexPassedIn) {
  // Covers both things a caller can pass: -1 for no selection, and a real transform.
  for (int passed : {-1, 3}) {
    TfrmRotaView dialog;
    dialog.rotationIndex = passed;
    dialog.show();
    // The original is not a choice, so this double-click neither closes the dialog nor touches the
    // index.
    DoubleClick(dialog.img1);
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
