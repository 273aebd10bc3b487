/*
 * Builds the search fields of the left pane in one pass and keeps plain pointers to them, which
 * the window's search handlers read through the accessors. The widgets belong to their Qt parents,
 * so the pointers are valid only as long as the frame lives. No signal is connected here; the
 * enabled states set below are just the idle state, which the handlers change later.
 */
#include "app/ui/search_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/widget_util.h"

namespace tessaly {

SearchPane::SearchPane(QWidget* parent) {
  grpFileSearch_ = Named(new QGroupBox(U("搜索文件"), parent), "grpFileSearch");
  frameLayout_ = new QVBoxLayout(grpFileSearch_);
  QVBoxLayout* v = frameLayout_;
  v->setSpacing(4);
  QGroupBox* frame = grpFileSearch_;

  auto* folderRow = new QHBoxLayout;
  lblFolder_ = MakeLabel(frame, "lblFolder", "文件目录：");
  edtFolder_ = Named(new QLineEdit(frame), "edtFolder");
  edtFolder_->setToolTip(U("可用分号(;)隔开多个目录"));
  btnOpen_ = MakeSpeedButton(frame, "btnOpen", "...", "请选择需要搜索文件的目录");
  folderRow->addWidget(lblFolder_);
  folderRow->addWidget(edtFolder_, 1);
  folderRow->addWidget(btnOpen_);
  v->addLayout(folderRow);

  auto* typeRow = new QHBoxLayout;
  lblFileType_ = MakeLabel(frame, "lblFileType", "文件类型：");
  // Each pattern is run over every folder in turn, so these three with two folders make six
  // passes; an emptied field is refused before a search starts.
  edtFileType_ = Named(new QLineEdit(U("*.jpg;*.bmp;*.png"), frame), "edtFileType");
  edtFileType_->setToolTip(U("支持通配符(*,?), 用分号(;)隔开多种文件类型"));
  btnFileType_ = MakeSpeedButton(frame, "btnFileType", "...", "添加一种图片格式的文件类型");
  btnFileType_->setPopupMode(QToolButton::InstantPopup);
  typeRow->addWidget(lblFileType_);
  typeRow->addWidget(edtFileType_, 1);
  typeRow->addWidget(btnFileType_);
  v->addLayout(typeRow);

  grpSearchFilters_ = Named(new QGroupBox(U("搜索条件"), frame), "grpSearchFilters");
  QGroupBox* filters = grpSearchFilters_;
  auto* g = new QGridLayout(filters);
  g->setVerticalSpacing(3);
  chkFileSize_ = Named(new QCheckBox(U("文件大小(字节)"), filters), "chkFileSize");
  lblSizeFrom_ = MakeLabel(filters, "lblSizeFrom", "从");
  // The search reads both limits even while the size filter is off, so the fields start with
  // numbers it can read.
  edtMin_ = Named(new QLineEdit(QStringLiteral("1000"), filters), "edtMin");
  edtMin_->setEnabled(false);
  lblSizeTo_ = MakeLabel(filters, "lblSizeTo", "到");
  edtMax_ = Named(new QLineEdit(QStringLiteral("10000"), filters), "edtMax");
  edtMax_->setEnabled(false);
  g->addWidget(chkFileSize_, 0, 0, 1, 4);
  g->addWidget(lblSizeFrom_, 1, 0);
  g->addWidget(edtMin_, 1, 1);
  g->addWidget(lblSizeTo_, 1, 2);
  g->addWidget(edtMax_, 1, 3);
  chkFileDate_ = Named(new QCheckBox(U("文件日期"), filters), "chkFileDate");
  cbbDateType_ = Named(new QComboBox(filters), "cbbDateType");
  cbbDateType_->setEditable(true);
  // Typed text must not become an item: the search picks the time stamp by item index, 1 for
  // creation and 2 for last access, and takes anything else as last write. The order of the items
  // below is therefore fixed too.
  cbbDateType_->setInsertPolicy(QComboBox::NoInsert);
  cbbDateType_->addItems({U("修改时间"), U("创建时间"), U("最后访问时间")});
  cbbDateType_->setCurrentIndex(0);
  cbbDateType_->setEnabled(false);
  g->addWidget(chkFileDate_, 2, 0, 1, 2);
  g->addWidget(cbbDateType_, 2, 2, 1, 2);
  lblDateFrom_ = MakeLabel(filters, "lblDateFrom", "从");
  dtpMin_ = Named(new QDateEdit(filters), "dtpMin");
  lblDateTo_ = MakeLabel(filters, "lblDateTo", "到");
  dtpMax_ = Named(new QDateEdit(filters), "dtpMax");
  for (QDateEdit* d : {dtpMin_, dtpMax_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setEnabled(false);
  }
  g->addWidget(lblDateFrom_, 3, 0);
  g->addWidget(dtpMin_, 3, 1);
  g->addWidget(lblDateTo_, 3, 2);
  g->addWidget(dtpMax_, 3, 3);
  // Only the field columns stretch, so extra width goes to the inputs and not to their labels.
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  // The date fields get the width their text needs first: at 150 % the last digit would
  // otherwise touch the drop-down button; the space between the columns gives way.
  g->setHorizontalSpacing(3);
  // The size hint depends on the display format, so it is read after the loop above has set it.
  for (QDateEdit* d : {dtpMin_, dtpMax_}) d->setMinimumWidth(d->sizeHint().width());
  v->addWidget(filters);

  chkSub_ = Named(new QCheckBox(U("搜索时包含子目录"), frame), "chkSub");
  // Checked from the start, so a search descends into the whole tree unless the user clears it.
  chkSub_->setChecked(true);
  v->addWidget(chkSub_);

  // Both buttons get the frame as parent but join no layout here. Stop starts disabled because a
  // running search swaps the two states and swaps them back when it ends.
  btnSearch_ = Named(new QPushButton(U("搜索"), frame), "btnSearch");
  btnStopSearch_ = Named(new QPushButton(U("停止"), frame), "btnStopSearch");
  btnStopSearch_->setEnabled(false);
  btnSearch_->setMinimumWidth(44);
  btnStopSearch_->setMinimumWidth(44);
}

}  // namespace tessaly
