#pragma once
// Reading and writing the settings file tessaly.dat beside the program into the main window's
// controls, through the one settings table.

#include <string>

#include "app/settings_table.h"

class QWidget;

namespace tessaly {

class TfrmMain;

// Applies tessaly.dat in main.folders().config to the window's controls key by key in the table's
// order. A missing file, or a section Common without keys, touches nothing. A value that cannot
// be applied (a spin control's text that is no whole number) leaves that control at its design
// value and the loading goes on. A control that does not exist is skipped. Nothing is shown. No
// throw.
void LoadSettings(TfrmMain& main);

// Writes every key of the table from the window's controls into tessaly.dat in main.folders().config,
// keeping other keys and sections. A write error ends the saving silently. No throw.
void SaveSettings(TfrmMain& main);

// Every key's value as the window's controls hold it now, as SaveSettings would write it (a
// control that does not exist gives its design value).
SettingsValues ReadSettingsFromWindow(TfrmMain& main);

// Writes `value` as the text of the edit of `key`, as typing it would (its change handler runs).
void WriteSettingToWindow(TfrmMain& main, const std::string& key, const std::string& value);

// The control of `key`, or nullptr (the watermark font has none).
QWidget* SettingControl(TfrmMain& main, const std::string& key);

}  // namespace tessaly
