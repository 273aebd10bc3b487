#pragma once
// Reading and writing the settings file tessaly.dat beside the program into the main window's
// controls, through the one settings table.

namespace tessaly {

class TfrmMain;

// Applies tessaly.dat in main.folders().config to the window's controls key by key in the table's order.
// A missing file, or a section Common without keys, touches nothing. An error while applying a
// key ends the loading silently at that key. A control that does not exist is skipped. No throw.
void LoadSettings(TfrmMain& main);

// Writes every key of the table from the window's controls into tessaly.dat in main.folders().config,
// keeping other keys and sections. A write error ends the saving silently. No throw.
void SaveSettings(TfrmMain& main);

}  // namespace tessaly
