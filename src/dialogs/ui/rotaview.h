#pragma once
// The rotation chooser: one file's thumbnail beside its five rotate-and-flip results; a double
// click on a result chooses that transform and closes the dialog. Its texts are shown as they
// stand, never translated.
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "dialogs/rotaview.h"
#include "imaging/photo_data.h"

class QLabel;

namespace tessaly {

class ImageView;

class TfrmRotaView : public QDialog {
  Q_OBJECT
 public:
  // The dialog owned by `owner` (the main window), centred on it; nothing is shown until
  // BuildThumbnails.
  explicit TfrmRotaView(QWidget* owner = nullptr);

  // Reads sourcePath and fills the six images (nothing happens for an empty path). Throws
  // ImageReadError / FileError when the file cannot be read.
  void BuildThumbnails();
  // Fills the six images from `thumbnails` (made from a picture another process decoded): nothing
  // is read here.
  void ShowThumbnails(const RotaThumbnails& thumbnails);

  // A double click on imgLeft90 … imgFlipVertical: rotationIndex becomes 0 … 4 and the dialog closes.
  void imgLeft90DblClick();
  void imgRight90DblClick();
  void imgHalfTurnDblClick();
  void imgFlipHorizontalDblClick();
  void imgFlipVerticalDblClick();

  // In: the index current in the run; out: the one chosen, or the one passed in when the dialog
  // was closed any other way.
  int32_t rotationIndex = 0;
  std::string sourcePath;
  OutputOptions output;  // how the picture loads

  QWidget* pnlHint = nullptr;
  QLabel* lblHint = nullptr;
  QWidget* pnlTurnRow = nullptr;
  QLabel* lblOriginal = nullptr;
  QLabel* lblLeft90 = nullptr;
  QLabel* lblRight90 = nullptr;
  ImageView* imgOriginal = nullptr;
  ImageView* imgLeft90 = nullptr;
  ImageView* imgRight90 = nullptr;
  QWidget* pnlMirrorRow = nullptr;
  QLabel* lblHalfTurn = nullptr;
  QLabel* lblFlipHorizontal = nullptr;
  QLabel* lblFlipVertical = nullptr;
  ImageView* imgHalfTurn = nullptr;
  ImageView* imgFlipHorizontal = nullptr;
  ImageView* imgFlipVertical = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Chooses transform `index` and closes.
  void choose(int index);
  // imgOriginal … imgFlipVertical in order.
  std::array<ImageView*, 6> images() const;
};

}  // namespace tessaly
