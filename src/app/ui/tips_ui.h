#pragma once
// The tips line at the bottom of the main window: Timer1 every 15 s and the click on lblTips.
#include <string>

namespace tessaly {

class TfrmMain;

// Connects Timer1 (15000 ms, running) and the click on lblTips. The first tick downloads the
// tips into tipsupd.dat; every tick shows a random tip. No throw.
void StartTips(TfrmMain& main);

// One tick of Timer1 (public so tests need not wait 15 seconds). Throws FileError when the tips
// file cannot be written; the timer's guard shows it in the error box.
void Timer1Timer(TfrmMain& main);

// Opens main.tipLink in the browser when it is an http or https address; otherwise nothing.
void lblTipsClick(TfrmMain& main);

// The address the first tick fetches; the maker's tips page unless a test points it elsewhere.
void SetTipsAddress(const std::string& address);

}  // namespace tessaly
