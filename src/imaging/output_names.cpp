/*
 * Turns a name template and a run's source files into output names, and later into real paths.
 * ParseTemplate splits the template into pieces; the OutputNamePlan constructor expands and checks
 * them for each distinct source, leaving width and height as two-byte markers because the
 * picture's size is not known yet. The plan is shared through a process-wide slot behind a mutex,
 * which a thread can hide from itself. SizedOutputPath has to run once the size is known, to fill
 * the markers and make the folders. The other functions show and edit planned names, or find
 * sources whose outputs would share a name.
 */
#include "imaging/output_names.h"

#include <sys/stat.h>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "imaging/image_file.h"
#include "platform/errors.h"

namespace tessaly {

namespace {

// The size fields stay open in a planned name until the picture is made: a byte no file name of
// ours holds, then the field's letter.
constexpr char kOpenField = '\x01';
// The escape ends at the W because it is no hex digit; a field letter from A to F would be read as
// part of the number.
constexpr const char* kOpenWidth = "\x01W";
constexpr const char* kOpenHeight = "\x01H";
// The widest a size field becomes when filled in, for the length check made before.
constexpr size_t kSizeDigits = 10;

// The defaults matter: ParseTemplate appends a default Piece to begin a run of text, and a bare
// {counter} keeps width 1 and start 1, so it counts 1, 2, 3 without padding.
struct Piece {
  enum class Kind { kText, kName, kExt, kCounter, kDate, kWidth, kHeight, kFolder };
  Kind kind = Kind::kText;
  std::string text;        // kText: the text; kDate: the strftime format
  int width = 1;           // kCounter
  long long start = 1;     // kCounter
};

[[noreturn]] void Refuse(const std::string& nameTemplate, const std::string& what) {
  throw ConversionError("The name template \"" + nameTemplate + "\" " + what);
}

// An empty text, or a lone "-" where a sign is allowed, gives false, so callers need only bound
// the length before converting to a number.
bool AllDigits(const std::string& text, bool sign) {
  size_t i = sign && !text.empty() && text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Each "%" needs one letter of the list right after it, so strftime's flags, widths and E or O
// modifiers are refused, as is a "%" at the end.
void CheckDateFormat(const std::string& nameTemplate, const std::string& format) {
  static const std::string kAllowed = "YmdHMSyjbBaAeIpu%";
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 == format.size() || kAllowed.find(format[i + 1]) == std::string::npos) {
      Refuse(nameTemplate, "has a date format with an unknown field \"" + format.substr(i, 2) + "\"");
    }
    // Steps over the letter, so the second "%" of "%%" does not start another field.
    ++i;
  }
}

// Splits at the first colon, so a date format keeps its own: "date:%H:%M" gives the format
// "%H:%M". For "counter:3:10" the rest "3:10" is split once more, into width 3 and start 10.
Piece FieldPiece(const std::string& nameTemplate, const std::string& field) {
  const size_t colon = field.find(':');
  const std::string name = field.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : field.substr(colon + 1);
  Piece piece;
  auto plain = [&](Piece::Kind kind) {
    if (colon != std::string::npos) Refuse(nameTemplate, "gives the field {" + name + "} a value");
    piece.kind = kind;
    return piece;
  };
  if (name == "name") return plain(Piece::Kind::kName);
  if (name == "ext") return plain(Piece::Kind::kExt);
  if (name == "width") return plain(Piece::Kind::kWidth);
  if (name == "height") return plain(Piece::Kind::kHeight);
  if (name == "folder") return plain(Piece::Kind::kFolder);
  if (name == "date") {
    piece.kind = Piece::Kind::kDate;
    piece.text = colon == std::string::npos ? "%Y-%m-%d" : rest;
    if (piece.text.empty()) Refuse(nameTemplate, "has an empty date format");
    CheckDateFormat(nameTemplate, piece.text);
    return piece;
  }
  if (name == "counter") {
    piece.kind = Piece::Kind::kCounter;
    if (colon == std::string::npos) return piece;
    const size_t second = rest.find(':');
    const std::string width = rest.substr(0, second);
    // The order of the tests matters: digits and length come first, so std::stoi never gets an
    // empty text or a number too large for an int.
    if (!AllDigits(width, false) || width.size() > 2 || std::stoi(width) < 1 || std::stoi(width) > 12) {
      Refuse(nameTemplate, "needs a counter width from 1 to 12, not \"" + width + "\"");
    }
    piece.width = std::stoi(width);
    if (second != std::string::npos) {
      const std::string start = rest.substr(second + 1);
      // Twelve characters, sign included, fit a long long with ample room for the entry's index
      // that Expand adds.
      if (!AllDigits(start, true) || start.size() > 12) {
        Refuse(nameTemplate, "needs a whole number as the counter's start, not \"" + start + "\"");
      }
      piece.start = std::stoll(start);
    }
    return piece;
  }
  Refuse(nameTemplate, "has an unknown field {" + field + "} (one of {name}, {ext}, {counter}, "
                       "{date}, {width}, {height}, {folder})");
}

// Doubled braces are tested before single ones, so "{{a}}" gives the text "{a}". A field runs to
// the first "}" after its "{", so a date format cannot contain that character.
std::vector<Piece> ParseTemplate(const std::string& nameTemplate) {
  std::vector<Piece> pieces;
  auto text = [&pieces](char c) {
    if (pieces.empty() || pieces.back().kind != Piece::Kind::kText) pieces.emplace_back();
    pieces.back().text += c;
  };
  for (size_t i = 0; i < nameTemplate.size(); ++i) {
    const char c = nameTemplate[i];
    if ((c == '{' || c == '}') && i + 1 < nameTemplate.size() && nameTemplate[i + 1] == c) {
      text(c);
      ++i;
    } else if (c == '{') {
      const size_t close = nameTemplate.find('}', i);
      if (close == std::string::npos) Refuse(nameTemplate, "has a \"{\" without its \"}\"");
      pieces.push_back(FieldPiece(nameTemplate, nameTemplate.substr(i + 1, close - i - 1)));
      i = close;
    } else if (c == '}') {
      Refuse(nameTemplate, "has a \"}\" without its \"{\" (write \"}}\" for the character)");
    } else if (c == kOpenField || c == '\0') {
      Refuse(nameTemplate, "holds a control character");
    } else {
      text(c);
    }
  }
  if (!nameTemplate.empty() && nameTemplate[0] == '/') {
    Refuse(nameTemplate, "is an absolute path: outputs go under the output folder");
  }
  // Fields never hold a "/", so a "." or ".." folder can only come from the text as typed.
  std::string sample = "/";
  // With "x" for each field and a slash at both ends, one search finds a ".." folder in any
  // position: "../{name}" becomes "/../x/" and is refused, while "..{name}" becomes "/..x/" and
  // passes.
  for (const Piece& piece : pieces) sample += piece.kind == Piece::Kind::kText ? piece.text : "x";
  sample += "/";
  if (sample.find("/../") != std::string::npos) {
    Refuse(nameTemplate, "leads out of the output folder (\"..\")");
  }
  if (sample.find("/./") != std::string::npos) Refuse(nameTemplate, "has a folder named \".\"");
  return pieces;
}

std::string FormatDate(const std::string& format, const std::tm& time) {
  char buffer[512];
  // strftime returns 0 when the result does not fit, and the date is then an empty text; the
  // buffer's content is unspecified in that case, so the length must come from n.
  const size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &time);
  return std::string(buffer, n);
}

