/*
 * Trims the plain border around a picture, given a background colour and a margin, with a preview
 * and a batch run. The colour can be typed or picked: btnGetColorClick arms pickingColor, and the
 * next mouse release on the preview fills the edit and disarms it. The preview looks for the
 * content in the full file, scales the box found to the preview and cuts the shown picture to it.
 */
#include "operations/ui/outline_tab.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <optional>

#include "widgets/guard.h"
#include "widgets/image_view.h"
#include "widgets/prompts.h"
#include "operations/ui/tab_host.h"
#include "widgets/widget_util.h"
#include "imaging/image_file.h"
#include "operations/ui/batch_run.h"
#include "platform/blit.h"
#include "platform/kit_image.h"

namespace tessaly {

// The controls must exist before connectHandlers, which connects the buttons and registers the tab
// for the preview's mouse events.
OutlineTab::OutlineTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  setObjectName("OutlineTab");
  build();
  connectHandlers();
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
}

void OutlineTab::build() {
  QWidget* page = main_.page(kPageIndex);
  lblOutColor = Named(new QLabel(QString::fromUtf8("背景颜色："), page), "lblOutColor");
  edtOutColor = Named(new QLineEdit("0xFFFFFF", page), "edtOutColor");
  lblOutEdge = Named(new QLabel(QString::fromUtf8("无效边距："), page), "lblOutEdge");
  edtOutEdge = Named(new QLineEdit("3", page), "edtOutEdge");
  lblOutEdgePixels = Named(new QLabel(QString::fromUtf8("像素"), page), "lblOutEdgePixels");
  btnOutlinePre = Named(new QPushButton(QString::fromUtf8("截取预览"), page), "btnOutlinePre");
  btnGetColor = Named(new QPushButton(QString::fromUtf8("获取颜色"), page), "btnGetColor");
  btnOutlineCut = Named(new QPushButton(QString::fromUtf8("开始"), page), "btnOutlineCut");
  new DefaultButtonKeys(page, btnOutlineCut);  // Enter in the tab's fields starts the trim
  edtOutColor->setFixedWidth(96);
  edtOutEdge->setFixedWidth(56);

  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(3);
  grid->addLayout(ControlRow({lblOutColor, edtOutColor, btnGetColor}), 0, 0);
  grid->addLayout(ControlRow({lblOutEdge, edtOutEdge, lblOutEdgePixels}), 1, 0);
  grid->addLayout(ControlRow({btnOutlinePre, btnOutlineCut}), 2, 0);
  // Row 3 is empty and takes all spare height, which keeps the three control rows together at the
  // top.
  grid->setRowStretch(3, 1);
}

void OutlineTab::connectHandlers() {
  auto guarded = [this](void (OutlineTab::*handler)()) {
    return [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); };
  };
  connect(btnOutlinePre, &QPushButton::clicked, this, guarded(&OutlineTab::btnOutlinePreClick));
  connect(btnGetColor, &QPushButton::clicked, this, guarded(&OutlineTab::btnGetColorClick));
  connect(btnOutlineCut, &QPushButton::clicked, this, guarded(&OutlineTab::btnOutlineCutClick));
  main_.addListener(*this);
}

void OutlineTab::imageMouseUp(Qt::MouseButton button, int x, int y) { imgPreMouseUp(button, x, y); }

std::unique_ptr<BatchJob> OutlineTab::makeJob() { return MakeTabJob(main_, "outline"); }

void OutlineTab::btnGetColorClick() {
  // The flag stays set until a pick succeeds; the cross cursor is set and removed along with it.
  pickingColor = true;
  main_.previewView().setCursor(Qt::CrossCursor);
}

void OutlineTab::imgPreMouseUp(Qt::MouseButton, int x, int y) {
  if (main_.currentPage() != kPageIndex) return;  // the pick stays armed on other tabs
  const Bitmap& picture = main_.previewPicture();
  // A release over an empty preview also leaves the pick armed, so the user can load a picture and
  // click again.
  if (picture.empty() || !pickingColor) return;
  // The event counts from the view, PickColor from the picture: with an offset of 10, a release at
  // x 25 reads column 15.
  const Color picked = PickColor(picture, x - main_.previewOffsetX(), y - main_.previewOffsetY());
  edtOutColor->setText(QString::fromStdString(PickedColorText(picked)));
  pickingColor = false;
  main_.previewView().unsetCursor();
}

void OutlineTab::btnOutlinePreClick() {
  // Disabled once the checks have passed, enabled again however the preview ends.
  std::optional<DisabledWhileAlive> busy;
  RunPreview(
      main_,
      [this] {
        // A picture may still be shown while the list has no current entry (after a new search):
        // there is no file to measure.
        if (!main_.currentEntry().empty()) return true;
        main_.prompts().message(main_.msg(
            "Picture is empty, you can not preview! Please double-click the list on the left and "
            "try again!"));
        main_.fileList().setFocus();
        return false;
      },
      [&] { busy.emplace(btnOutlinePre); }, [this] { trimPreview(); });
}

void OutlineTab::trimPreview() {
  // Made after the reload, so a bad field leaves the freshly reloaded picture on show.
  const std::unique_ptr<BatchJob> job = MakeJobForPreview([this] { return makeJob(); });
  // No job means a field could not be used, and the reloaded picture stays whole.
  if (!job) return;
  const OutlineParams& params = ParamsOf<OutlineJob>(*job);
  const GreyBand band = BackgroundBand(params.background);
  const Bitmap shown = main_.previewPicture();
  if (shown.empty()) return;
  const std::string entry = main_.currentEntry();
  // The box is measured on the full file and not on the scaled preview, where resampling blends
  // the border with the content. A file that does not load ends the preview with the picture
  // unchanged.
  KitImage full;
  if (!LoadKitByExt(entry, full, main_.outputOptions())) return;
  const std::optional<ContentBox> box = FindContentBox(full, params.margin, band);
  if (!box) return;  // nothing to trim: the picture stays whole
  // Brings the box from file pixels to preview pixels; the shown width and height go along as the
  // bounds of the picture it has to fit.
  const ContentBox cut = ScaleBoxToPreview(*box, main_.displayScale(), shown.width(), shown.height());
  Bitmap trimmed;
  trimmed.SetPixelFormat(shown.format());
  trimmed.SetSize(cut.width(), cut.height());
  // The right and bottom of the box are the last pixels inside it, while Rect ends one past them.
  // A box from left 2 to right 5 covers columns 2 to 5 and becomes a Rect from 2 to 6; without the
  // + 1 the last column and row would be lost.
  CopyRect(trimmed, 0, 0, shown, Rect{cut.left, cut.top, cut.right + 1, cut.bottom + 1});
  main_.previewPicture() = std::move(trimmed);
  // Measured from cut, because trimmed has just been moved from.
  main_.setPreviewScrollRange(cut.width(), cut.height());
}

void OutlineTab::btnOutlineCutClick() {
  RunTabBatch(main_, btnOutlineCut, "outline", [this] { return makeJob(); });
}

}  // namespace tessaly
