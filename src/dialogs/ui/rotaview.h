#pragma once
// The rotation chooser: one file's thumbnail beside its five rotate-and-flip results; a double
// click on a result chooses that transform and closes the dialog. Its texts are shown as they
// stand, never translated.
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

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

  // A double click on img2 … img6: rotationIndex becomes 0 … 4 and the dialog closes.
  void img2DblClick();
  void img3DblClick();
  void img4DblClick();
  void img5DblClick();
  void img6DblClick();

  // In: the index current in the run; out: the one chosen, or the one passed in when the dialog
  // was closed any other way.
  int32_t rotationIndex = 0;
  std::string sourcePath;

  QWidget* pnl1 = nullptr;
  QLabel* lbl1 = nullptr;
  QWidget* pnl3 = nullptr;
  QLabel* lbl2 = nullptr;
  QLabel* lbl3 = nullptr;
  QLabel* lbl4 = nullptr;
  ImageView* img1 = nullptr;
  ImageView* img2 = nullptr;
  ImageView* img3 = nullptr;
  QWidget* pnl2 = nullptr;
  QLabel* lbl5 = nullptr;
  QLabel* lbl6 = nullptr;
  QLabel* lbl7 = nullptr;
  ImageView* img4 = nullptr;
  ImageView* img5 = nullptr;
  ImageView* img6 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Chooses transform `index` and closes.
  void choose(int index);
  // img1 … img6 in order.
  std::array<ImageView*, 6> images() const;
};

}  // namespace tessaly
