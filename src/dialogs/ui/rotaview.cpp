/*
 * Builds a fixed-size dialog with six pictures in two rows and reports which of the five
 * transformed ones was double-clicked. BuildThumbnails makes the pictures from the file and passes
 * them to ShowThumbnails, which also takes ready-made ones. The event filter set on the images
 * routes a double click to choose(), which stores the index and accepts the dialog. The order in
 * images() ties each control to its transform.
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
  QFont font(U("宋体"));
  font.setPixelSize(16);
  // Must come before the labels are made: PlaceLabel sizes each one once, by the font it has at
  // that moment.
  setFont(font);

  pnlHint = Named(new QWidget(this), "pnlHint");
  pnlHint->setGeometry(0, 0, kClientWidth, kTopPanelHeight);
  lblHint = PlaceLabel("用鼠标双击确定旋转方式", pnlHint, "lblHint", 224, 11);

  // The middle panel fills what the top and bottom panels leave.
  pnlTurnRow = Named(new QWidget(this), "pnlTurnRow");
  // 442 - 42 - 200 leaves 200 pixels, so this row is as high as the bottom one and ends at y =
  // 242, where that one starts.
  pnlTurnRow->setGeometry(0, kTopPanelHeight, kClientWidth, kClientHeight - kTopPanelHeight - kPanelHeight);
  lblOriginal = PlaceLabel("原图", pnlTurnRow, "lblOriginal", 76, 4);
  lblLeft90 = PlaceLabel("左转90度", pnlTurnRow, "lblLeft90", 260, 4);
  lblRight90 = PlaceLabel("右转90度", pnlTurnRow, "lblRight90", 452, 4);
  imgOriginal = MakeImage(pnlTurnRow, "imgOriginal", 0, 24);
  imgLeft90 = MakeImage(pnlTurnRow, "imgLeft90", 210, 24);
  imgRight90 = MakeImage(pnlTurnRow, "imgRight90", 420, 24);

  pnlMirrorRow = Named(new QWidget(this), "pnlMirrorRow");
  pnlMirrorRow->setGeometry(0, kClientHeight - kPanelHeight, kClientWidth, kPanelHeight);
  lblHalfTurn = PlaceLabel("旋转180度", pnlMirrorRow, "lblHalfTurn", 60, 4);
  lblFlipHorizontal = PlaceLabel("水平翻转", pnlMirrorRow, "lblFlipHorizontal", 260, 4);
  lblFlipVertical = PlaceLabel("垂直翻转", pnlMirrorRow, "lblFlipVertical", 452, 4);
  imgHalfTurn = MakeImage(pnlMirrorRow, "imgHalfTurn", 0, 23);
  imgFlipHorizontal = MakeImage(pnlMirrorRow, "imgFlipHorizontal", 210, 23);
  imgFlipVertical = MakeImage(pnlMirrorRow, "imgFlipVertical", 420, 23);

  // Comes last because images() reads the six pointers, which are null until the lines above have
  // set them.
  for (ImageView* image : images()) image->installEventFilter(this);
}

// Entry 0 is the original, so transform k stands at k + 1: transform 2, the half turn, is entry 3.
std::array<ImageView*, 6> TfrmRotaView::images() const {
  return {imgOriginal, imgLeft90, imgRight90, imgHalfTurn, imgFlipHorizontal, imgFlipVertical};
}

// All thumbnails are made before the first image is set, so an exception leaves the pictures shown
// so far unchanged.
void TfrmRotaView::BuildThumbnails() {
  if (sourcePath.empty()) return;
  ShowThumbnails(BuildRotaThumbnails(sourcePath, output));
}

void TfrmRotaView::ShowThumbnails(const RotaThumbnails& thumbnails) {
  imgOriginal->setPicture(thumbnails.original);
  for (int k = 0; k < kTransformCount; ++k) {
    images()[size_t(k) + 1]->setPicture(thumbnails.transformed[size_t(k)]);
  }
}

// The index is stored before accept() so that it is already in place when the caller learns that
// the dialog closed.
void TfrmRotaView::choose(int index) {
  rotationIndex = index;
  accept();
}

void TfrmRotaView::imgLeft90DblClick() { choose(kTurnLeft); }
void TfrmRotaView::imgRight90DblClick() { choose(kTurnRight); }
void TfrmRotaView::imgHalfTurnDblClick() { choose(kTurnHalf); }
void TfrmRotaView::imgFlipHorizontalDblClick() { choose(kFlipHorizontal); }
void TfrmRotaView::imgFlipVerticalDblClick() { choose(kFlipVertical); }

// Returning true keeps a handled double click from reaching the image; other events, and a double
// click on the original, go on to QDialog.
bool TfrmRotaView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    // imgOriginal shows the original and takes no double click.
    if (watched == imgLeft90) { imgLeft90DblClick(); return true; }
    if (watched == imgRight90) { imgRight90DblClick(); return true; }
    if (watched == imgHalfTurn) { imgHalfTurnDblClick(); return true; }
    if (watched == imgFlipHorizontal) { imgFlipHorizontalDblClick(); return true; }
    if (watched == imgFlipVertical) { imgFlipVerticalDblClick(); return true; }
  }
  return QDialog::eventFilter(watched, event);
}

// Centring happens at each show, not once in the constructor, so the dialog follows an owner that
// has moved since.
void TfrmRotaView::showEvent(QShowEvent* event) {
  CentreOnOwner(*this);
  QDialog::showEvent(event);
}

}  // namespace tessaly
