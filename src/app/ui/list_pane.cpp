#include "app/ui/list_pane.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "widgets/list_rows.h"
#include "widgets/widget_util.h"

namespace tessaly {

FileListPane::FileListPane(QWidget* parent) {
  btnSelAll_ = MakeSpeedButton(parent, "btnSelAll", "全选", "选择搜索结果中的所有文件.");
  btnDeSelAll_ = MakeSpeedButton(parent, "btnDeSelAll", "不选", "清除搜索结果的选择.");
  btnInverse_ = MakeSpeedButton(parent, "btnInverse", "反选", "反向选择列表中的文件.");
  btnAdd_ = MakeSpeedButton(parent, "btnAdd", "+",
                            "添加需要增加水印的文件,文件可以用Ctrl或Shift进行多选.");
  btnDel_ = MakeSpeedButton(parent, "btnDel", "-",
                            "删除搜索结果中选中的文件,可以用Ctrl或Shift进行多选,不删除物理文件.");

  lstFiles_ = Named(new QListWidget(parent), "lstFiles");
  lstFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstFiles_->setToolTip(U("可按下Ctrl或Shift键再点击鼠标进行多选.双击预览图片."));
  lstFiles_->setTextElideMode(Qt::ElideNone);
  rows_ = new ListRowDelegate(lstFiles_);
  lstFiles_->setItemDelegate(rows_);
  // Every row is one line of the list's font, as wide as the scroll extent: the list takes the
  // first row's size for all of them instead of asking each of 100 000 rows.
  lstFiles_->setUniformItemSizes(true);
  lstFiles_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Files and folders dragged from a file manager are dropped on the list (the window's filter).
  lstFiles_->setAcceptDrops(true);
  lstFiles_->viewport()->setAcceptDrops(true);

  btnDelSel_ = Named(new QPushButton(U("删除"), parent), "btnDelSel");
  btnDelSel_->setToolTip(U("删除当前选择的磁盘文件,删除后不能恢复."));
  btnAllDel_ = Named(new QPushButton(U("全部删除"), parent), "btnAllDel");
  btnAllDel_->setToolTip(U("删除所有搜索出来的磁盘文件,删除后不能恢复."));
}

}  // namespace tessaly
