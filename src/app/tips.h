#pragma once
// The tips line's data: the tips file (one tip per line, text and link separated by "@#$"), the
// choice of a tip, which links may be opened, and the download of the tips page.
#include <string>
#include <vector>

namespace tessaly {

// The tips page on the maker's web site.
constexpr const char* kTipsAddress = "http://www.korvane.example/tips.asp";
// The tips file beside the program.
constexpr const char* kTipsFileName = "tipsupd.dat";
// How long a download may take in all (name look-up, connection, reading) before it gives up.
constexpr int kTipsTimeoutMs = 5000;

struct Tip {
  std::string text;  // shown in the label (followed by " >>") and as its hint
  std::string link;  // opened by a click
};

// Splits `body` into lines ending at CR, LF or CR LF; a final line break adds no empty line.
std::vector<std::string> SplitTipLines(const std::string& body);

// The lines of the tips file at `path`. Throws FileError when it cannot be read.
std::vector<std::string> ReadTipsFile(const std::string& path);

// One line as a tip: the text before the first "@#$" and the link after it (later separators
// belong to the link). A line without the separator has an empty text and the link from its third
// character on, as the tips line has always shown such lines.
Tip SplitTip(const std::string& line);

// The label caption of a tip text: the text followed by " >>".
std::string TipCaption(const std::string& text);

// True when `link` is an http:// or https:// address (scheme without case); only those are opened.
bool IsWebLink(const std::string& link);

// Fetches `address` (http only) with a plain HTTP/1.0 GET (agent "URLCheck", no caching), through
// the proxy of http_proxy unless no_proxy names the host, reading the body in chunks of at most
// 4096 bytes, and gives up after `timeoutMs` in all. Returns the
// body whatever the server's status, or an empty text when nothing could be fetched. No throw.
std::string HttpGetBody(const std::string& address, int timeoutMs = kTipsTimeoutMs);

// Fetches `address` into `targetPath`, replacing it; the file is written even when the download
// failed (then empty). Throws FileError only when the file cannot be written.
void DownloadTips(const std::string& address, const std::string& targetPath);

}  // namespace tessaly
