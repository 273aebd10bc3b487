#pragma once
// The file-size tab (page tsFileSize): pictures encoded again as JPEG at the quality of tbQuality,
// previewed on the previewed picture with the encoded size shown, and run over the file list.
#include <QObject>
#include <memory>

#include "app/operation_registry.h"
#include "operations/batch_job.h"
#include "operations/filesize.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tessaly {

class TabHost;

class FileSizeTab : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageIndex = PageOfOperation("filesize");

  // Builds the tab's controls into page 2 of `main`.
  explicit FileSizeTab(TabHost& main);

  // The start button's own part: the quality, read once. The tab has no checks of its own.
  std::unique_ptr<BatchJob> makeJob();

  QLabel* lblQualityScale;
  QSlider* tbQuality;
  QPushButton* btnSizePre;
  QLabel* lblSizeFile;
  QLineEdit* edtSizeFile;
  QLabel* lblJpegOnlyNote;
  QPushButton* btnSizeGo;

 public slots:
  void btnSizePreClick();
  void btnSizeGoClick();

 private:
  void build();

  TabHost& main_;
};

}  // namespace tessaly
