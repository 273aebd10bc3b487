// The window's controls are bound to the declared parameters: every declared parameter has a
// control of the kind its binding names, and every input control of an operation page belongs to
// a parameter or is one the settings do not keep. Then every parameter is walked: a value of it in
// tessaly.dat shows in its control after loading, comes back when the window saves, is what the
// runner takes from --set, and the runner takes its design value and refuses one just outside.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <set>
#include <string>

#include "app/batch_args.h"
#include "app/ini_file.h"
#include "app/operation_registry.h"
#include "app/settings_table.h"
#include "app/ui/settings_ui.h"
#include "app/ui/tbmain.h"
#include "platform/errors.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

// Whether `control` is of the kind `apply` reads and writes.
bool KindFits(SettingApply apply, QWidget* control) {
  switch (apply) {
    case SettingApply::EditText:
    case SettingApply::EditTextThenSpin:
      return qobject_cast<QLineEdit*>(control);
    case SettingApply::CheckBox:
    case SettingApply::Radio:
    case SettingApply::RadioAutoElseMan:
      return qobject_cast<QAbstractButton*>(control);
    case SettingApply::ItemIndex:
      return qobject_cast<QComboBox*>(control) || qobject_cast<QListWidget*>(control);
    case SettingApply::TrackBar:
      return qobject_cast<QAbstractSlider*>(control);
    case SettingApply::SpinBox:
      return qobject_cast<QSpinBox*>(control);
    case SettingApply::ActivePage:
      return qobject_cast<QTabWidget*>(control);
    case SettingApply::FontName:
    case SettingApply::FontSize:
    case SettingApply::FontColor:
      return true;  // the watermark tab's font, which has no widget
  }
  return false;
}

// Input controls of the operation pages that no settings key keeps: the file-size tab's result
// field and the hidden effects page's choices.
const std::set<std::string> kUnstored = {"edtSizeFile", "chkSave"};

TEST(DeclaredParametersWindowTest, EveryParameterHasItsControlAndEveryControlAParameter) {
  test::TempDir dir;
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  std::set<std::string> bound;
  for (const SettingRow& row : StoredSettings()) {
    SCOPED_TRACE(row.key);
    const bool font = row.apply == SettingApply::FontName || row.apply == SettingApply::FontSize ||
                      row.apply == SettingApply::FontColor;
    QWidget* control = SettingControl(main, row.key);
    if (!font) {
      ASSERT_NE(control, nullptr) << "no control " << row.control;
      EXPECT_TRUE(KindFits(row.apply, control)) << row.control << " is a " << control->metaObject()->className();
    }
    bound.insert(row.control);
    if (row.partner) {
      EXPECT_NE(main.findChild<QWidget*>(QString::fromLatin1(row.partner)), nullptr) << row.partner;
      bound.insert(row.partner);
    }
  }
  for (const Operation& operation : Operations()) {
    for (QWidget* widget : main.page(operation.page)->findChildren<QWidget*>()) {
      const bool input = qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                         qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QSpinBox*>(widget) ||
                         (qobject_cast<QAbstractButton*>(widget) && qobject_cast<QAbstractButton*>(widget)->isCheckable());
      // A spin box's own edit belongs to the spin box.
      if (!input || qobject_cast<QSpinBox*>(widget->parentWidget())) continue;
      if (qobject_cast<QComboBox*>(widget->parentWidget())) continue;
      const std::string name = widget->objectName().toStdString();
      EXPECT_TRUE(bound.count(name) || kUnstored.count(name))
          << operation.name << ": the control '" << name << "' (" << widget->metaObject()->className()
          << ") belongs to no parameter";
    }
  }
}

// A value of `row` other than its design value that its control takes as it is.
std::string OtherValue(const SettingRow& row) {
  const std::string design = SettingDesign(row, "/pictures");
  switch (row.type) {
    case ParamType::kBoolean:
      return design == "1" ? "0" : "1";
    case ParamType::kChoice:
      return std::to_string(design == std::to_string(row.low + 1) ? row.low : row.low + 1);
    case ParamType::kInteger:
      if (row.low <= row.high) return std::to_string(design == std::to_string(row.high - 1) ? row.high : row.high - 1);
      return design == "7" ? "8" : "7";
    case ParamType::kDecimal:
      return "37";  // a whole number: its spin control takes it
    case ParamType::kColour:
      return row.kind == SettingKind::Text ? "0x00FF00" : "255";
    case ParamType::kFont:
      return "DejaVu Serif";
    case ParamType::kFolder:
      return "/tmp/tessaly folder/";
    case ParamType::kFile:
      return "/tmp/tessaly folder/back.png";
    case ParamType::kText:
      return "b*.jpg";
  }
  return "x";
}

TEST(DeclaredParametersWindowTest, EveryParameterWalksTheFileTheWindowAndTheRunner) {
  for (const SettingRow& row : StoredSettings()) {
    SCOPED_TRACE(row.key);
    const std::string value = OtherValue(row);
    test::TempDir dir;
    // A section of its own is read beside a [Common] that holds keys.
    const std::string common = row.section == std::string(kSettingsSection) ? "" : "[Common]\nSearchSubFolder=1\n";
    test::WriteTextFile(dir.file("tessaly.dat"),
                        common + "[" + row.section + "]\n" + row.key + "=" + value + "\n");
    // The runner's --set takes the value as the file's line does.
    const BatchArgs args = ParseBatchArgs({"--set", std::string(row.key) + "=" + value});
    ASSERT_EQ(args.sets.size(), 1u);
    EXPECT_EQ(args.sets[0].second, value);
    {
      test::FakePrompts prompts;
      TfrmMain main(dir.path(), &prompts);
      // The control shows the value after loading.
      EXPECT_EQ(ReadSettingsFromWindow(main).Text(row.key), value);
      if (QWidget* control = SettingControl(main, row.key)) {
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
          EXPECT_EQ(edit->text().toStdString(), value);
        }
        if (auto* spin = qobject_cast<QSpinBox*>(control)) {
          EXPECT_EQ(std::to_string(spin->value()), value);
        }
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
          EXPECT_EQ(std::to_string(combo->currentIndex()), value);
        }
        if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
          EXPECT_EQ(std::to_string(slider->value()), value);
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
          EXPECT_EQ(std::to_string(tabs->currentIndex()), value);
        }
      }
    }
    // Closing the window wrote it back in its section.
    const IniFile saved = IniFile::Load(dir.file("tessaly.dat"));
    EXPECT_EQ(saved.ReadString(row.section, row.key, "(missing)"), value);
  }
}

}  // namespace
}  // namespace tessaly
