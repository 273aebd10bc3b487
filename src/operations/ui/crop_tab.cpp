/*
 * Lets the user set a crop rectangle on the previewed picture by mouse or by number, preview the
 * cut and start the batch. The rectangle lives in the tab's own fields; mouse events, typed
 * numbers, page changes and resizes reach it through withTracker, which lends the state to a
 * CropRectTracker for one step and then stores it back. On a mouse release the tracker's numbers
 * are written into the edits, whose change handlers pass them to the tracker again. The cut
 * preview and the start button both build their job with makeJob, and in manual mode the job comes
 * back to ConfirmCrop for each file.
 */
#include "operations/ui/crop_tab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "widgets/guard.h"
#include "widgets/image_view.h"
#include "widgets/prompts.h"
#include "operations/ui/tab_host.h"
#include "widgets/widget_util.h"
#include "dialogs/ui/preview.h"
#include "operations/ui/batch_run.h"
#include "platform/numbers.h"
#include "platform/outline.h"

namespace tessaly {

namespace {

// The hidden straighten tab, where a press on the preview is also taken.
constexpr int kStraightenPage = PageOfOperation("straighten");

}  // namespace

// The page is the QObject parent, so Qt deletes the tab together with it. build has to run before
// connectHandlers: the control pointers have no value until build sets them.
CropTab::CropTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  setObjectName("CropTab");
  build();
  connectHandlers();
  // Gives the host the same makeJob that the start button uses, so a job built either way reads
  // the same edits.
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
}

void CropTab::build() {
  QWidget* page = main_.page(kPageIndex);
  lblCutStart = Named(new QLabel(QString::fromUtf8("截取开始位置："), page), "lblCutStart");
  edtCutX = Named(new QLineEdit("0", page), "edtCutX");
  lblCutStartBy = Named(new QLabel("X", page), "lblCutStartBy");
  edtCutY = Named(new QLineEdit("0", page), "edtCutY");
  lblCutStartPixels = Named(new QLabel(QString::fromUtf8("像素"), page), "lblCutStartPixels");
  rbCutFix = Named(new QRadioButton(QString::fromUtf8("固定宽与高度："), page), "rbCutFix");
  rbCutFix->setChecked(true);
  edtCutWidth = Named(new QLineEdit("500", page), "edtCutWidth");
  lblCutSizeBy = Named(new QLabel("X", page), "lblCutSizeBy");
  edtCutHeight = Named(new QLineEdit("500", page), "edtCutHeight");
  lblCutSizePixels = Named(new QLabel(QString::fromUtf8("像素"), page), "lblCutSizePixels");
  rbCutOffset = Named(new QRadioButton(QString::fromUtf8("宽与高度减少："), page), "rbCutOffset");
  edtWidthOff = Named(new QLineEdit("0", page), "edtWidthOff");
  lblCutOffBy = Named(new QLabel("X", page), "lblCutOffBy");
  edtHeightOff = Named(new QLineEdit("0", page), "edtHeightOff");
  lblCutOffPixels = Named(new QLabel(QString::fromUtf8("像素"), page), "lblCutOffPixels");
  // The handlers are not connected yet, so checking rbCutFix above ran no rbCutFixClick. The edits
  // of the other size mode are disabled by hand to match it.
  edtWidthOff->setEnabled(false);
  edtHeightOff->setEnabled(false);
  chkPercent = Named(new QCheckBox(QString::fromUtf8("使用百分比数据"), page), "chkPercent");
  btnPrePos = Named(new QPushButton(QString::fromUtf8("截取位置预览"), page), "btnPrePos");
  btnCutPre = Named(new QPushButton(QString::fromUtf8("截取预览"), page), "btnCutPre");
  // The two run modes sit on their own panel, apart from the two size modes.
  pnlCutMode = Named(new QWidget(page), "pnlCutMode");
  // Qt makes radio buttons with the same parent exclude one another. With the page as parent,
  // checking a run mode would uncheck the chosen size mode.
  rbCutAuto = Named(new QRadioButton(QString::fromUtf8("自动截取"), pnlCutMode), "rbCutAuto");
  rbCutAuto->setChecked(true);
  rbCutMan = Named(new QRadioButton(QString::fromUtf8("人工确认"), pnlCutMode), "rbCutMan");
  auto* modes = new QVBoxLayout(pnlCutMode);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->addWidget(rbCutAuto);
  modes->addWidget(rbCutMan);
  btnCutGo = Named(new QPushButton(QString::fromUtf8("开始"), page), "btnCutGo");

  for (QLineEdit* e : {edtCutX, edtCutY, edtCutWidth, edtCutHeight, edtWidthOff, edtHeightOff}) {
    e->setFixedWidth(56);
  }
  const auto row = ControlRow;
  // Four rows fit the low tab page: the percentage box beside the start position and the run
  // modes beside the two size modes, so no caption is squeezed.
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(3);
  grid->addWidget(lblCutStart, 0, 0);
  grid->addLayout(row({edtCutX, lblCutStartBy, edtCutY, lblCutStartPixels}), 0, 1);
  grid->addWidget(chkPercent, 0, 2);
  grid->addWidget(rbCutFix, 1, 0);
  grid->addLayout(row({edtCutWidth, lblCutSizeBy, edtCutHeight, lblCutSizePixels}), 1, 1);
  grid->addWidget(rbCutOffset, 2, 0);
  grid->addLayout(row({edtWidthOff, lblCutOffBy, edtHeightOff, lblCutOffPixels}), 2, 1);
  grid->addWidget(pnlCutMode, 1, 2, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPrePos);
  buttons->addWidget(btnCutPre);
  buttons->addStretch();
  buttons->addWidget(btnCutGo);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(3);
  column->addLayout(grid);
  column->addLayout(buttons);
  column->addStretch();
}

