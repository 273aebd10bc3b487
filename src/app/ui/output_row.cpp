/*
 * Creates the folder field, its label and its two buttons, and keeps plain pointers to them that
 * last as long as the parent does; clicks are not connected here.
 */
#include "app/ui/output_row.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "widgets/widget_util.h"

namespace tessaly {

OutputRow::OutputRow(QWidget* parent) {
  lblSaveDir_ = MakeLabel(parent, "lblSaveDir", "处理后保存目录：");
  edtSaveDir_ = Named(new QLineEdit(parent), "edtSaveDir");
  btnSaveDirBrowse_ =
      MakeSpeedButton(parent, "btnSaveDirBrowse", "...", "请选择处理后的图片保存目录.");
  btnOutputOptions_ = Named(new QPushButton(U("输出选项…"), parent), "btnOutputOptions");
  btnOutputOptions_->setToolTip(U("方向、照片信息、文件时间、无损旋转、重名文件和 JPEG 质量"));
}

}  // namespace tessaly