// The date a photo was taken (EXIF), else the modification time of the file.
std::tm DateOf(const std::string& path) {
  std::tm taken{};
  if (PhotoDateTaken(*SourcePhotoData(path), taken)) return taken;
  struct stat st {};
  // A file that cannot be read fails when it is loaded; its name does not matter.
  const time_t modified = stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
  localtime_r(&modified, &taken);
  return taken;
}

// The sign does not count towards the width, and longer numbers are not cut: with width 3, 7 gives
// "007", -5 gives "-005" and 1234 stays "1234".
std::string Padded(long long value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

// A field's value as a part of a name: a "/" in it would make a folder, the open-field byte a field.
std::string NamePart(std::string value) {
  for (char& c : value) {
    if (c == '/' || c == kOpenField) c = '_';
  }
  return value;
}

// Works on the text of the path alone, apart from the current folder that a relative path is
// joined to: symbolic links are not resolved and the file need not exist.
std::filesystem::path Normal(const std::string& path) {
  return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal();
}

// `index` is the source's place in the whole list, counted from 0, so a counter starting at 10
// gives the third entry 12.
std::string Expand(const std::vector<Piece>& pieces, const std::string& source, size_t index) {
  const std::string fileName = ExtractFileName(source);
  const std::string ext = ExtractFileExt(fileName);
  std::string out;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::Kind::kText: out += piece.text; break;
      case Piece::Kind::kName: out += NamePart(fileName.substr(0, fileName.size() - ext.size())); break;
      case Piece::Kind::kExt: out += NamePart(ext.empty() ? "" : ext.substr(1)); break;
      case Piece::Kind::kCounter: out += Padded(piece.start + (long long)index, piece.width); break;
      // The date does not go through NamePart, so a "/" in its format divides folders: "%Y/%m"
      // gives "2024/05". CheckPlannedName looks at the resulting parts afterwards.
      case Piece::Kind::kDate: out += FormatDate(piece.text, DateOf(source)); break;
      case Piece::Kind::kWidth: out += kOpenWidth; break;
      case Piece::Kind::kHeight: out += kOpenHeight; break;
      case Piece::Kind::kFolder: out += NamePart(Normal(source).parent_path().filename().string()); break;
    }
  }
  return out;
}