void CropTab::connectHandlers() {
  // Wraps a member handler in a functor without arguments. Qt drops the arguments a functor does
  // not take, so one form serves toggled(bool), textChanged(QString) and clicked(bool).
  auto guarded = [this](void (CropTab::*handler)()) {
    return [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); };
  };
  // Checking a button in code (the settings file) switches the fields as a click does.
  connect(rbCutFix, &QRadioButton::toggled, this, guarded(&CropTab::rbCutFixClick));
  connect(rbCutOffset, &QRadioButton::toggled, this, guarded(&CropTab::rbCutOffsetClick));
  connect(chkPercent, &QCheckBox::toggled, this, guarded(&CropTab::chkPercentClick));
  connect(edtCutX, &QLineEdit::textChanged, this, guarded(&CropTab::edtCutXChange));
  connect(edtCutY, &QLineEdit::textChanged, this, guarded(&CropTab::edtCutYChange));
  connect(edtCutWidth, &QLineEdit::textChanged, this, guarded(&CropTab::edtCutWidthChange));
  connect(edtCutHeight, &QLineEdit::textChanged, this, guarded(&CropTab::edtCutHeightChange));
  connect(btnPrePos, &QPushButton::clicked, this, guarded(&CropTab::btnPrePosClick));
  connect(btnCutPre, &QPushButton::clicked, this, guarded(&CropTab::btnCutPreClick));
  connect(btnCutGo, &QPushButton::clicked, this, guarded(&CropTab::btnCutGoClick));

  // Registered last, because the listener methods read the edits and the rectangle state as soon
  // as the host calls them.
  main_.addListener(*this);
}

void CropTab::imageMouseDown(Qt::MouseButton button, int x, int y) { imgPreMouseDown(button, x, y); }

void CropTab::imageMouseMove(Qt::MouseButtons buttons, int x, int y) { imgPreMouseMove(buttons, x, y); }

void CropTab::imageMouseUp(Qt::MouseButton button, int x, int y) { imgPreMouseUp(button, x, y); }

// Only the flag is cleared; the corners keep their values. Until the rectangle is placed again,
// the four edit handlers return at once and typing draws nothing.
void CropTab::previewReloaded() { rectShown = false; }

