/*
 * Shows one picture with its crop box, lets the user drag the box and edit an output file name,
 * and accepts on a double click. ShowCropBox resets the drag state and places the box. Mouse
 * signals from imgPre then go to the box, which calls back to draw its outline into shown_, and
 * showPicture hands the result to the view. Both done() and closeEvent close the box, so the
 * caller finds its position in picture pixels again.
 */
#include "dialogs/ui/preview.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <algorithm>
#include <utility>

#include "widgets/image_view.h"
#include "widgets/widget_util.h"
#include "imaging/image_file.h"
#include "platform/outline.h"

namespace tessaly {

namespace {

constexpr int kClientWidth = 624;
// The top panel, the viewing area and the bottom panel fill this height exactly: 31 + 539 + 32 =
// 602.
constexpr int kClientHeight = 602;
constexpr int kTopPanelHeight = 31;
constexpr int kBottomPanelHeight = 32;
constexpr int kFontPixels = 15;
// The instruction's place in the top panel, right of the box position.
constexpr int kInstructionLeft = 136;
// 624 - 144 = 480, so the text ends at 136 + 480 = 616, 8 pixels short of the right edge.
constexpr int kInstructionWidth = kClientWidth - 144;

}  // namespace

TfrmPre::TfrmPre(QWidget* owner) : QDialog(owner) {
  setObjectName("frmPre");
  setWindowTitle(QString::fromUtf8("图片截取预览"));
  // A fixed border with the close box as its only border icon.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  QFont font(QString::fromUtf8("宋体"));
  font.setPixelSize(kFontPixels);
  setFont(font);

  pnlHint = new QWidget(this);
  pnlHint->setObjectName("pnlHint");
  pnlHint->setGeometry(0, 0, kClientWidth, kTopPanelHeight);
  lblPos = new QLabel(pnlHint);
  lblPos->setObjectName("lblPos");
  lblPos->setGeometry(8, 8, 120, 16);
  lblHint = new QLabel(QString::fromUtf8("用鼠标移动截取选择框，双击确定截取位置与大小"), pnlHint);
  lblHint->setObjectName("lblHint");
  lblHint->setGeometry(kInstructionLeft, 8, kInstructionWidth, 16);

  scrlbxPicture = new QScrollArea(this);
  scrlbxPicture->setObjectName("scrlbxPicture");
  scrlbxPicture->setFrameShape(QFrame::NoFrame);
  scrlbxPicture->setGeometry(0, kTopPanelHeight, kCropViewWidth, kCropViewHeight);
  imgPre = new ImageView;
  imgPre->setObjectName("imgPre");
  imgPre->resize(kCropViewWidth, kCropViewHeight);
  // Double clicks arrive through eventFilter, unlike the presses, moves and releases, which are
  // connected as signals below.
  imgPre->installEventFilter(this);
  scrlbxPicture->setWidget(imgPre);

  pnlSaveName = new QWidget(this);
  pnlSaveName->setObjectName("pnlSaveName");
  pnlSaveName->setGeometry(0, kClientHeight - kBottomPanelHeight, kClientWidth, kBottomPanelHeight);
  lblSaveName = new QLabel(QString::fromUtf8("保存的文件名称："), pnlSaveName);
  lblSaveName->setObjectName("lblSaveName");
  lblSaveName->setGeometry(8, 8, 130, 16);
  edtFilename = new QLineEdit(pnlSaveName);
  edtFilename->setObjectName("edtFilename");
  edtFilename->setGeometry(140, 5, 300, 22);

  connect(imgPre, &ImageView::mouseDown, this,
          [this](Qt::MouseButton b, int x, int y) { imgPreMouseDown(b, x, y); });
  connect(imgPre, &ImageView::mouseMove, this,
          [this](Qt::MouseButtons, int x, int y) { imgPreMouseMove(x, y); });
  connect(imgPre, &ImageView::mouseUp, this, [this](Qt::MouseButton, int, int) { imgPreMouseUp(); });
}

// The outline goes into the pixels of shown_ itself, so a showPicture call has to follow to bring
// the change to the view.
void TfrmPre::drawOutline(int x1, int y1, int x2, int y2) { DrawOutlineRect(shown_, x1, y1, x2, y2); }

void TfrmPre::showPicture() {
  imgPre->setPicture(shown_);
  // The origin uses the offsets that Place computed, so Place has to run first.
  imgPre->setOrigin(box.pictureOffsetX, box.pictureOffsetY);
}

void TfrmPre::PrepareCropBox() {
  if (sourcePath.empty()) return;
  ShowCropBox(LoadShownPicture(sourcePath, displayScale, output));
}

void TfrmPre::ShowCropBox(Bitmap shown) {
  // With boxDrawn off, Place takes boxX and boxY as picture pixels and adds the offsets; a box
  // still in control coordinates would get them twice.
  box.boxDrawn = false;
  box.movingBox = false;
  edtFilename->setText(
      QString::fromStdString(offeredName.empty() ? OutputFileName(sourcePath, output) : offeredName));
  shown_ = std::move(shown);
  // The image control fills the viewing area and grows with a larger picture (scroll ranges).
  imgPre->resize(std::max(kCropViewWidth, shown_.width()), std::max(kCropViewHeight, shown_.height()));
  box.Place(shown_.width(), shown_.height(), kCropViewWidth, kCropViewHeight,
            [this](int a, int b, int c, int d) { drawOutline(a, b, c, d); });
  showPicture();
}

void TfrmPre::imgPreMouseDown(Qt::MouseButton button, int x, int y) {
  box.Press(button == Qt::LeftButton, x, y);
}

void TfrmPre::imgPreMouseMove(int x, int y) {
  lblPos->setText(QString::fromStdString(box.PositionText()));
  // Moving without a drag updates only the position text and leaves the picture alone.
  if (!box.movingBox) return;
  box.Move(x, y, [this](int a, int b, int c, int d) { drawOutline(a, b, c, d); });
  showPicture();
}

void TfrmPre::imgPreMouseUp() { box.Release(); }

void TfrmPre::imgPreDblClick() { done(QDialog::Accepted); }

void TfrmPre::done(int result) {
  // The box is closed before QDialog::done, because that ends exec() and emits the result signals,
  // whose receivers may read the position.
  box.Close();
  QDialog::done(result);
}

void TfrmPre::fitInstruction() {
  QFont font = this->font();
  // Each size is tried on one line and then wrapped within the panel's 31 pixels before a smaller
  // one is tried, so wrapped text at 15 pixels wins over a single line at 14. If nothing fits, the
  // text stays wrapped at 9 pixels.
  for (int pixels = kFontPixels; pixels >= 9; --pixels) {
    font.setPixelSize(pixels);
    lblHint->setFont(font);
    if (QFontMetrics(font).horizontalAdvance(lblHint->text()) <= kInstructionWidth) {
      lblHint->setWordWrap(false);
      lblHint->setGeometry(kInstructionLeft, 8, kInstructionWidth, 16);
      return;
    }
    lblHint->setWordWrap(true);
    if (lblHint->heightForWidth(kInstructionWidth) <= kTopPanelHeight) break;
  }
  lblHint->setGeometry(kInstructionLeft, 0, kInstructionWidth, kTopPanelHeight);
}

void TfrmPre::showEvent(QShowEvent* event) {
  fitInstruction();
  CentreOnOwner(*this);
  QDialog::showEvent(event);
}

void TfrmPre::closeEvent(QCloseEvent* event) {
  // A close of a dialog that is not on screen does not pass through done().
  box.Close();
  QDialog::closeEvent(event);
}

bool TfrmPre::eventFilter(QObject* watched, QEvent* event) {
  // The button is not looked at, so a double click with any button accepts the dialog. Returning
  // true keeps the event from reaching imgPre.
  if (watched == imgPre && event->type() == QEvent::MouseButtonDblClick) {
    imgPreDblClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tessaly
