#pragma once
// The preview pane: the previewed picture's pixel size and file size, the display zoom, the
// pointer's position and the scroll box with the picture. The window's preview code reaches them
// through the accessors; the tabs through TabHost.
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QWidget;

namespace tessaly {

class ImageView;
class UpDown;

class PreviewPane {
 public:
  // Builds the info controls as children of `info` and the scroll box as a child of `parent`;
  // the window lays them out.
  PreviewPane(QWidget* info, QWidget* parent);

  QLabel* lblPictureSize() const { return lblPictureSize_; }
  QLineEdit* edtSize() const { return edtSize_; }
  QLabel* lblOriginalFileSize() const { return lblOriginalFileSize_; }
  QLineEdit* edtFileSize() const { return edtFileSize_; }
  QLabel* lblDispZoom() const { return lblDispZoom_; }
  QLineEdit* edtDispZoom() const { return edtDispZoom_; }
  UpDown* udDispZoom() const { return udDispZoom_; }
  QLabel* lblPos() const { return lblPos_; }
  QScrollArea* scrlbxPreview() const { return scrlbxPreview_; }
  ImageView* imgPre() const { return imgPre_; }
  // The result preview's toggle and what it tells of the result.
  QCheckBox* chkResult() const { return chkResult_; }
  QLabel* lblResult() const { return lblResult_; }

 private:
  QLabel* lblPictureSize_ = nullptr;
  QLineEdit* edtSize_ = nullptr;
  QLabel* lblOriginalFileSize_ = nullptr;
  QLineEdit* edtFileSize_ = nullptr;
  QLabel* lblDispZoom_ = nullptr;
  QLineEdit* edtDispZoom_ = nullptr;
  UpDown* udDispZoom_ = nullptr;
  QLabel* lblPos_ = nullptr;
  QScrollArea* scrlbxPreview_ = nullptr;
  ImageView* imgPre_ = nullptr;
  QCheckBox* chkResult_ = nullptr;
  QLabel* lblResult_ = nullptr;
};

}  // namespace tessaly