void CropTab::rbCutFixClick() {
  // toggled fires for the button that goes off as well as for the one that goes on. Only the newly
  // checked one may set the edits, or the result would depend on the order of the two signals.
  if (!rbCutFix->isChecked()) return;
  edtCutWidth->setEnabled(true);
  edtCutHeight->setEnabled(true);
  edtWidthOff->setEnabled(false);
  edtHeightOff->setEnabled(false);
}

void CropTab::rbCutOffsetClick() {
  if (!rbCutOffset->isChecked()) return;
  edtCutWidth->setEnabled(false);
  edtCutHeight->setEnabled(false);
  edtWidthOff->setEnabled(true);
  edtHeightOff->setEnabled(true);
}

// Changes the unit captions of the two size rows only. The start position keeps its pixel caption
// in both states, and the numbers already typed are not converted.
void CropTab::chkPercentClick() {
  const QString unit = chkPercent->isChecked() ? QString("%") : main_.msg("pixel");
  lblCutSizePixels->setText(unit);
  lblCutOffPixels->setText(unit);
}

// Copies the fields into s, runs one step on it and copies them back. A step must not lead to
// another withTracker call: the inner call would store its result in the tab, and the outer one
// would then overwrite it with its own older copy. The picture offsets are read afresh for each
// step and are not written back.
void CropTab::withTracker(const std::function<void(CropRectTracker&)>& step) {
  CropRectState s;
  s.endX = cropRect.endX;
  s.endY = cropRect.endY;
  s.startX = cropRect.startX;
  s.startY = cropRect.startY;
  s.drawingRect = drawingRect;
  s.rectShown = rectShown;
  s.movingRect = movingRect;
  s.lastMouseX = lastMouseX;
  s.lastMouseY = lastMouseY;
  s.pictureOffsetX = main_.previewOffsetX();
  s.pictureOffsetY = main_.previewOffsetY();
  bool drawn = false;
  // The outline goes straight into the pixels of the preview picture. The drawn flag is held by
  // reference, so a step that draws nothing costs no repaint.
  CropRectTracker tracker(s, [this, &drawn](int x1, int y1, int x2, int y2) {
    DrawOutlineRect(main_.previewPicture(), x1, y1, x2, y2);
    drawn = true;
  });
  // The state goes back to the tab also when a step throws half-way.
  struct Store {
    CropTab& tab;
    CropRectState& s;
    // store is declared after s and is therefore destroyed before it, so s is still valid here. On
    // a normal return this runs after showPreview, which means the tab's fields hold the old state
    // during that call.
    ~Store() {
      tab.cropRect.endX = s.endX;
      tab.cropRect.endY = s.endY;
      tab.cropRect.startX = s.startX;
      tab.cropRect.startY = s.startY;
      tab.drawingRect = s.drawingRect;
      tab.rectShown = s.rectShown;
      tab.movingRect = s.movingRect;
      tab.lastMouseX = s.lastMouseX;
      tab.lastMouseY = s.lastMouseY;
    }
  } store{*this, s};
  step(tracker);
  // A step that throws skips this line: the state is stored, but the picture is not shown again
  // from here.
  if (drawn) main_.showPreview();
}

void CropTab::edtCutXChange() {
  // Without a shown rectangle the text is not even read, so a half-typed number has no effect at
  // this point. The other three edit handlers begin the same way.
  if (!rectShown) return;
  // Both numbers are read before the tracker is involved, so a read that throws leaves the
  // rectangle as it was.
  const int x = IntFromEdit(edtCutX);
  const int w = IntFromEdit(edtCutWidth);
  withTracker([&](CropRectTracker& t) { t.CutXChanged(x, w); });
}

void CropTab::edtCutYChange() {
  if (!rectShown) return;
  const int y = IntFromEdit(edtCutY);
  const int h = IntFromEdit(edtCutHeight);
  withTracker([&](CropRectTracker& t) { t.CutYChanged(y, h); });
}

void CropTab::edtCutWidthChange() {
  if (!rectShown) return;
  const int w = IntFromEdit(edtCutWidth);
  withTracker([&](CropRectTracker& t) { t.CutWidthChanged(w); });
}

