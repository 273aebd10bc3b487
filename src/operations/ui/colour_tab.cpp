#include "operations/ui/colour_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include "widgets/guard.h"
#include "operations/ui/tab_host.h"
#include "widgets/widget_util.h"
#include "operations/ui/batch_run.h"

namespace tessaly {

namespace {

// Where the desktop keeps the colour of each system colour number (0 … 30).
struct SystemSwatch {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

SystemSwatch SystemSwatchOf(int number) {
  using P = QPalette;
  switch (number) {
    case 0: return {P::Active, P::Mid};                 // scroll bar
    case 1: return {P::Active, P::Dark};                // desktop background
    case 2: return {P::Active, P::Highlight};           // active caption
    case 3: return {P::Inactive, P::Mid};               // inactive caption
    case 4: return {P::Active, P::Window};              // menu
    case 5: return {P::Active, P::Base};                // window
    case 6: return {P::Active, P::Shadow};              // window frame
    case 7: return {P::Active, P::WindowText};          // menu text
    case 8: return {P::Active, P::Text};                // window text
    case 9: return {P::Active, P::HighlightedText};     // caption text
    case 10: return {P::Active, P::Button};             // active border
    case 11: return {P::Inactive, P::Button};           // inactive border
    case 12: return {P::Active, P::Mid};                // application work space
    case 13: return {P::Active, P::Highlight};          // highlight
    case 14: return {P::Active, P::HighlightedText};    // highlighted text
    case 15: return {P::Active, P::Button};             // button face
    case 16: return {P::Active, P::Dark};               // button shadow
    case 17: return {P::Disabled, P::Text};             // grey text
    case 18: return {P::Active, P::ButtonText};         // button text
    case 19: return {P::Inactive, P::HighlightedText};  // inactive caption text
    case 20: return {P::Active, P::Light};              // button highlight
    case 21: return {P::Active, P::Shadow};             // 3-D dark shadow
    case 22: return {P::Active, P::Midlight};           // 3-D light
    case 23: return {P::Active, P::ToolTipText};        // tip text
    case 24: return {P::Active, P::ToolTipBase};        // tip background
    case 26: return {P::Active, P::Link};               // hot-tracked item
    case 27: return {P::Active, P::Highlight};          // gradient of the active caption
    case 28: return {P::Inactive, P::Mid};              // gradient of the inactive caption
    case 29: return {P::Active, P::Highlight};          // menu highlight
    case 30: return {P::Active, P::Window};             // menu bar
    default: return {P::Active, P::Window};
  }
}

QIcon SwatchIcon(Color value) {
  QPixmap swatch(16, 12);
  swatch.fill(SwatchColor(value));
  return QIcon(swatch);
}

}  // namespace

QColor SwatchColor(Color value) {
  if (IsSystemColor(value)) {
    const SystemSwatch where = SystemSwatchOf(int(value & 0xFF));
    return QApplication::palette().color(where.group, where.role);
  }
  return QColor(RedOf(value), GreenOf(value), BlueOf(value));
}

Color SelectedColor(const QComboBox* picker) {
  return NamedColorAt(picker->currentIndex());
}

ColourTab::ColourTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  setObjectName("ColourTab");
  build();
  connectHandlers();
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
}

QComboBox* ColourTab::makePicker(const char* name) {
  auto* picker = Named(new QComboBox(main_.page(kPageIndex)), name);
  for (const NamedColor& c : NamedColors()) {
    picker->addItem(SwatchIcon(c.value), QString::fromLatin1(c.name), QVariant::fromValue(uint(c.value)));
  }
  picker->setCurrentIndex(0);  // clBlack
  picker->setEnabled(false);
  return picker;
}

void ColourTab::build() {
  QWidget* page = main_.page(kPageIndex);
  rbColorBit = Named(new QRadioButton(QString::fromUtf8("降低颜色位数到："), page), "rbColorBit");
  rbColorBit->setChecked(true);
  cbbColorBit = Named(new QComboBox(page), "cbbColorBit");
  for (const char* item : kDepthItems) cbbColorBit->addItem(QString::fromLatin1(item));
  cbbColorBit->setCurrentIndex(-1);
  cbbColorBit->setMinimumContentsLength(6);
  rbColorChange = Named(new QRadioButton(QString::fromUtf8("修改背景颜色："), page), "rbColorChange");
  clrbxOrg = makePicker("clrbxOrg");
  lblChangeTo = Named(new QLabel(QString::fromUtf8("修改为："), page), "lblChangeTo");
  clrbxNew = makePicker("clrbxNew");
  btnColor = Named(new QPushButton(QString::fromUtf8("颜色预览"), page), "btnColor");
  btnColorGo = Named(new QPushButton(QString::fromUtf8("开始"), page), "btnColorGo");
  new DefaultButtonKeys(page, btnColorGo);  // Enter in the tab's lists starts the run

  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(3);
  grid->addLayout(ControlRow({rbColorBit, cbbColorBit}), 0, 0);
  grid->addLayout(ControlRow({rbColorChange, clrbxOrg, lblChangeTo, clrbxNew}), 1, 0);
  grid->addLayout(ControlRow({btnColor, btnColorGo}), 2, 0);
  grid->setRowStretch(3, 1);
}

void ColourTab::connectHandlers() {
  auto guarded = [this](void (ColourTab::*handler)()) {
    return [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); };
  };
  // Checking a button in code (the settings file) enables its controls as a click does.
  connect(rbColorBit, &QRadioButton::toggled, this, guarded(&ColourTab::rbColorBitClick));
  connect(rbColorChange, &QRadioButton::toggled, this, guarded(&ColourTab::rbColorChangeClick));
  connect(btnColor, &QPushButton::clicked, this, guarded(&ColourTab::btnColorClick));
  connect(btnColorGo, &QPushButton::clicked, this, guarded(&ColourTab::btnColorGoClick));
}

void ColourTab::rbColorBitClick() {
  if (!rbColorBit->isChecked()) return;
  clrbxOrg->setEnabled(false);
  clrbxNew->setEnabled(false);
  cbbColorBit->setEnabled(true);
}

void ColourTab::rbColorChangeClick() {
  if (!rbColorChange->isChecked()) return;
  clrbxOrg->setEnabled(true);
  clrbxNew->setEnabled(true);
  cbbColorBit->setEnabled(false);
}

ColourMode ColourTab::chosenMode() const {
  if (rbColorBit->isChecked()) return ColourMode::kDepth;
  if (rbColorChange->isChecked()) return ColourMode::kReplace;
  return ColourMode::kNone;
}

ColourMode ColourTab::ColourModeNow(ColourMode) { return chosenMode(); }

std::unique_ptr<BatchJob> ColourTab::makeJob() {
  // In a run one file at a time the radio buttons are asked for every file, so a click takes
  // effect at the next file; a run on the workers keeps the mode it started with.
  return MakeTabJob(main_, "colour", [this](JobContext& context) { context.dialogs = this; });
}

void ColourTab::btnColorClick() {
  RunJobPreview(main_, {}, [this] { return makeJob(); }, [&](const BatchJob& job) {
    const ColourParams& params = ParamsOf<ColourJob>(job);
    ApplyColour(main_.previewPicture(), params.mode, params);
  });
}

void ColourTab::btnColorGoClick() {
  RunTabBatch(main_, btnColorGo, "colour", [this] { return makeJob(); });
}

}  // namespace tessaly
