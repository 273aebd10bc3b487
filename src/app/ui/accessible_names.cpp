#include "app/ui/accessible_names.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <vector>

#include "app/ui/tbmain.h"
#include "widgets/image_view.h"
#include "widgets/updown.h"
#include "widgets/widget_util.h"

namespace tessaly {
namespace {

// A visible label and the field it names, by object name.
struct Buddy {
  const char* label;
  const char* field;
};

// Fields and buttons without a label or caption of their own, and the authored name a screen
// reader gives them (translated with the rest of the window).
struct SpokenName {
  const char* control;
  const char* name;
};

constexpr Buddy kBuddies[] = {
    {"lblFolder", "edtFolder"},
    {"lblFileType", "edtFileType"},
    {"lblPictureSize", "edtSize"},
    {"lblOriginalFileSize", "edtFileSize"},
    {"lblSaveDir", "edtSaveDir"},
    {"lblDispZoom", "edtDispZoom"},
    {"lblLanguage", "cbbLang"},
    {"lblRotaDirection", "cbbRota"},
    {"lblAdjustDirection", "cbbAdjust"},
    {"lblWaterPos", "cbbPos"},
    {"lblWaterMargin", "edtX"},
    {"lblChangeTo", "clrbxNew"},
    {"lblOutColor", "edtOutColor"},
    {"lblOutEdge", "edtOutEdge"},
    {"lblCombinePic", "edtCombinePic"},
    {"lblCombinePos", "edtCombineX"},
    {"lblCutStart", "edtCutX"},
    {"lblSizeFile", "edtSizeFile"},
    {"lblTrans", "edtTrans"},
    {"lblQualityScale", "tbQuality"},
};

constexpr SpokenName kSpoken[] = {
    {"btnOpen", "选择搜索目录"},
    {"btnFileType", "添加一种图片格式的文件类型"},
    {"edtMin", "最小文件大小(字节)"},
    {"edtMax", "最大文件大小(字节)"},
    {"cbbDateType", "日期类型"},
    {"dtpMin", "最早日期"},
    {"dtpMax", "最晚日期"},
    {"btnAdd", "添加文件"},
    {"btnDel", "从列表中移除所选文件"},
    {"lstFiles", "文件列表"},
    {"btnSaveDirBrowse", "选择保存目录"},
    {"udDispZoom", "显示比例(%)"},
    {"imgPre", "预览"},
    {"btnCombineFile", "选择背景图文件"},
    {"edtCombineY", "垂直位置"},
    {"edtCutY", "截取开始位置（垂直）"},
    {"edtCutWidth", "截取宽度"},
    {"edtCutHeight", "截取高度"},
    {"edtWidthOff", "宽度减少"},
    {"edtHeightOff", "高度减少"},
    {"edtWaterText", "水印文字"},
    {"edtWaterImage", "水印图片文件"},
    {"btnWaterImage", "选择水印图片"},
    {"edtY", "垂直边距"},
    {"udTrans", "透明度(%)"},
    {"cbbColorBit", "颜色位数"},
    {"clrbxOrg", "原颜色"},
    {"imgProgramIcon", "Korvane"},
    {"edtTipsAddress", "提示页面的地址（http 或 https）"},
};

template <class W = QWidget>
W* Find(TfrmMain& main, const char* name) {
  return main.findChild<W*>(QString::fromLatin1(name));
}

// Keeps the keyboard on the shown pages of a page control.
class ShownPagesOnly : public QObject {
 public:
  explicit ShownPagesOnly(QTabWidget& pages) : QObject(&pages), pages_(pages) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    int step = 0;
    if (ctrl && key->key() == Qt::Key_Tab) step = 1;
    if (ctrl && key->key() == Qt::Key_Backtab) step = -1;
    if (watched == pages_.tabBar() && key->key() == Qt::Key_Right) step = 1;
    if (watched == pages_.tabBar() && key->key() == Qt::Key_Left) step = -1;
    if (step == 0) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // the key comes back as a key press, handled below
      return true;
    }
    const int count = pages_.count();
    for (int i = 1; i <= count; ++i) {
      const int index = ((pages_.currentIndex() + step * i) % count + count) % count;
      if (pages_.isTabVisible(index)) {
        pages_.setCurrentIndex(index);
        break;
      }
    }
    return true;
  }

 private:
  QTabWidget& pages_;
};

}  // namespace

void MakeWindowAccessible(TfrmMain& main) {
  for (const Buddy& b : kBuddies) {
    QLabel* label = Find<QLabel>(main, b.label);
    QWidget* field = Find(main, b.field);
    if (label && field) label->setBuddy(field);
  }
  for (const SpokenName& s : kSpoken) {
    if (QWidget* control = Find(main, s.control)) Spoken(control, s.name);
  }

  // A combo box or slider is read by its current value unless it has a name: its label's caption.
  for (QLabel* label : main.findChildren<QLabel*>()) {
    QWidget* field = label->buddy();
    if (field && field->accessibleName().isEmpty() && !qobject_cast<QLineEdit*>(field))
      field->setAccessibleName(label->text());
  }

  // The pages' controls are built after the shared rows under the page control: Tab goes from the
  // tab bar through every page's controls in page order (those of hidden pages are skipped) and
  // only then to the shared rows.
  QTabWidget* pages = main.pgcOperations;
  std::vector<QWidget*> order;
  for (int i = 0; i < pages->count(); ++i) {
    QWidget* page = pages->widget(i);
    for (QWidget* w = main.nextInFocusChain(); w && w != &main; w = w->nextInFocusChain()) {
      if (page->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus) order.push_back(w);
    }
  }
  const PreviewPane& preview = main.previewPane();
  const OutputRow& output = main.outputRow();
  const std::vector<QWidget*> sharedRows = {
      preview.edtSize(),     preview.edtFileSize(),     main.statusPane().btnStop(),
      output.edtSaveDir(),   output.btnSaveDirBrowse(), output.btnOutputOptions(),
      preview.edtDispZoom(), preview.udDispZoom(),      preview.chkResult()};
  order.insert(order.end(), sharedRows.begin(), sharedRows.end());
  QWidget* previous = pages->tabBar();
  for (QWidget* w : order) {
    QWidget::setTabOrder(previous, w);
    previous = w;
  }

  // Ctrl+Tab and the tab bar's arrow keys go to the next shown page, never to a hidden one.
  auto* keys = new ShownPagesOnly(*pages);
  pages->installEventFilter(keys);
  pages->tabBar()->installEventFilter(keys);
}

}  // namespace tessaly
