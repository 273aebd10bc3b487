#pragma once
// The crop tab (page tsCrop): one rectangle cut out of each picture, its numbers measured on
// the previewed picture; the rectangle can be dragged, moved and typed on the preview, and the
// manual mode confirms each file in the crop confirmation dialog.
#include <QObject>
#include <memory>

#include "app/operation_registry.h"

#include "operations/batch_job.h"
#include "operations/crop.h"
#include "operations/croprect.h"
#include "operations/ui/tab_host.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tessaly {

class TabHost;

// The crop confirmation dialog for one file of a manual run (the crop tab's, and a recipe's crop
// step): the box where the user leaves it and the name as typed.
CropConfirmAnswer ConfirmCropInDialog(TabHost& main, const CropConfirmRequest& request);

class CropTab : public QObject, public JobDialogs, public TabListener {
  Q_OBJECT
 public:
  // The page index of the crop tab in pgcOperations.
  static constexpr int kPageIndex = PageOfOperation("crop");

  // Builds the tab's controls into page 3 of `main` and connects them, the preview's mouse
  // events, the page change and the viewing-area resize.
  explicit CropTab(TabHost& main);

  // The job of the start button and of the preview, from the declared parameters: the start
  // position, the size fields of the chosen mode and the display scale. Null after naming a value
  // that is no number. In manual mode the job shows the confirmation dialog for every file.
  std::unique_ptr<BatchJob> makeJob();
  // The crop confirmation of one file in manual mode: the preview dialog.
  CropConfirmAnswer ConfirmCrop(const CropConfirmRequest& request) override;

  QLabel* lblCutStart;
  QLineEdit* edtCutX;
  QLineEdit* edtCutY;
  QLabel* lblCutStartBy;
  QLabel* lblCutStartPixels;
  QRadioButton* rbCutFix;
  QLineEdit* edtCutWidth;
  QLineEdit* edtCutHeight;
  QLabel* lblCutSizeBy;
  QLabel* lblCutSizePixels;
  QRadioButton* rbCutOffset;
  QLineEdit* edtWidthOff;
  QLineEdit* edtHeightOff;
  QLabel* lblCutOffBy;
  QLabel* lblCutOffPixels;
  QCheckBox* chkPercent;
  QPushButton* btnPrePos;
  QPushButton* btnCutPre;
  QWidget* pnlCutMode;
  QRadioButton* rbCutAuto;
  QRadioButton* rbCutMan;
  QPushButton* btnCutGo;

  // The rectangle drawn on the previewed picture: its corners in preview pixels, whether it is
  // being drawn, shown or moved, and where the pointer was last.
  struct RectCorners {
    int32_t endX = 0, endY = 0, startX = 0, startY = 0;
  } cropRect;
  bool drawingRect = false;
  bool rectShown = false;
  bool movingRect = false;
  int32_t lastMouseX = 0;
  int32_t lastMouseY = 0;

  // The preview pane's events (through the window's guard).
  void imageMouseDown(Qt::MouseButton button, int x, int y) override;
  void imageMouseMove(Qt::MouseButtons buttons, int x, int y) override;
  void imageMouseUp(Qt::MouseButton button, int x, int y) override;
  void previewReloaded() override;

 public slots:
  void rbCutFixClick();
  void rbCutOffsetClick();
  void chkPercentClick();
  void edtCutXChange();
  void edtCutYChange();
  void edtCutWidthChange();
  void edtCutHeightChange();
  void btnPrePosClick();
  void btnCutPreClick();
  void btnCutGoClick();
  void imgPreMouseDown(Qt::MouseButton button, int x, int y);
  void imgPreMouseMove(Qt::MouseButtons buttons, int x, int y);
  void imgPreMouseUp(Qt::MouseButton button, int x, int y);
  // The crop steps of a page change: entering the tab shows the rectangle from the edits,
  // leaving it erases a shown rectangle.
  void pageChanged(int index) override;
  // The viewing area changed size and the offsets moved: the rectangle follows the edits.
  void scrollBoxResized() override;

 private:
  void build();
  void connectHandlers();
  // Runs `step` on the rectangle state with the outline drawn into the previewed
  // picture, then shows the picture when anything was drawn.
  void withTracker(const std::function<void(CropRectTracker&)>& step);
  // Reads the four rectangle edits and draws the rectangle (after the picture was reloaded).
  void placeFromEdits();
  // Writes a number into one of the four edits and runs that edit's change handler once.
  void writeEdit(CropEdit edit, int value);

  TabHost& main_;
};

}  // namespace tessaly
