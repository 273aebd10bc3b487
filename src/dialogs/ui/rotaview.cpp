/*
 * Builds a fixed-size dialog showing a picture beside five turned or flipped versions, and closes
 * with the version that is double-clicked. The constructor lays out the controls and makes the
 * dialog the event filter of the six images; BuildThumbnails fills them later from sourcePath,
 * which the caller sets first. A double click reaches eventFilter, passes through that image's
 * handler to choose, and ends with rotationIndex stored and the dialog accepted.
 */
#include "dialogs/ui/rotaview.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QShowEvent>

#include "widgets/image_view.h"
#include "widgets/widget_util.h"
#include "dialogs/rotaview.h"

namespace tessaly {

namespace {

constexpr int kClientWidth = 624;
constexpr int kClientHeight = 442;
constexpr int kTopPanelHeight = 42;
constexpr int kPanelHeight = 200;

// A label with the authored caption `text` at (x, y), as wide as its text.
QLabel* PlaceLabel(const char* text, QWidget* parent, const char* name, int x, int y) {
  QLabel* label = MakeLabel(parent, name, text);
  label->move(x, y);
  label->adjustSize();
  return label;
}

ImageView* MakeImage(QWidget* parent, const char* name, int x, int y) {
  auto* image = Named(new ImageView(parent), name);
  // A fixed box: a larger thumbnail is cut off at its right and bottom, never scaled.
  image->setGeometry(x, y, kRotaImageWidth, kRotaImageHeight);
  return image;
}

}  // namespace

TfrmRotaView::TfrmRotaView(QWidget* owner) : QDialog(owner) {
  setObjectName("frmRotaView");
  setWindowTitle(U("图片旋转预览"));
  // A fixed border with the close box as its only border icon.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  // Set before the labels are made: they inherit the dialog's font, and PlaceLabel measures each
  // caption once, in the font then in force.
  QFont font(U("宋体"));
  font.setPixelSize(16);
  setFont(font);

  pnl1 = Named(new QWidget(this), "pnl1");
  pnl1->setGeometry(0, 0, kClientWidth, kTopPanelHeight);
  lbl1 = PlaceLabel("用鼠标双击确定旋转方式", pnl1, "lbl1", 224, 11);

  // The middle panel fills what the top and bottom panels leave.
  pnl3 = Named(new QWidget(this), "pnl3");
  // The height works out as 442 - 42 - 200 = 200, so the panel covers y 42 to 242, where pnl2
  // begins.
  pnl3->setGeometry(0, kTopPanelHeight, kClientWidth, kClientHeight - kTopPanelHeight - kPanelHeight);
  lbl2 = PlaceLabel("原图", pnl3, "lbl2", 76, 4);
  lbl3 = PlaceLabel("左转90度", pnl3, "lbl3", 260, 4);
  lbl4 = PlaceLabel("右转90度", pnl3, "lbl4", 452, 4);
  img1 = MakeImage(pnl3, "img1", 0, 24);
  img2 = MakeImage(pnl3, "img2", 210, 24);
  img3 = MakeImage(pnl3, "img3", 420, 24);

  pnl2 = Named(new QWidget(this), "pnl2");
  pnl2->setGeometry(0, kClientHeight - kPanelHeight, kClientWidth, kPanelHeight);
  lbl5 = PlaceLabel("旋转180度", pnl2, "lbl5", 60, 4);
  lbl6 = PlaceLabel("水平翻转", pnl2, "lbl6", 260, 4);
  lbl7 = PlaceLabel("垂直翻转", pnl2, "lbl7", 452, 4);
  img4 = MakeImage(pnl2, "img4", 0, 23);
  img5 = MakeImage(pnl2, "img5", 210, 23);
  img6 = MakeImage(pnl2, "img6", 420, 23);

  // Has to follow the creation of all six controls, because images() copies the pointers as they
  // are now.
  for (ImageView* image : images()) image->installEventFilter(this);
}

std::array<ImageView*, 6> TfrmRotaView::images() const {
  return {img1, img2, img3, img4, img5, img6};
}

void TfrmRotaView::BuildThumbnails() {
  if (sourcePath.empty()) return;
  const RotaThumbnails thumbnails = BuildRotaThumbnails(sourcePath);
  img1->setPicture(thumbnails.original);
  // Element 0 of images() is the original, hence the offset of one: transform 0 lands in img2 and
  // transform 4 in img6.
  for (int k = 0; k < kTransformCount; ++k) {
    images()[size_t(k) + 1]->setPicture(thumbnails.transformed[size_t(k)]);
  }
}

void TfrmRotaView::choose(int index) {
  rotationIndex = index;
  accept();
}

// Each constant must equal the index of the thumbnail that BuildThumbnails put into that image;
// otherwise the user gets a different transform from the one shown.
void TfrmRotaView::img2DblClick() { choose(kTurnLeft); }
void TfrmRotaView::img3DblClick() { choose(kTurnRight); }
void TfrmRotaView::img4DblClick() { choose(kTurnHalf); }
void TfrmRotaView::img5DblClick() { choose(kFlipHorizontal); }
void TfrmRotaView::img6DblClick() { choose(kFlipVertical); }

bool TfrmRotaView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    // img1 shows the original and takes no double click.
    if (watched == img2) { img2DblClick(); return true; }
    if (watched == img3) { img3DblClick(); return true; }
    if (watched == img4) { img4DblClick(); return true; }
    if (watched == img5) { img5DblClick(); return true; }
    if (watched == img6) { img6DblClick(); return true; }
  }
  // A double click on img1 also ends up here and leaves the dialog open.
  return QDialog::eventFilter(watched, event);
}

void TfrmRotaView::showEvent(QShowEvent* event) {
  CentreOnOwner(*this);
  QDialog::showEvent(event);
}

}  // namespace tessaly
