/*
 * Builds a working tab from nothing but an Operation: each declared parameter becomes a labelled
 * control, and two buttons below them preview and start the operation. The constructor does all
 * the building and keeps the parameter and control pairs, which control() searches by key. Both
 * buttons make their job with MakeTabJob under the operation's name, so no code here knows a
 * particular operation.
 */
#include "operations/ui/declared_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

#include "operations/ui/batch_run.h"
#include "operations/ui/tab_host.h"
#include "platform/numbers.h"
#include "widgets/guard.h"
#include "widgets/widget_util.h"

namespace tessaly {

DeclaredTab::DeclaredTab(TabHost& main, const Operation& operation)
    : QObject(main.page(operation.page)), main_(main), operation_(operation) {
  setObjectName(QString::fromLatin1(operation.name) + "Tab");
  QWidget* page = main_.page(operation.page);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(3);
  auto* form = new QFormLayout;
  form->setVerticalSpacing(3);
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  for (const Parameter& parameter : operation.params) {
    QWidget* control = makeControl(parameter, page);
    auto* label = new QLabel(U(parameter.caption ? parameter.caption : parameter.key), page);
    label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(parameter.key));
    label->setBuddy(control);
    form->addRow(label, control);
    // Stores the address of the element inside operation.params, so that container must not be
    // changed or moved while the tab lives.
    controls_.emplace_back(&parameter, control);
  }
  column->addLayout(form);
  main_.addStartJob(operation.page, [this] { return MakeTabJob(main_, operation_.name); });
  btnPreview = new QPushButton(U("预览效果"), page);
  btnGo = new QPushButton(U("开始"), page);
  // btnSharpenPreview, btnSharpenGo: the kind prefix and the operation's name.
  QString name = QString::fromLatin1(operation.name);
  // Writes to the first character, so an operation needs a name that is not empty.
  name[0] = name[0].toUpper();
  btnPreview->setObjectName("btn" + name + "Preview");
  btnGo->setObjectName("btn" + name + "Go");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPreview);
  buttons->addStretch();
  buttons->addWidget(btnGo);
  column->addLayout(buttons);
  column->addStretch();
  connect(btnPreview, &QPushButton::clicked, this, [this] { Guarded(main_, [this] { btnPreviewClick(); }); });
  connect(btnGo, &QPushButton::clicked, this, [this] { Guarded(main_, [this] { btnGoClick(); }); });
}

// Picks the widget by the parameter's apply kind and fills it from the design value, which arrives
// as text and is converted per kind. Any kind without a case of its own gets a plain edit with the
// text as it is.
QWidget* DeclaredTab::makeControl(const Parameter& p, QWidget* page) {
  const std::string design = ParameterDesign(p, "");
  QWidget* control = nullptr;
  switch (p.apply) {
    case SettingApply::SpinBox: {
      auto* spin = new QSpinBox(page);
      // The range has to come before the value. A new QSpinBox allows 0 to 99, so a design value
      // of 150 set first would be cut to 99 even if p.high is 200.
      spin->setRange(p.low, p.high);
      spin->setValue(StrToInt(design));
      control = spin;
      break;
    }
    case SettingApply::CheckBox: {
      auto* box = new QCheckBox(page);
      box->setChecked(StrToInt(design) != 0);
      control = box;
      break;
    }
    case SettingApply::ItemIndex: {
      auto* list = new QComboBox(page);
      for (const char* choice : p.choices) list->addItem(QString::fromUtf8(choice));
      // The value counts from p.low, the list from 0: with low 1, a design value of 2 selects
      // index 1, the second choice.
      list->setCurrentIndex(StrToInt(design) - p.low);
      control = list;
      break;
    }
    default: {
      auto* edit = new QLineEdit(QString::fromUtf8(design.c_str()), page);
      control = edit;
      break;
    }
  }
  control->setObjectName(QString::fromLatin1(p.control ? p.control : p.key));
  return control;
}

QWidget* DeclaredTab::control(const std::string& key) const {
  for (const auto& [parameter, control] : controls_) {
    // Compares the parameter's key, which can differ from the object name when the declaration
    // gives a control name.
    if (key == parameter->key) return control;
  }
  return nullptr;
}

void DeclaredTab::btnPreviewClick() {
  // Filled by the first function below and used by the second. Both hold this local by reference,
  // so they are valid only during this call. If no job was made, the picture is left as it is.
  std::unique_ptr<BatchJob> job;
  RunPreview(
      main_, {}, [&] { job = MakeTabJob(main_, operation_.name); },
      [&] {
        if (job) job->ApplyToPicture(main_.previewPicture(), main_.currentEntry());
      });
}

void DeclaredTab::btnGoClick() {
  RunTabBatch(main_, btnGo, operation_.name, [this] { return MakeTabJob(main_, operation_.name); });
}

}  // namespace tessaly
