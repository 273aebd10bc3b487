#pragma once
// The resize-and-canvas tab (page tsResize): scaling by a percentage or to an exact size, optionally onto
// a canvas of one colour, previewed on the previewed picture and run over the file list.
#include <QObject>
#include <memory>

#include "app/operation_registry.h"
#include "operations/batch_job.h"
#include "operations/resize.h"
#include "platform/color.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessaly {

class TabHost;
class UpDown;

class ResizeTab : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageIndex = PageOfOperation("resize");

  // Builds the tab's controls into page 1 of `main`.
  explicit ResizeTab(TabHost& main);

  // The job of the start button and of the preview, from the declared parameters: an empty
  // canvas edit first takes the text of its size edit; only the chosen modes' fields are read.
  // Null after naming a value that is no number.
  std::unique_ptr<BatchJob> makeJob();

  QRadioButton* rbPer;
  QLineEdit* edtPer;
  UpDown* udZoom;

  // The colour of the canvas around a resized picture (the colour dialog's choice).
  Color canvasColor = clWhite;
  QLabel* lblPercentSign;
  QRadioButton* rbExact;
  QLineEdit* edtWidth;
  QLineEdit* edtHeight;
  QLabel* lblExactBy;
  QLabel* lblExactPixels;
  QLabel* lblZoomType;
  QComboBox* cmbZoomType;
  QCheckBox* chkCanvas;
  QLineEdit* edtCvWidth;
  QLineEdit* edtCvHeight;
  QLabel* lblCanvasBy;
  QLabel* lblCanvasPixels;
  QLabel* lblCanvasPos;
  QComboBox* cmbCvPos;
  QPushButton* btnCvColor;
  QPushButton* btnZoom;
  QPushButton* btnZoomGo;

 public slots:
  void rbPerClick();
  void rbExactClick();
  void chkCanvasClick();
  void btnCvColorClick();
  void btnZoomClick();
  void btnZoomGoClick();

 private:
  void build();
  void connectHandlers();

  TabHost& main_;
};

}  // namespace tessaly
