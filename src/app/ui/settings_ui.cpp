#include "app/ui/settings_ui.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

#include "app/ini_file.h"
#include "app/output_settings.h"
#include "app/settings_table.h"
#include "app/tips_settings.h"
#include "app/ui/tbmain.h"
#include "app/ui/tips_ui.h"
#include "operations/ui/watermark_tab.h"
#include "widgets/path_text.h"
#include "widgets/updown.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

// Settings texts and the controls' texts convert without loss, bytes that are not UTF-8 included.
QString Q(const std::string& text) { return PathText(text); }
std::string Bytes(const QString& text) { return PathBytes(text); }

template <class T>
T* Find(TfrmMain& main, const char* name) {
  return name ? main.findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Choosing a radio button or changing a check box runs its click handler as a user's click would;
// a handler connected to clicked or to toggled sees the change once.
void SetCheckedWithClick(QAbstractButton& button, bool checked) {
  if (button.isChecked() == checked) return;
  button.setChecked(checked);
  emit button.clicked(checked);
}

// "Not chosen" only clears the button: no handler runs and no other button of the group is
// chosen, so a group may end with nothing chosen.
void ClearRadio(QAbstractButton& button) {
  if (!button.isChecked()) return;
  bool exclusive = button.autoExclusive();
  button.setAutoExclusive(false);
  button.setChecked(false);
  button.setAutoExclusive(exclusive);
}

void ApplyRadio(TfrmMain& main, const char* name, bool chosen) {
  QAbstractButton* button = Find<QAbstractButton>(main, name);
  if (!button) return;
  if (chosen) {
    SetCheckedWithClick(*button, true);
  } else {
    ClearRadio(*button);
  }
}

// An index outside the items leaves nothing chosen. As with a program setting the index, the
// list's change handler does not run.
void ApplyItemIndex(QWidget& widget, int index) {
  if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
    QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  } else if (auto* list = qobject_cast<QListWidget*>(&widget)) {
    QSignalBlocker quiet(list);
    list->setCurrentRow(index >= 0 && index < list->count() ? index : -1);
  } else {
    QSignalBlocker quiet(&widget);
    widget.setProperty("currentIndex", index);
  }
}

int ReadItemIndex(QWidget& widget) {
  if (auto* combo = qobject_cast<QComboBox*>(&widget)) return combo->currentIndex();
  if (auto* list = qobject_cast<QListWidget*>(&widget)) return list->currentRow();
  QVariant index = widget.property("currentIndex");
  return index.isValid() ? index.toInt() : -1;
}

// Applies one row; throws ConversionError where a value cannot be taken (the loading then stops).
void ApplyRow(TfrmMain& main, const SettingRow& row, const std::string& value) {
  switch (row.apply) {
    case SettingApply::EditText:
      if (auto* edit = Find<QLineEdit>(main, row.control)) edit->setText(Q(value));
      return;
    case SettingApply::EditTextThenSpin: {
      if (auto* edit = Find<QLineEdit>(main, row.control)) edit->setText(Q(value));
      int position = StrToInt(value);  // the spin control cannot take a text that is no number
      if (auto* spin = Find<UpDown>(main, row.partner)) spin->setPosition(position);
      // The spin control wrote its end into the edit; a larger number typed there stays.
      if (row.keepsTextAboveRange && row.low <= row.high && position > row.high) {
        if (auto* edit = Find<QLineEdit>(main, row.control)) edit->setText(Q(value));
      }
      return;
    }
    case SettingApply::CheckBox:
      if (auto* box = Find<QAbstractButton>(main, row.control)) {
        SetCheckedWithClick(*box, StrToInt(value) != 0);
      }
      return;
    case SettingApply::Radio:
      ApplyRadio(main, row.control, StrToInt(value) != 0);
      return;
    case SettingApply::RadioAutoElseMan: {
      ApplyRadio(main, row.control, StrToInt(value) != 0);
      auto* automatic = Find<QAbstractButton>(main, row.control);
      if (automatic && !automatic->isChecked()) ApplyRadio(main, row.partner, true);
      return;
    }
    case SettingApply::ItemIndex:
      if (auto* widget = Find<QWidget>(main, row.control)) ApplyItemIndex(*widget, StrToInt(value));
      return;
    case SettingApply::SpinBox:
      if (auto* spin = Find<QSpinBox>(main, row.control)) spin->setValue(StrToInt(value));
      return;
    case SettingApply::TrackBar:
      // The slider keeps the position inside its range (1 … 100 for the JPEG quality).
      if (auto* slider = Find<QAbstractSlider>(main, row.control)) slider->setValue(StrToInt(value));
      return;
    case SettingApply::FontName:
      if (WatermarkTab* tab = main.findChild<WatermarkTab*>()) tab->watermarkFont.setFamily(Q(value));
      return;
    case SettingApply::FontSize: {
      int points = StrToInt(value);
      WatermarkTab* tab = main.findChild<WatermarkTab*>();
      if (tab && points > 0) tab->watermarkFont.setPointSize(points);
      return;
    }
    case SettingApply::FontColor:
      if (WatermarkTab* tab = main.findChild<WatermarkTab*>()) {
        tab->watermarkColor = static_cast<Color>(StrToInt(value));
      }
      return;
    case SettingApply::ActivePage: {
      int index = StrToInt(value);
      // Hidden pages 5 and 10 become current too; the tab-change handler does not run.
      if (index >= 0 && index < main.pgcOperations->count()) {
        QSignalBlocker quiet(main.pgcOperations);
        main.pgcOperations->setCurrentIndex(index);
      }
      return;
    }
  }
}

