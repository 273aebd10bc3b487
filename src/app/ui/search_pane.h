#pragma once
// The search fields of the left pane: the folders, the file types, the size and date filters, the
// sub-folder choice and the search and stop buttons, inside the "file search" frame that also
// holds the file list. The window's search handlers read and change them through the accessors.
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tessaly {

class SearchPane {
 public:
  // Builds the frame in `parent` with the fields' rows laid out in frameLayout(); the window adds
  // the button row and the list below them.
  explicit SearchPane(QWidget* parent);

  QGroupBox* grpFileSearch() const { return grpFileSearch_; }
  QVBoxLayout* frameLayout() const { return frameLayout_; }
  QLabel* lblFolder() const { return lblFolder_; }
  QLineEdit* edtFolder() const { return edtFolder_; }
  QToolButton* btnOpen() const { return btnOpen_; }
  QLabel* lblFileType() const { return lblFileType_; }
  QLineEdit* edtFileType() const { return edtFileType_; }
  QToolButton* btnFileType() const { return btnFileType_; }  // the patterns of each picture format
  QGroupBox* grpSearchFilters() const { return grpSearchFilters_; }
  QCheckBox* chkFileSize() const { return chkFileSize_; }
  QLabel* lblSizeFrom() const { return lblSizeFrom_; }
  QLineEdit* edtMin() const { return edtMin_; }
  QLabel* lblSizeTo() const { return lblSizeTo_; }
  QLineEdit* edtMax() const { return edtMax_; }
  QCheckBox* chkFileDate() const { return chkFileDate_; }
  QComboBox* cbbDateType() const { return cbbDateType_; }
  QLabel* lblDateFrom() const { return lblDateFrom_; }
  QDateEdit* dtpMin() const { return dtpMin_; }
  QLabel* lblDateTo() const { return lblDateTo_; }
  QDateEdit* dtpMax() const { return dtpMax_; }
  QCheckBox* chkSub() const { return chkSub_; }
  QPushButton* btnSearch() const { return btnSearch_; }
  QPushButton* btnStopSearch() const { return btnStopSearch_; }

 private:
  QGroupBox* grpFileSearch_ = nullptr;
  QVBoxLayout* frameLayout_ = nullptr;
  QLabel* lblFolder_ = nullptr;
  QLineEdit* edtFolder_ = nullptr;
  QToolButton* btnOpen_ = nullptr;
  QLabel* lblFileType_ = nullptr;
  QLineEdit* edtFileType_ = nullptr;
  QToolButton* btnFileType_ = nullptr;
  QGroupBox* grpSearchFilters_ = nullptr;
  QCheckBox* chkFileSize_ = nullptr;
  QLabel* lblSizeFrom_ = nullptr;
  QLineEdit* edtMin_ = nullptr;
  QLabel* lblSizeTo_ = nullptr;
  QLineEdit* edtMax_ = nullptr;
  QCheckBox* chkFileDate_ = nullptr;
  QComboBox* cbbDateType_ = nullptr;
  QLabel* lblDateFrom_ = nullptr;
  QDateEdit* dtpMin_ = nullptr;
  QLabel* lblDateTo_ = nullptr;
  QDateEdit* dtpMax_ = nullptr;
  QCheckBox* chkSub_ = nullptr;
  QPushButton* btnSearch_ = nullptr;
  QPushButton* btnStopSearch_ = nullptr;
};

}  // namespace tessaly