// The folders of `source`'s parent under `base` ("2024/05/"), or "" when it is not under it.
std::string TreePart(const std::string& source, const std::filesystem::path& base) {
  if (base.empty()) return "";
  const std::filesystem::path parent = Normal(source).parent_path();
  // With base "/p", a source "/p/2024/05/a.jpg" gives "2024/05". A source directly in the base
  // gives ".", which must become an empty prefix, and one outside gives a path starting with "..".
  const std::filesystem::path relative = parent.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return "";
  const std::string text = relative.string();
  return text == "." ? "" : text + "/";
}

// Refuses a planned name that is empty, leaves the output folder or is longer than a name may be.
void CheckPlannedName(const std::string& nameTemplate, const std::string& source,
                      const std::string& stem) {
  auto refuse = [&](const std::string& what) {
    throw ConversionError("The name template \"" + nameTemplate + "\" gives \"" + source + "\" " + what);
  };
  if (stem.empty()) refuse("an empty name");
  if (stem[0] == '/') refuse("a path outside the output folder");
  size_t start = 0;
  // Stems carry no extension yet, so room for one is set aside in the last part: the source's own
  // length, but at least five bytes.
  const size_t extension = std::max<size_t>(ExtractFileExt(ExtractFileName(source)).size(), 5);
  for (;;) {
    const size_t slash = stem.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string part = stem.substr(start, last ? std::string::npos : slash - start);
    if (part.empty()) refuse(last ? "an empty name" : "an empty folder name (\"//\")");
    if (part == "..") refuse("a path outside the output folder (\"..\")");
    if (part == ".") refuse("a folder named \".\"");
    size_t length = part.size();
    // A marker already counts as two bytes, so each adds eight to reach its widest. A part made of
    // two markers with an "x" between them is 5 bytes long and counts as 21.
    for (size_t at = part.find(kOpenField); at != std::string::npos; at = part.find(kOpenField, at + 1))
      length += kSizeDigits - 2;
    if (length + (last ? extension : 0) > NAME_MAX) {
      refuse("a name longer than the file system allows (" + std::to_string(NAME_MAX) + " bytes)");
    }
    if (last) break;
    start = slash + 1;
  }
}

struct ActivePlan {
  std::mutex mutex;
  std::shared_ptr<const OutputNamePlan> plan;
};
// A function-local static is built on first use, and the language makes that first use
// thread-safe.
ActivePlan& Active() {
  static ActivePlan active;
  return active;
}

// Makes the folders of `path` from below `folder` down to its parent.
void MakeFoldersBelow(const std::string& folder, const std::string& path) {
  // The search starts past the slash after `folder`, so `folder` itself is not made here. For
  // "/out" and "/out/2024/05/a.jpg" it makes "/out/2024", then "/out/2024/05". EEXIST is accepted
  // because another worker may have made the same folder first.
  for (size_t slash = path.find('/', folder.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      throw FileError("Cannot create the folder \"" + part + "\": " + std::strerror(errno));
    }
  }
}

}  // namespace

// Parses for the exceptions alone and drops the pieces, so a bad template can be reported before
// there is a list of files.
void CheckNameTemplate(const std::string& nameTemplate) { ParseTemplate(nameTemplate); }

bool UsesNamePlan(const OutputOptions& options) {
  return !options.nameTemplate.empty() || options.keepFolderTree;
}

