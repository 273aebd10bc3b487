#pragma once
// The output row: the folder the runs write to, its browse button and the output options button.
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace tessaly {

class OutputRow {
 public:
  // Builds the controls as children of `parent`; the window lays them out.
  explicit OutputRow(QWidget* parent);

  QLabel* lblSaveDir() const { return lblSaveDir_; }
  QLineEdit* edtSaveDir() const { return edtSaveDir_; }
  QToolButton* btnSaveDirBrowse() const { return btnSaveDirBrowse_; }
  QPushButton* btnOutputOptions() const { return btnOutputOptions_; }

 private:
  QLabel* lblSaveDir_ = nullptr;
  QLineEdit* edtSaveDir_ = nullptr;
  QToolButton* btnSaveDirBrowse_ = nullptr;
  QPushButton* btnOutputOptions_ = nullptr;
};

}  // namespace tessaly
