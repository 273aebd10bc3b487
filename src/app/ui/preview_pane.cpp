/*
 * Creates the size fields, the zoom field, the result toggle and the scrolled picture view, and
 * keeps plain pointers to them. The widgets belong to their Qt parents, so the pointers hold only
 * while those live.
 */
#include "app/ui/preview_pane.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include "widgets/image_view.h"
#include "widgets/updown.h"
#include "widgets/widget_util.h"

namespace tessaly {

PreviewPane::PreviewPane(QWidget* info, QWidget* parent) {
  lblPictureSize_ = MakeLabel(info, "lblPictureSize", "尺寸(像素)：");
  edtSize_ = Named(new QLineEdit(info), "edtSize");
  edtSize_->setReadOnly(true);
  lblOriginalFileSize_ = MakeLabel(info, "lblOriginalFileSize", "原始文件大小：");
  edtFileSize_ = Named(new QLineEdit(info), "edtFileSize");
  edtFileSize_->setReadOnly(true);

  lblDispZoom_ = MakeLabel(info, "lblDispZoom", "显示比例(%)：");
  edtDispZoom_ = Named(new QLineEdit(QStringLiteral("50"), info), "edtDispZoom");
  edtDispZoom_->setToolTip(U("显示比例范围在1到100之间"));
  edtDispZoom_->setFixedWidth(40);
  // The start of 50 repeats the text the field was made with; change both together.
  udDispZoom_ = Named(new UpDown(edtDispZoom_, 1, 100, 50, info), "udDispZoom");
  lblPos_ = MakeLabel(info, "lblPos", "");
  chkResult_ = Named(new QCheckBox(U("显示处理结果"), info), "chkResult");
  chkResult_->setToolTip(U("按当前页的设置处理所选图片并显示结果、尺寸和文件大小，但不保存"));
  lblResult_ = MakeLabel(info, "lblResult", "");

  scrlbxPreview_ = Named(new QScrollArea(parent), "scrlbxPreview");
  // The view is stretched to fill the box and scrolls once its minimum size is larger, which is
  // how setPreviewScrollRange sets the range.
  scrlbxPreview_->setWidgetResizable(true);
  scrlbxPreview_->setFrameShape(QFrame::NoFrame);
  // Made without a parent because setWidget takes ownership of it.
  imgPre_ = Named(new ImageView, "imgPre");
  scrlbxPreview_->setWidget(imgPre_);
}

}  // namespace tessaly