// Planning writes nothing to disk, and the first name that fails its check throws, so no partial
// plan comes into being. An empty template means "{name}", which is the case when just the folder
// tree is kept.
OutputNamePlan::OutputNamePlan(const std::vector<std::string>& entries, const std::string& outputFolder,
                               const std::string& treeBase, const OutputOptions& options)
    : outputFolder_(outputFolder) {
  const std::vector<Piece> pieces =
      ParseTemplate(options.nameTemplate.empty() ? "{name}" : options.nameTemplate);
  const std::filesystem::path base =
      options.keepFolderTree && !treeBase.empty() ? Normal(treeBase) : std::filesystem::path();
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& source = entries[i];
    // The skipped entry still uses up its index: for a, b, a, c a plain {counter} gives a 1, b 2
    // and c 4.
    if (stems_.count(source)) continue;  // listed twice: the first place names it
    std::string stem = TreePart(source, base) + Expand(pieces, source, i);
    CheckPlannedName(options.nameTemplate, source, stem);
    stems_.emplace(source, std::move(stem));
  }
}

// The result points into the plan, so the caller must keep the plan alive while using it. It is
// null for a source that was not in the list, and the lookup needs the same spelling of the path.
const std::string* OutputNamePlan::StemOf(const std::string& source) const {
  const auto it = stems_.find(source);
  return it == stems_.end() ? nullptr : &it->second;
}

std::string TreeBaseFolder(const std::vector<std::string>& entries, const std::string& searchFolder) {
  if (entries.empty()) return "";
  // Compares whole path components, not characters, so "/p/ab" is not under "/p/a". A folder
  // counts as under itself, since the relative path is then ".".
  auto under = [](const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
  };
  if (!searchFolder.empty()) {
    const std::filesystem::path search = Normal(searchFolder);
    bool all = true;
    for (const std::string& entry : entries) all = all && under(Normal(entry), search);
    if (all) return search.string();
  }
  // Used when there is no search folder or some entry lies outside it. The candidate only ever
  // gets shorter, so entries already passed stay under it: "/p/a/x.jpg" and "/p/b/y.jpg" begin
  // with "/p/a" and end with "/p". The root has no relative path, which stops the climb.
  std::filesystem::path common = Normal(entries[0]).parent_path();
  for (const std::string& entry : entries) {
    while (!under(Normal(entry), common) && common.has_relative_path()) common = common.parent_path();
  }
  return common.string();
}

std::shared_ptr<const OutputNamePlan> PlanOutputNames(const std::vector<std::string>& entries,
                                                      const std::string& outputFolder,
                                                      const std::string& searchFolder,
                                                      const OutputOptions& options) {
  if (!UsesNamePlan(options)) return nullptr;
  const std::string base = options.keepFolderTree ? TreeBaseFolder(entries, searchFolder) : "";
  return std::make_shared<const OutputNamePlan>(entries, outputFolder, base, options);
}

namespace {
thread_local bool planHidden = false;
}  // namespace

// Saving the former value lets these objects nest: when an inner one ends, the plan stays hidden
// until the outer one ends too. The flag is per thread, so the object must end on the thread that
// made it.
NoNamePlanOnThisThread::NoNamePlanOnThisThread() : outer_(planHidden) { planHidden = true; }

NoNamePlanOnThisThread::~NoNamePlanOnThisThread() { planHidden = outer_; }

// Returns a shared pointer copied under the lock, so a caller's plan stays valid even if another
// thread replaces the active one meanwhile.
std::shared_ptr<const OutputNamePlan> ActiveNamePlan() {
  if (planHidden) return nullptr;
  ActivePlan& active = Active();
  std::lock_guard<std::mutex> lock(active.mutex);
  return active.plan;
}

void SetActiveNamePlan(std::shared_ptr<const OutputNamePlan> plan) {
  ActivePlan& active = Active();
  std::lock_guard<std::mutex> lock(active.mutex);
  active.plan = std::move(plan);
}

// The former plan is read before the new one is set, and the destructor puts it back. The slot is
// common to all threads, so scopes must end in the reverse order of their making.
NamePlanScope::NamePlanScope(std::shared_ptr<const OutputNamePlan> plan) : before_(ActiveNamePlan()) {
  SetActiveNamePlan(std::move(plan));
}

NamePlanScope::~NamePlanScope() { SetActiveNamePlan(std::move(before_)); }

