/*
 * Fills the scaling and canvas page with controls, keeps their enabled state in step with the
 * chosen modes and turns the settings into a "resize" job. The preview, the batch run and the
 * start job registered with the host all get their job from makeJob(), so they share one reading
 * of the controls. The canvas colour is the one setting without a field of its own: the colour
 * dialog's choice is kept in canvasColor and handed to the job through its context.
 */
#include "operations/ui/resize_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <initializer_list>

#include "widgets/guard.h"
#include "widgets/prompts.h"
#include "operations/ui/tab_host.h"
#include "widgets/widget_util.h"
#include "widgets/updown.h"
#include "operations/ui/batch_run.h"
#include "platform/numbers.h"

namespace tessaly {

// The page becomes the QObject parent, so it deletes the tab together with the controls.
ResizeTab::ResizeTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  setObjectName("ResizeTab");
  // The order is fixed: the widget pointers have no value until build() sets them, and
  // connectHandlers() passes them to connect().
  build();
  connectHandlers();
  // The host gets a factory, not a finished job, so the controls are read as they stand when it is
  // called.
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
}

void ResizeTab::build() {
  QWidget* page = main_.page(kPageIndex);
  // rbPer and rbExact exclude each other because both have the page itself as parent. Moving one
  // into a panel would let both be checked.
  rbPer = Named(new QRadioButton(QString::fromUtf8("百分比缩放："), page), "rbPer");
  rbPer->setChecked(true);
  edtPer = Named(new QLineEdit("1", page), "edtPer");
  udZoom = Named(new UpDown(edtPer, 1, 100, 1, page), "udZoom");
  lblPercentSign = Named(new QLabel("%", page), "lblPercentSign");
  rbExact = Named(new QRadioButton(QString::fromUtf8("精确缩放："), page), "rbExact");
  edtWidth = Named(new QLineEdit(page), "edtWidth");
  edtHeight = Named(new QLineEdit(page), "edtHeight");
  lblExactBy = Named(new QLabel("X", page), "lblExactBy");
  lblExactPixels = Named(new QLabel(QString::fromUtf8("像素"), page), "lblExactPixels");
  lblZoomType = Named(new QLabel(QString::fromUtf8("精确缩放类型："), page), "lblZoomType");
  Spoken(edtPer, "缩放百分比");
  Spoken(udZoom, "缩放百分比");
  Spoken(edtWidth, "宽度");
  Spoken(edtHeight, "高度");
  cmbZoomType = Named(new QComboBox(page), "cmbZoomType");
  cmbZoomType->addItems({QString::fromUtf8("按宽高精确"), QString::fromUtf8("按宽度等比"),
                         QString::fromUtf8("按高度等比")});
  cmbZoomType->setCurrentIndex(0);
  chkCanvas = Named(new QCheckBox(QString::fromUtf8("调整画布大小"), page), "chkCanvas");
  edtCvWidth = Named(new QLineEdit(page), "edtCvWidth");
  edtCvHeight = Named(new QLineEdit(page), "edtCvHeight");
  lblCanvasBy = Named(new QLabel("X", page), "lblCanvasBy");
  lblCanvasPixels = Named(new QLabel(QString::fromUtf8("像素"), page), "lblCanvasPixels");
  lblCanvasPos = Named(new QLabel(QString::fromUtf8("图像在画布位置："), page), "lblCanvasPos");
  Spoken(edtCvWidth, "画布宽度");
  Spoken(edtCvHeight, "画布高度");
  cmbCvPos = Named(new QComboBox(page), "cmbCvPos");
  cmbCvPos->addItems({QString::fromUtf8("中心"), QString::fromUtf8("右中间"),
                      QString::fromUtf8("左中间"), QString::fromUtf8("右下角"),
                      QString::fromUtf8("左下角"), QString::fromUtf8("右上角"),
                      QString::fromUtf8("左上角"), QString::fromUtf8("上中间"),
                      QString::fromUtf8("下中间")});
  cmbCvPos->setCurrentIndex(0);
  lblZoomType->setBuddy(cmbZoomType);
  lblCanvasPos->setBuddy(cmbCvPos);
  btnCvColor = Named(new QPushButton(QString::fromUtf8("设置画布颜色"), page), "btnCvColor");
  btnZoom = Named(new QPushButton(QString::fromUtf8("缩放预览"), page), "btnZoom");
  btnZoomGo = Named(new QPushButton(QString::fromUtf8("开始"), page), "btnZoomGo");

  // The click handlers are not connected yet when rbPer is checked above, so the state that goes
  // with it is set by hand: edtPer stays enabled, while the exact size and the canvas fields wait
  // for their mode.
  for (QWidget* w : {static_cast<QWidget*>(edtWidth), static_cast<QWidget*>(edtHeight),
                     static_cast<QWidget*>(cmbZoomType), static_cast<QWidget*>(edtCvWidth),
                     static_cast<QWidget*>(edtCvHeight), static_cast<QWidget*>(cmbCvPos)}) {
    w->setEnabled(false);
  }
  for (QLineEdit* e : {edtPer, edtWidth, edtHeight, edtCvWidth, edtCvHeight}) e->setFixedWidth(48);

  // Two columns, scaling on the left and the canvas on the right, to fit the low tab page.
  const auto row = ControlRow;
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(3);
  grid->setHorizontalSpacing(12);
  // The canvas column keeps each caption on a line of its own, so the captions are never cut
  // off beside the scaling column, in any interface language.
  grid->addLayout(row({rbPer, edtPer, udZoom, lblPercentSign}), 0, 0);
  grid->addLayout(row({rbExact, edtWidth, lblExactBy, edtHeight, lblExactPixels}), 1, 0);
  grid->addLayout(row({lblZoomType, cmbZoomType}), 2, 0);
  grid->addLayout(row({btnZoom, btnZoomGo}), 3, 0);
  grid->addLayout(row({chkCanvas, btnCvColor}), 0, 1);
  grid->addLayout(row({edtCvWidth, lblCanvasBy, edtCvHeight, lblCanvasPixels}), 1, 1);
  grid->addLayout(row({lblCanvasPos}), 2, 1);
  grid->addLayout(row({cmbCvPos}), 3, 1);
  // Row 4 is empty. Its stretch takes the spare height, so rows 0 to 3 stay together at the top.
  grid->setRowStretch(4, 1);
}

