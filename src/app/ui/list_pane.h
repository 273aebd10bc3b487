#pragma once
// The file list of the left pane with its selection and add/remove buttons and the two buttons
// that delete files from the disk. The window's list handlers reach them through the accessors.
class QListWidget;
class QPushButton;
class QToolButton;
class QWidget;

namespace tessaly {

class ListRowDelegate;

class FileListPane {
 public:
  // Builds the controls as children of `parent`; the window lays them out.
  explicit FileListPane(QWidget* parent);

  QToolButton* btnSelAll() const { return btnSelAll_; }
  QToolButton* btnDeSelAll() const { return btnDeSelAll_; }
  QToolButton* btnInverse() const { return btnInverse_; }
  QToolButton* btnAdd() const { return btnAdd_; }
  QToolButton* btnDel() const { return btnDel_; }
  QListWidget* lstFiles() const { return lstFiles_; }
  QPushButton* btnDelSel() const { return btnDelSel_; }
  QPushButton* btnAllDel() const { return btnAllDel_; }
  ListRowDelegate* rows() const { return rows_; }

 private:
  QToolButton* btnSelAll_ = nullptr;
  QToolButton* btnDeSelAll_ = nullptr;
  QToolButton* btnInverse_ = nullptr;
  QToolButton* btnAdd_ = nullptr;
  QToolButton* btnDel_ = nullptr;
  QListWidget* lstFiles_ = nullptr;
  QPushButton* btnDelSel_ = nullptr;
  QPushButton* btnAllDel_ = nullptr;
  ListRowDelegate* rows_ = nullptr;
};

}  // namespace tessaly