// For 800 × 600, a name of the width marker, "x" and the height marker becomes "800x600". Without
// an active plan the path comes back unchanged and no folder is made.
std::string SizedOutputPath(const std::string& path, int width, int height) {
  const std::shared_ptr<const OutputNamePlan> plan = ActiveNamePlan();
  if (!plan) return path;
  std::string sized;
  sized.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == kOpenField && i + 1 < path.size()) {
      sized += std::to_string(path[i + 1] == 'W' ? width : height);
      ++i;
    } else {
      sized += path[i];
    }
  }
  const std::string& folder = plan->outputFolder();
  // The slash after the folder is tested as well, so "/out2/a.jpg" is not taken for a path below
  // "/out".
  if (sized.size() > folder.size() + 1 && sized.compare(0, folder.size(), folder) == 0 &&
      sized[folder.size()] == '/') {
    MakeFoldersBelow(folder, sized);
  }
  return sized;
}

namespace {

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` cannot loop
  // forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string WithSizeFieldsShown(const std::string& path) {
  return Replaced(Replaced(path, kOpenWidth, "{width}"), kOpenHeight, "{height}");
}

std::string EditableOutputName(const std::string& planned) {
  const size_t slash = planned.rfind('/');
  return WithSizeFieldsShown(slash == std::string::npos ? planned : planned.substr(slash + 1));
}

// Replaces the last part of `planned` and keeps its folders: "2024/a" with "b" typed gives
// "2024/b". It undoes what EditableOutputName showed, so an untouched {width} becomes a marker
// again.
std::string TypedOutputName(const std::string& planned, const std::string& typed) {
  if (typed.empty()) throw FileError("The output file name is empty; nothing was written.");
  // The typed name is a name inside the output folder, never a path out of it.
  if (typed.find('/') != std::string::npos || typed == "." || typed == ".." ||
      typed.find(kOpenField) != std::string::npos) {
    throw FileError("The output file name \"" + typed +
                    "\" is not a file name inside the output folder; nothing was written.");
  }
  std::string name = typed;
  // Without an active plan SizedOutputPath would not fill markers, so a typed "{width}" then stays
  // as plain text.
  if (ActiveNamePlan()) name = Replaced(Replaced(name, "{width}", kOpenWidth), "{height}", kOpenHeight);
  size_t length = name.size();
  for (size_t at = name.find(kOpenField); at != std::string::npos; at = name.find(kOpenField, at + 1))
    length += kSizeDigits - 2;
  if (length > NAME_MAX) {
    throw FileError("The output file name \"" + typed + "\" is longer than the file system allows (" +
                    std::to_string(NAME_MAX) + " bytes); nothing was written.");
  }
  const size_t slash = planned.rfind('/');
  return slash == std::string::npos ? name : planned.substr(0, slash + 1) + name;
}

std::string WithoutSizeFields(std::string stem) {
  for (size_t at; (at = stem.find(kOpenField)) != std::string::npos;) stem.erase(at, 2);
  return stem;
}

// Each later entry is paired with the first one of the same name, so three sources sharing a name
// give two meetings. `outputName` is called again for entries whose hashes agree, so it must give
// the same name both times.
std::vector<OutputMeeting> FindOutputMeetings(
    const NameList& entries,
    const std::function<std::string(const std::string&)>& outputName) {
  // By the hash of each name, sorted, so a list of millions takes 16 bytes an entry, not a map of
  // its names; entries of one hash are told apart by their names.
  std::vector<std::pair<size_t, size_t>> byName;
  byName.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) byName.emplace_back(std::hash<std::string>{}(outputName(std::string(entries[i]))), i);
  // Pairs of equal hash are ordered by index, which makes the entry that firstOf keeps the
  // earliest in the list.
  std::sort(byName.begin(), byName.end());
  std::vector<OutputMeeting> meetings;
  for (size_t start = 0; start < byName.size();) {
    size_t end = start + 1;
    while (end < byName.size() && byName[end].first == byName[start].first) ++end;
    if (end - start > 1) {
      std::map<std::string, size_t> firstOf;  // the few entries of one hash
      for (size_t k = start; k < end; ++k) {
        const size_t i = byName[k].second;
        std::string name = outputName(std::string(entries[i]));
        const auto [it, added] = firstOf.emplace(name, i);
        // The same source listed twice is no meeting, since both places stand for one file.
        if (!added && entries[it->second] != entries[i]) meetings.push_back({it->second, i, std::move(name)});
      }
    }
    start = end;
  }
  // Groups were visited in hash order; this puts the meetings back in list order. No index appears
  // twice as `second`, so the order has no ties.
  std::sort(meetings.begin(), meetings.end(),
            [](const OutputMeeting& a, const OutputMeeting& b) { return a.second < b.second; });
  return meetings;
}

}  // namespace tessaly
