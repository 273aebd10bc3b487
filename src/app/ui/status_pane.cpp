/*
 * Creates the stop button and three pairs of caption and count as children of the given parent,
 * and sets the pairs side by side in one layout. The button is left out of that layout, so the
 * owner places both itself.
 */
#include "app/ui/status_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "widgets/widget_util.h"

namespace tessaly {

StatusPane::StatusPane(QWidget* parent) {
  btnStop_ = Named(new QPushButton(U("停止"), parent), "btnStop");
  // There is nothing to stop until TfrmMain::beginRun enables the button.
  btnStop_->setEnabled(false);

  lblSrcCountCaption_ = MakeLabel(parent, "lblSrcCountCaption", "搜索文件数量：");
  lblSrcCount_ = MakeLabel(parent, "lblSrcCount", "0");
  lblSrcCount_->setStyleSheet(QStringLiteral("color: blue;"));
  lblChangeCountCaption_ = MakeLabel(parent, "lblChangeCountCaption", "更改文件数量：");
  lblChangeCount_ = MakeLabel(parent, "lblChangeCount", "0");
  lblChangeCount_->setStyleSheet(QStringLiteral("color: red;"));
  lblDeleteCountCaption_ = MakeLabel(parent, "lblDeleteCountCaption", "删除文件数量：");
  lblDeleteCount_ = MakeLabel(parent, "lblDeleteCount", "0");
  lblDeleteCount_->setStyleSheet(QStringLiteral("color: red;"));
  // Made without a parent; the layout it is later added to takes it over.
  counters_ = new QHBoxLayout;
  for (QLabel* caption : {lblSrcCountCaption_, lblChangeCountCaption_, lblDeleteCountCaption_}) {
    QLabel* count = caption == lblSrcCountCaption_      ? lblSrcCount_
                    : caption == lblChangeCountCaption_ ? lblChangeCount_
                                                        : lblDeleteCount_;
    counters_->addWidget(caption);
    counters_->addWidget(count);
    counters_->addSpacing(16);
  }
  counters_->addStretch(1);
}

}  // namespace tessaly
