#pragma once
// What a screen reader hears of the window and where Tab goes: every field is tied to its visible
// label (its buddy), fields and buttons that show no caption of their own get names from the
// catalogs, the focus goes from the tab bar through the page's own controls to the shared rows,
// and the hidden pages cannot be reached by keyboard.

namespace tessaly {

class TfrmMain;

// Run once the tabs are installed.
void MakeWindowAccessible(TfrmMain& main);

}  // namespace tessaly