void CropTab::edtCutHeightChange() {
  if (!rectShown) return;
  const int h = IntFromEdit(edtCutHeight);
  withTracker([&](CropRectTracker& t) { t.CutHeightChanged(h); });
}

void CropTab::writeEdit(CropEdit edit, int value) {
  QLineEdit* target = nullptr;
  void (CropTab::*handler)() = nullptr;
  switch (edit) {
    case CropEdit::X: target = edtCutX; handler = &CropTab::edtCutXChange; break;
    case CropEdit::Y: target = edtCutY; handler = &CropTab::edtCutYChange; break;
    case CropEdit::Width: target = edtCutWidth; handler = &CropTab::edtCutWidthChange; break;
    case CropEdit::Height: target = edtCutHeight; handler = &CropTab::edtCutHeightChange; break;
  }
  // The comparison below is on text, not on value. With 40 to write, an edit showing "40" gets the
  // direct call, while one showing "040" is rewritten to "40" and reaches its handler through
  // textChanged.
  const QString text = QString::number(value);
  // Every write runs the change handler once: through textChanged when the text changes,
  // directly when the edit already holds that text.
  if (target->text() != text) {
    target->setText(text);
  } else {
    // Setting an equal text emits no textChanged, so the handler is called here, inside Guarded
    // just as the connected slot is.
    Guarded(main_, [this, handler] { (this->*handler)(); });
  }
}

void CropTab::imgPreMouseMove(Qt::MouseButtons, int x, int y) {
  if (main_.previewPicture().empty()) return;
  // The position is shown on whichever page is current; only the tracker step below is kept to the
  // crop page. The numbers are the event's own coordinates, with no picture offset taken off.
  main_.positionLabel().setText(QString("%1 X %2").arg(x).arg(y));
  if (main_.currentPage() != kPageIndex) return;
  withTracker([&](CropRectTracker& t) { t.MouseMove(x, y); });
}

void CropTab::imgPreMouseDown(Qt::MouseButton button, int x, int y) {
  if (main_.previewPicture().empty()) return;
  const int page = main_.currentPage();
  if (page != kPageIndex && page != kStraightenPage) return;
  // Qt paints every widget double-buffered already; the straighten tab takes the press no further.
  if (page == kStraightenPage || button != Qt::LeftButton) return;
  bool capture = false;
  withTracker([&](CropRectTracker& t) { capture = t.LeftPress(x, y); });
  // With the grab, a drag that leaves the view still delivers its moves and its release here. Qt
  // lets only a visible widget grab the mouse, hence the test.
  if (capture && main_.previewView().isVisible()) main_.previewView().grabMouse();
}

// The button is not looked at, so the release of any button on the crop page goes to the tracker.
void CropTab::imgPreMouseUp(Qt::MouseButton, int x, int y) {
  if (main_.currentPage() != kPageIndex) return;
  CropRelease release;
  withTracker([&](CropRectTracker& t) { release = t.Release(x, y, chkPercent->isChecked()); });
  // Gives up the mouse only if the preview view is the one holding it, so a grab by another widget
  // is left alone.
  if (release.endCapture && QWidget::mouseGrabber() == &main_.previewView()) main_.previewView().releaseMouse();
  // The writes wait until withTracker has returned and stored the new state, because each one runs
  // an edit handler that may enter withTracker itself. Done inside the step, their effect on the
  // state would be overwritten by the outer copy.
  for (const CropEditWrite& w : release.writes) writeEdit(w.edit, w.value);
}

// Reads all four numbers first and draws afterwards, so a read that throws cannot leave a partly
// placed rectangle.
void CropTab::placeFromEdits() {
  const int x = IntFromEdit(edtCutX);
  const int w = IntFromEdit(edtCutWidth);
  const int y = IntFromEdit(edtCutY);
  const int h = IntFromEdit(edtCutHeight);
  withTracker([&](CropRectTracker& t) { t.Place(x, y, w, h); });
}

void CropTab::btnPrePosClick() {
  // The numbers are read after the reload, so a bad one leaves the picture without an outline.
  RunPreview(main_, {}, {}, [this] { placeFromEdits(); });
}

