#pragma once
// The crop confirmation dialog: one file's picture at the display scale with the crop rectangle
// as a box the user drags into place, and the name the cut is saved under. However it is closed,
// it hands back the box position in picture pixels at the display scale and the edited name.
#include <QDialog>
#include <string>

#include "dialogs/preview.h"
#include "platform/bitmap.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace tessaly {

class ImageView;

class TfrmPre : public QDialog {
  Q_OBJECT
 public:
  // The dialog owned by `owner` (the main window); nothing is loaded until PrepareCropBox.
  explicit TfrmPre(QWidget* owner = nullptr);

  // Loads sourcePath at displayScale, shows it centred in the viewing area and draws the box
  // given by box.boxX, boxY, boxWidth, boxHeight (picture pixels). Does nothing when sourcePath is
  // empty. Throws ImageReadError / FileError when the file cannot be read.
  void PrepareCropBox();
  // The same with `shown`, sourcePath's picture at displayScale as another process decoded it:
  // nothing is read here.
  void ShowCropBox(Bitmap shown);

  // Mouse handlers of imgPre, in image-control coordinates.
  void imgPreMouseDown(Qt::MouseButton button, int x, int y);
  void imgPreMouseMove(int x, int y);
  void imgPreMouseUp();
  // A double click on the picture confirms and closes the dialog.
  void imgPreDblClick();

  // The shown picture with the box drawn into it.
  const Bitmap& shownPicture() const { return shown_; }

  // Fields set by the caller before PrepareCropBox and read after the dialog closed.
  CropBox box;
  float displayScale = 0.5f;
  std::string sourcePath;
  OutputOptions output;  // how the picture loads and the output is named
  // The name edtFilename starts with; empty: the output name of sourcePath.
  std::string offeredName;

  QWidget* pnlHint = nullptr;
  QLabel* lblPos = nullptr;
  QLabel* lblHint = nullptr;
  QScrollArea* scrlbxPicture = nullptr;
  ImageView* imgPre = nullptr;
  QWidget* pnlSaveName = nullptr;
  QLabel* lblSaveName = nullptr;
  QLineEdit* edtFilename = nullptr;

  // Every way of closing (double click, close box, window menu, reject) comes through here.
  void done(int result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Fits the instruction into the top panel in the language it is shown in.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // An instruction too long for one line of the top panel (a translation) wraps onto two lines
  // in a smaller type, so it is read whole instead of cut off.
  void fitInstruction();
  // Draws (or erases) an outline into the shown picture.
  void drawOutline(int x1, int y1, int x2, int y2);
  // Hands the shown picture to imgPre.
  void showPicture();

  Bitmap shown_;
};

}  // namespace tessaly