// The value a row's control holds now, or nothing when the control does not exist.
std::optional<std::string> ReadBackRow(TfrmMain& main, const SettingRow& row) {
  auto number = [](int value) { return std::optional<std::string>(std::to_string(value)); };
  switch (row.apply) {
    case SettingApply::EditText:
    case SettingApply::EditTextThenSpin:
      if (auto* edit = Find<QLineEdit>(main, row.control)) return Bytes(edit->text());
      return std::nullopt;
    case SettingApply::CheckBox:
    case SettingApply::Radio:
    case SettingApply::RadioAutoElseMan:
      if (auto* button = Find<QAbstractButton>(main, row.control)) {
        return number(button->isChecked() ? 1 : 0);
      }
      return std::nullopt;
    case SettingApply::ItemIndex:
      if (auto* widget = Find<QWidget>(main, row.control)) return number(ReadItemIndex(*widget));
      return std::nullopt;
    case SettingApply::SpinBox:
      if (auto* spin = Find<QSpinBox>(main, row.control)) return number(spin->value());
      return std::nullopt;
    case SettingApply::TrackBar:
      if (auto* slider = Find<QAbstractSlider>(main, row.control)) return number(slider->value());
      return std::nullopt;
    case SettingApply::FontName:
      if (const WatermarkTab* tab = main.findChild<WatermarkTab*>()) {
        return Bytes(tab->watermarkFont.family());
      }
      return std::nullopt;
    case SettingApply::FontSize:
      if (const WatermarkTab* tab = main.findChild<WatermarkTab*>()) {
        int points = tab->watermarkFont.pointSize();
        // A font sized in pixels has no point size; 96 dots per inch convert it.
        if (points <= 0) points = tab->watermarkFont.pixelSize() * 72 / 96;
        return number(points);
      }
      return std::nullopt;
    case SettingApply::FontColor:
      if (const WatermarkTab* tab = main.findChild<WatermarkTab*>()) {
        return number(static_cast<int32_t>(tab->watermarkColor));
      }
      return std::nullopt;
    case SettingApply::ActivePage:
      return number(main.pgcOperations->currentIndex());
  }
  return std::nullopt;
}

std::string SettingsPath(const TfrmMain& main) {
  return JoinPath(main.folders().config, kSettingsFileName);
}

}  // namespace

void LoadSettings(TfrmMain& main) {
  main.setOutputOptions(OutputOptions{});
  ShowTipsSettings(main, TipsSettings{});
  try {
    const IniFile file = IniFile::Load(SettingsPath(main));
    main.setOutputOptions(OutputSettings::From(file).Options());
    ShowTipsSettings(main, TipsSettings::From(file));
    const SettingsFileRead read = ReadSettingsFile(file, main.folders().pictures);
    for (const auto& [row, value] : read.values) {
      try {
        ApplyRow(main, *row, value);
      } catch (...) {
        // A value its control cannot take leaves that control as it was; the loading goes on.
      }
    }
  } catch (...) {
    // An unreadable file changes nothing. Nothing is shown.
  }
}

void SaveSettings(TfrmMain& main) {
  try {
    std::string path = SettingsPath(main);
    IniFile file = IniFile::Load(path);
    for (const SettingRow& row : SettingsTable()) {
      if (std::optional<std::string> value = ReadBackRow(main, row)) {
        file.WriteString(kSettingsSection, row.key, *value);
      } else if (!file.HasKey(kSettingsSection, row.key)) {
        // A key whose control the window lacks keeps its place with its default.
        file.WriteString(kSettingsSection, row.key, SettingDefault(row, main.folders().pictures));
      }
    }
    WriteOwnSections(file, ReadSettingsFromWindow(main), main.folders().pictures);
    OutputSettings::Of(main.outputOptions()).WriteTo(file);
    TipsSettingsOfWindow(main).WriteTo(file);
    file.Save(path);
  } catch (...) {
    // Saving happens while the window closes; there is nobody to tell. An unreadable old file is
    // left as it is rather than replaced.
  }
}

SettingsValues ReadSettingsFromWindow(TfrmMain& main) {
  SettingsValues values = SettingsValues::Design(main.folders().pictures);
  for (const SettingRow& row : StoredSettings()) {
    if (std::optional<std::string> value = ReadBackRow(main, row)) values.Set(row.key, *value);
  }
  return values;
}

void WriteSettingToWindow(TfrmMain& main, const std::string& key, const std::string& value) {
  const SettingRow* row = FindSetting(key);
  if (!row) return;
  if (auto* edit = Find<QLineEdit>(main, row->control)) edit->setText(Q(value));
}

QWidget* SettingControl(TfrmMain& main, const std::string& key) {
  const SettingRow* row = FindSetting(key);
  return row ? Find<QWidget>(main, row->control) : nullptr;
}

}  // namespace tessaly
