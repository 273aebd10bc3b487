#pragma once
// The tips line's data: the tips file (one tip per line, text and link separated by "@#$"), the
// choice of a tip, which links may be opened, and the download of the tips page.
#include <cstddef>
#include <string>
#include <vector>

namespace tessaly {

// The tips page on the maker's web site.
constexpr const char* kTipsAddress = "http://www.korvane.example/tips.asp";
// The tips file beside the program.
constexpr const char* kTipsFileName = "tipsupd.dat";
// How long a download may take in all (name look-up, connection, redirects, reading) before it
// gives up, however the data arrives.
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

// The download of the tips page (done by the window through Qt Network) keeps to these rules,
// written here so that they are the same everywhere and can be tested without a network.
// The largest body kept; a longer one makes the download fail (the tips file is then empty).
constexpr size_t kTipsBodyLimit = size_t(64) << 10;
// The most redirects followed, each to an http or https address.
constexpr int kTipsMaxRedirects = 3;

// A tips reply's body as it arrives in pieces. Once the pieces pass kTipsBodyLimit the body is
// dropped and stays empty: a page cut at the limit would be a list of tips cut in the middle.
class TipsBody {
 public:
  // Appends `size` bytes; false once the body has passed the limit (nothing more is kept).
  bool Append(const char* data, size_t size);
  bool overflowed() const { return overflowed_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool overflowed_ = false;
};

// Whether the download may follow its `count`-th redirect (1 for the first) to `target`: an
// absolute http or https address, and no more than kTipsMaxRedirects in all.
bool MayFollowRedirect(const std::string& target, int count);

// How a tips download ended, as the window saw it.
struct TipsOutcome {
  bool answered = false;  // a server's reply (any status) was read to its end
  bool cut = false;       // ended by the deadline, the body limit or a refused redirect
};

// What the tips file holds after a download: the body of a reply read to its end in time (an
// error page too, as the page has always been stored), else nothing.
std::string TipsFileContent(const TipsOutcome& outcome, const TipsBody& body);

}  // namespace tessaly