void CropTab::pageChanged(int index) {
  if (index == kPageIndex) {
    // With no picture there is nothing to reload or draw on, and the edits are not read either.
    if (main_.previewPicture().empty()) return;
    main_.ReloadPreview();  // shows the picture without an outline, also if a number is bad
    placeFromEdits();
    return;
  }
  // Reached for every index other than the crop page, so also on a change between two other tabs.
  withTracker([](CropRectTracker& t) { t.Hide(); });
}

void CropTab::scrollBoxResized() {
  const int x = IntFromEdit(edtCutX);
  const int w = IntFromEdit(edtCutWidth);
  const int y = IntFromEdit(edtCutY);
  const int h = IntFromEdit(edtCutHeight);
  // Rebuild takes each start beside its size (x, w, y, h), while Place above takes x, y, w, h. All
  // four are plain int, so the compiler would not notice a swap.
  withTracker([&](CropRectTracker& t) { t.Rebuild(x, w, y, h); });
}

void CropTab::btnCutPreClick() {
  RunJobPreview(
      main_, {}, [this] { return makeJob(); },
      [&](const BatchJob& job) {
        // A reference to the host's picture, so the assignment below replaces what the preview
        // shows.
        Bitmap& picture = main_.previewPicture();
        // The preview ignores the run mode and cuts at the display scale.
        const CropRect rect = FormCropRect(ParamsOf<CropJob>(job), picture.width(), picture.height());
        picture = CutBitmap(picture, rect);
        // picture already holds the cut here, so these are the new, smaller measures; without this
        // call the scroll range would still be that of the whole picture.
        main_.setPreviewScrollRange(picture.width(), picture.height());
      });
}

// Passes the request's box through the dialog and back: the rectangle goes into dialog.box, the
// user changes it there, and the answer is read from the same fields.
CropConfirmAnswer ConfirmCropInDialog(TabHost& main, const CropConfirmRequest& request) {
  TfrmPre dialog(main.dialogParent());
  dialog.box.boxX = request.rect.x;
  dialog.box.boxY = request.rect.y;
  dialog.box.boxWidth = request.rect.width;
  dialog.box.boxHeight = request.rect.height;
  dialog.displayScale = request.scale;
  dialog.sourcePath = request.sourcePath;
  dialog.output = request.output;
  dialog.offeredName = request.offeredName;
  // The picture the run's worker process decoded, or (a run in this process) the file read here.
  if (request.shown) dialog.ShowCropBox(*request.shown);
  else dialog.PrepareCropBox();
  // A recipe's step on an intermediate picture: the recipe names the output, and the name the
  // intermediate copy has means nothing to the user.
  dialog.edtFilename->setEnabled(request.nameAsked);
  // This empties only the field on screen. The answer then takes request.offeredName, so the
  // cleared text never becomes a file name.
  if (!request.nameAsked) dialog.edtFilename->clear();
  main.prompts().execDialog(dialog);  // how it was closed does not matter
  dialog.box.Close();  // picture pixels again, also when the dialog ended without closing
  // Read after Close, since before it the box may still be in the dialog's own scale. Only the
  // corner and the name go back; the width and height are not part of the answer.
  return {dialog.box.boxX, dialog.box.boxY,
          request.nameAsked ? dialog.edtFilename->text().toStdString() : request.offeredName};
}

CropConfirmAnswer CropTab::ConfirmCrop(const CropConfirmRequest& request) {
  return ConfirmCropInDialog(main_, request);
}

std::unique_ptr<BatchJob> CropTab::makeJob() {
  // Makes this tab the job's JobDialogs, which is how a confirmation request arrives at
  // ConfirmCrop. The job gets a bare pointer, so the tab has to outlive it.
  return MakeTabJob(main_, "crop", [this](JobContext& context) { context.dialogs = this; });
}

void CropTab::btnCutGoClick() {
  RunTabBatch(main_, btnCutGo, "crop", [this] { return makeJob(); });
}

}  // namespace tessaly