void ResizeTab::connectHandlers() {
  // Wraps a member handler so that it runs through Guarded(). The handler pointer is captured by
  // value because the returned lambda outlives this call. The lambda takes no arguments, and Qt
  // then drops the bool that toggled and clicked send.
  auto guarded = [this](void (ResizeTab::*handler)()) {
    return [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); };
  };
  // Checking a button in code (the settings file) enables its fields as a click does.
  connect(rbPer, &QRadioButton::toggled, this, guarded(&ResizeTab::rbPerClick));
  connect(rbExact, &QRadioButton::toggled, this, guarded(&ResizeTab::rbExactClick));
  connect(chkCanvas, &QCheckBox::toggled, this, guarded(&ResizeTab::chkCanvasClick));
  connect(btnCvColor, &QPushButton::clicked, this, guarded(&ResizeTab::btnCvColorClick));
  connect(btnZoom, &QPushButton::clicked, this, guarded(&ResizeTab::btnZoomClick));
  connect(btnZoomGo, &QPushButton::clicked, this, guarded(&ResizeTab::btnZoomGoClick));
}

// Changing the mode fires toggled on both radio buttons. A click on rbExact also calls this
// handler, with rbPer now unchecked, and the early return leaves the fields to rbExactClick(), so
// the order of the two signals does not matter.
void ResizeTab::rbPerClick() {
  if (!rbPer->isChecked()) return;
  edtPer->setEnabled(true);
  edtWidth->setEnabled(false);
  edtHeight->setEnabled(false);
  cmbZoomType->setEnabled(false);
}

// The counterpart of rbPerClick(): it acts only when rbExact has become the checked button.
void ResizeTab::rbExactClick() {
  if (!rbExact->isChecked()) return;
  edtPer->setEnabled(false);
  edtWidth->setEnabled(true);
  edtHeight->setEnabled(true);
  cmbZoomType->setEnabled(true);
}

// There is no partner button here, so this handler serves both directions, on and off. btnCvColor
// is left alone, so a colour can be chosen before the canvas is switched on.
void ResizeTab::chkCanvasClick() {
  const bool on = chkCanvas->isChecked();
  edtCvWidth->setEnabled(on);
  edtCvHeight->setEnabled(on);
  cmbCvPos->setEnabled(on);
}

void ResizeTab::btnCvColorClick() {
  // The dialog works on a copy, so canvasColor keeps its value when chooseColor() returns false.
  Color chosen = canvasColor;
  if (main_.prompts().chooseColor(chosen)) canvasColor = chosen;
}

// The callback adds the colour because no control holds it. The result can be null, and callers
// have to expect that.
std::unique_ptr<BatchJob> ResizeTab::makeJob() {
  return MakeTabJob(main_, "resize",
                    [this](JobContext& context) { context.canvasColor = canvasColor; });
}

void ResizeTab::btnZoomClick() {
  RunJobPreview(
      main_, {}, [this] { return makeJob(); },
      [&](const BatchJob& job) {
        Bitmap& picture = main_.previewPicture();
        Bitmap scaled;
        ApplyResize(picture, scaled, ParamsOf<ResizeJob>(job));
        // Both fields are filled in percentage mode too, where they are disabled, so a later
        // switch to the exact mode starts from these numbers. The job was built before this, so
        // the new text does not affect the current preview.
        edtWidth->setText(QString::number(picture.width()));
        edtHeight->setText(QString::number(picture.height()));
        main_.setPreviewScrollRange(picture.width(), picture.height());
      });
}

void ResizeTab::btnZoomGoClick() {
  RunTabBatch(main_, btnZoomGo, "resize", [this] { return makeJob(); });
}

}  // namespace tessaly
