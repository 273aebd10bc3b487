#pragma once
// The outline-crop tab (page tsOutline): trimming a uniform border of a typed or picked background colour
// from the previewed picture and from every file of the list.
#include <QObject>
#include <memory>

#include "app/operation_registry.h"
#include "operations/batch_job.h"
#include "operations/outline.h"
#include "operations/ui/tab_host.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly {

class TabHost;

class OutlineTab : public QObject, public TabListener {
  Q_OBJECT
 public:
  static constexpr int kPageIndex = PageOfOperation("outline");

  // Builds the tab's controls into page 7 of `main` and listens to the preview's mouse releases
  // for the colour pick.
  explicit OutlineTab(TabHost& main);

  // The job of the start button and of the preview, from the declared parameters: the margin
  // and the background colour. Null after naming a margin that is not a whole number or a colour
  // text that is no colour.
  std::unique_ptr<BatchJob> makeJob();

  QLabel* lblOutColor;
  QLineEdit* edtOutColor;
  QLabel* lblOutEdge;
  QLineEdit* edtOutEdge;
  QLabel* lblOutEdgePixels;
  QPushButton* btnOutlinePre;
  QPushButton* btnGetColor;

  // True between a click on btnGetColor and the pick on the preview.
  bool pickingColor = false;

  // A release on the preview picks the colour while a pick is armed (through the window's guard).
  void imageMouseUp(Qt::MouseButton button, int x, int y) override;
  QPushButton* btnOutlineCut;

 public slots:
  void btnOutlinePreClick();
  void btnGetColorClick();
  void btnOutlineCutClick();
  // A mouse-button release over imgPre at (x, y), image-control coordinates: picks the colour
  // there when the pick is armed, this tab is active and a picture is shown.
  void imgPreMouseUp(Qt::MouseButton button, int x, int y);

 private:
  void build();
  void connectHandlers();
  // The trimmed preview: the content box of the current entry's file, placed on the previewed
  // picture at the display zoom.
  void trimPreview();

  TabHost& main_;
};

}  // namespace tessaly
