#pragma once
// The tips line at the bottom of the main window: tmrTips every 15 s and the click on lblTips.
#include <functional>
#include <string>

#include "app/tips.h"
#include "app/tips_settings.h"

class QObject;

namespace tessaly {

class TfrmMain;

// Fetches `address` (http or https) through Qt Network without ever blocking: returns at once
// and later calls `done` on this thread with what the tips file should hold (see
// TipsFileContent): the body of a reply read to its end, or nothing when the download failed,
// took longer than `timeoutMs` in all (however the data trickles in), passed kTipsBodyLimit or
// was sent further than kTipsMaxRedirects redirects or to another scheme. Asks with agent
// "URLCheck" and no caching, through the system's proxy settings (http_proxy, no_proxy) except
// for this machine itself. The fetch belongs to `parent`; destroying that ends it without a call.
void FetchTips(QObject* parent, const std::string& address,
               std::function<void(const std::string& content)> done, int timeoutMs = kTipsTimeoutMs);

// Ends the network access the downloads share, when the program ends: the kept connections are
// closed, waiting for the connection thread to let go of them (a moment when a server has been
// flooding it). A later FetchTips starts it again.
void EndTipsDownloads();

// Connects tmrTips (15000 ms, running) and the click on lblTips. The first tick starts the
// download of the tips into tipsupd.dat and shows a random tip once it has ended; every later
// tick shows a random tip. With the download turned off (chkDownloadTips) nothing is fetched:
// the ticks show the tips of a tips file kept from before, if there is one. No throw.
void StartTips(TfrmMain& main);

// One tick of tmrTips (public so tests need not wait 15 seconds). A tips file that cannot be
// written when the download ends is shown in the error box.
void tmrTipsTimer(TfrmMain& main);

// True while the first tick's download is under way.
bool TipsDownloadRunning(const TfrmMain& main);

// Opens main.tipLink in the browser when it is an http or https address; otherwise nothing.
void lblTipsClick(TfrmMain& main);

// The address the first tick fetches when the settings name none; the maker's tips page unless a
// test points it elsewhere.
void SetTipsAddress(const std::string& address);

// Shows `settings` in the about page's controls (an empty address as the one SetTipsAddress set).
void ShowTipsSettings(TfrmMain& main, const TipsSettings& settings);
// The settings the about page's controls say.
TipsSettings TipsSettingsOfWindow(const TfrmMain& main);

}  // namespace tessaly
