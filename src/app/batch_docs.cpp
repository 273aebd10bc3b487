/*
 * Builds the texts that document the command line and the settings keys: the option part of
 * --help, the --list-keys listing and the man page. One option table, made on first use, feeds the
 * help text, the man page and the test of whether an option needs a value. The key texts come from
 * the parameter groups instead, and both outputs describe a key's type, range and design value
 * through the same helper. Plain text is wrapped here to a fixed width, while the man page leaves
 * filling to roff and needs its text escaped. Everything is returned as a string; nothing is
 * printed here.
 */
#include "app/batch_docs.h"

#include <cctype>
#include <sstream>

#include "app/operation_registry.h"
#include "app/output_settings.h"
#include "app/settings_table.h"
#include "platform/errors.h"

namespace tessaly {

namespace {

// Wrap counts characters against this, not bytes, and a single word too long for the line still
// goes past it.
constexpr size_t kWidth = 79;      // a line of --help or --list-keys: at most 79 characters
constexpr size_t kHelpColumn = 25;  // where --help's descriptions start

// The number of characters of UTF-8 `text` (bytes that do not start a character do not count).
size_t Columns(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them and
  // they add 0. The three bytes of "…" therefore count as one column. The loop reads unsigned
  // char, so bytes above 0x7F do not turn negative.
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// `text` wrapped into lines of at most `width` columns, each after `indent` spaces; the first
// line's indent is left to the caller when `first` is false.
std::string Wrap(const std::string& text, size_t indent, bool first = true, size_t width = kWidth) {
  // Reading word by word treats each run of blanks or line breaks as one separator, so line breaks
  // inside the text do not survive.
  std::istringstream words(text);
  std::string out = first ? std::string(indent, ' ') : "";
  // Counting starts at the indent even when the caller writes the start of the first line, so that
  // caller should have filled no more than `indent` columns.
  size_t column = indent;
  bool lineEmpty = true;
  std::string word;
  while (words >> word) {
    // The 1 is the space before the word. At width 79 and column 70, a word of 8 characters gives
    // 79 and stays, while one of 9 starts a new line. The lineEmpty test puts a word longer than
    // the whole line on a line of its own, uncut, and avoids a blank line before it.
    if (!lineEmpty && column + 1 + Columns(word) > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += Columns(word);
    lineEmpty = false;
  }
  return out + "\n";
}

// Text for roff: backslashes and minus signs escaped, a line that would start a request kept.
std::string Roff(const std::string& text) {
  std::string out;
  // The start of the string counts as the start of a line, even if the caller puts the result
  // after a macro name. That does no harm, since the added \& prints nothing.
  bool lineStart = true;
  for (char c : text) {
    // Roff reads a line beginning with a full stop or an apostrophe as a request and would not
    // print it. The zero-width \& in front makes it ordinary text, so ".dat" becomes "\&.dat".
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// Each row holds the names, the value's placeholder, the help text, the man page's extra text and
// the mark for output options. A null placeholder means a plain switch, and one that begins with
// "[" means the value may be left out. Where a row ends in "nullptr, true", the nullptr only fills
// the place of the extra text. Help texts carry no final full stop, and mostly start in lower
// case, because ManPage adds the stop and the capital itself.
std::vector<BatchOption> MakeOptions() {
  return {
      {"--settings", "FILE",
       "settings to start from (default: the window's tessaly.dat, beside a portable program, "
       "else in ~/.config/tessaly; without one, the window's design values)"},
      {"--set", "KEY=VALUE",
       "change one setting after loading, as the settings file would; the value is checked "
       "against the key's type and range (KEY is one of the keys --list-keys lists; may be "
       "repeated)",
       "A choice may be given by its index or its name. The settings file itself is never "
       "written."},
      {"--list-keys", "[TAB]",
       "list the settings keys with their types, ranges or choices, design values and what "
       "they do; TAB is one of " + KeyGroupNames() + " (default: all)"},
      {"--tab", "NAME",
       "the tab whose start button runs: " + OperationNames() +
           " (default: the tab that was active, ActiveIndex)"},
      {"--recipe", "NAME|FILE",
       "run a recipe instead of a tab: a preset saved by the window (in the recipes folder "
       "beside the settings file) or a recipe file; its steps run in order on each picture, "
       "decoded once and written once, its [Output] options over the settings' ones",
       "The recipe file format is described under RECIPE FILES. A recipe that names an unknown "
       "operation, key or value is refused with its line, step and key, and nothing runs."},
      {"--step", "OPERATION",
       "add a step to the recipe (after --recipe's), starting from the design values; each --set "
       "after it sets one of that step's keys"},
      {"--save-recipe", "FILE",
       "write the recipe given (--recipe, --step and the output options) to FILE instead of "
       "running it"},
      {"--out", "DIR", "output folder (default: SaveNewDir); it must exist; with FILE -, the output file"},
      {"--jobs", "N",
       "handle files on N threads (default: one per processor core; 1 keeps the window's order "
       "exactly; results are the same)"},
      {"--memory-limit", "SIZE",
       "memory the files in hand may take together, as 4G or 512M (default: three quarters of "
       "the memory available); files wait for it, and a file that could never fit is named"},
      {"--canvas-color", "RRGGBB", "canvas colour of the resize tab (default: white)"},
      {"--quiet", nullptr, "no progress line and no summary at the end",
       "Without it the progress line is drawn only when standard error is a terminal whose TERM "
       "is set and not dumb; otherwise the messages come as plain lines."},
      {"--no-sandbox", nullptr,
       "do not confine the run (by default, once its inputs are read, it may read only its input "
       "folders, fonts and libraries, write only into the output folder, and start no program "
       "and open no network connection)",
       "The confinement uses Landlock and a seccomp filter. A decoder that tries more fails on "
       "its file, which is reported as failed, and the run goes on. A kernel without Landlock "
       "or seccomp runs the files anyway, with one line saying what is not confined. Without "
       "--quiet, standard error says which confinement was applied."},
      {"--files-from", "LIST",
       "also handle the names in LIST, one a line (- = standard input)",
       "The names come after the FILE arguments. A line ends before a carriage return (a list "
       "written on Windows) and before trailing blanks; otherwise each name is taken byte for "
       "byte. May be repeated."},
      {"--null", nullptr,
       "the names in LIST end with a NUL byte (find -print0); every byte is part of a name, "
       "trailing blanks included"},
      {"--shard", "I/N",
       "handle only share I (0 to N-1) of N of the list; N runs with I = 0 ... N-1 together "
       "write what one run writes",
       "Files whose outputs could meet fall into the same share in list order, and the shares "
       "depend only on the names, so N processes on any machines, given the same list, write "
       "exactly what one run writes."},
      {"--report", "LOG",
       "append one JSON line per file as it ends: source, output, status (written, skipped, "
       "failed), error, bytes_in, bytes_out, ms, and warnings when there are any (- = standard "
       "output)",
       "Each line is written at once, so a killed run leaves every finished file in the log. "
       "Bytes of a name that are not UTF-8 are written as \\udcXY. A skipped or failed entry's "
       "error says why; a warning names an output that replaced the output of another source "
       "of the same run."},
      {"--resume", "LOG",
       "skip the files LOG lists as written whose output is still there with the size written "
       "(may be repeated; may be the --report LOG itself; a LOG that does not exist yet is "
       "empty)"},
      {"--dry-run", nullptr,
       "write nothing: name each entry of this share with its planned output and what it would "
       "give (written, skipped with the reason, resumed), then stop",
       "No output, report or temporary file is made. The exit status is the one the run would "
       "have for the entries skipped by their names (1 when there is any)."},
      {"--resume-any", nullptr,
       "resume from a LOG written by another job (another tab, settings, output options or "
       "shard count), which --resume refuses",
       "Each run appends a line {\"job\":\"…\",\"tab\":…,\"shards\":…} to its report: a "
       "fingerprint of the tab, the values of the settings its job is made from, the output "
       "options and the shard count. --resume refuses a LOG whose last fingerprint differs, "
       "since its outputs were made otherwise."},
      {"--no-upright", nullptr, "leave JPEGs stored sideways as stored (UprightOnLoad=0)", nullptr,
       true},
      {"--strip", nullptr,
       "write no EXIF, XMP or IPTC data (KeepPhotoData=0); colour profiles and resolution are "
       "always kept",
       nullptr, true},
      {"--keep-dates", nullptr, "give each output its source's modification time (KeepFileDates=1)",
       nullptr, true},
      {"--lossless", nullptr,
       "turn and flip JPEGs without re-encoding where their size allows (LosslessJpegTurns=1)",
       nullptr, true},
      {"--clash", "WHAT",
       "when an output file exists: replace (default), skip, or number (\"name (2).jpg\") "
       "(NameClash=0, 1, 2)",
       nullptr, true},
      {"--quality", "N",
       "JPEG quality of every tab but the file-size tab, 1 to 100 (default 90; WriteJpegQuality)",
       nullptr, true},
      {"--format", "WHAT",
       "the format every tab but the file-size tab writes: same (as the source, default), jpeg, "
       "png, webp or tiff; the output name takes its extension (OutputFormat 0 ... 4)",
       nullptr, true},
      {"--shrink-on-load", nullptr,
       "resize a JPEG to half or less from a decode at 1/2, 1/4 or 1/8 of its size: faster, not "
       "the exact average of every pixel (ShrinkOnLoad=1)",
       nullptr, true},
      {"--keep-layout", nullptr,
       "keep the source's transparency, depth and layout where the output holds them: alpha "
       "(PNG, WebP, TIFF, GIF) instead of white, 16-bit PNG and TIFF through turns, flips and "
       "cuts, palettes, grey JPEGs and their chroma subsampling (KeepLayout=1)",
       nullptr, true},
      {"--requantize", nullptr,
       "the file-size tab re-encodes JPEGs from their compressed coefficients, without decoding "
       "the pixels: faster, less loss, subsampling and grey kept (RequantizeJpeg=1)",
       nullptr, true},
      {"--lossless-crop", nullptr,
       "crop JPEGs written as JPEG by moving compressed blocks when the rectangle starts on the "
       "block grid (LosslessJpegCrop=1; 2 moves the corner up and left onto the grid)",
       nullptr, true},
      {"--name-template", "TEXT",
       "name each output by TEXT and its format's extension (NameTemplate; default: the "
       "source's name): {name} {ext} {counter} {counter:WIDTH} {counter:WIDTH:START} {date} "
       "{date:%Y/%m/%d} (taken, else modified) {width} {height} {folder}; \"/\" makes folders "
       "under the output folder",
       "{date} is the date the photo was taken (EXIF), else the file's modification time, in a "
       "strftime(3) format of %Y %m %d %H %M %S %y %j %b %B %a %A %e %I %p %u (default "
       "%Y-%m-%d); {width} and {height} are the written picture's; {{ and }} are braces. A "
       "template that leads out of the output folder (an absolute path, a \"..\" folder), gives "
       "a file an empty name or a name too long for the file system is refused before anything "
       "is written. The name policy (--clash) applies to the name the template gives.",
       true},
      {"--keep-tree", nullptr,
       "write each output to the folders its source has under the search folder, or under the "
       "common folder of the FILEs (KeepFolderTree=1)",
       "Two files of one run whose outputs get the same name while the name policy replaces are "
       "named in a warning before the run starts.",
       true},
      {"-h, --help", nullptr, "print this text"},
      {"--version", nullptr, "print the version"},
  };
}

// "  --settings FILE        settings to start …" with the description wrapped in its column.
std::string HelpEntry(const BatchOption& option) {
  std::string head = "  " + option.names + (option.value ? std::string(" ") + option.value : "");
  // At least two spaces must separate the head from its description. "  --canvas-color RRGGBB" is
  // 23 characters, so 23 + 2 = 25 still fits on one line; a head of 24 or more gets a line to
  // itself and the description starts below it.
  if (head.size() + 2 > kHelpColumn) return head + "\n" + Wrap(option.help, kHelpColumn);
  // The padding brings the line to exactly kHelpColumn, which is where Wrap starts counting when
  // it is told not to indent the first line.
  return head + std::string(kHelpColumn - head.size(), ' ') + Wrap(option.help, kHelpColumn, false);
}

// "integer 1 … 100; design 50" for --list-keys and the man page.
std::string KeyFacts(const Parameter& p) {
  std::string facts = ParamTypeName(p.type);
  const std::string range = ParameterRangeText(p);
  // Text, fonts, files, folders and booleans are described by their type name alone; the other
  // types get their range or choices after a colon.
  if (p.type != ParamType::kText && p.type != ParamType::kFont && p.type != ParamType::kFile &&
      p.type != ParamType::kFolder && p.type != ParamType::kBoolean) {
    facts += ": " + range;
  }
  // A null default stands for the user's pictures folder, so it must be tested before the design
  // value is asked for. A default that exists but gives an empty text is shown as the word
  // "empty", so that the line does not end after "design".
  std::string design = p.defaultValue ? ParameterDesign(p, "") : "the user's pictures folder";
  if (p.defaultValue && design.empty()) design = "empty";
  return facts + "; design " + design;
}

// An empty name gives all the groups. Otherwise the name must match exactly, case included, and
// the result holds that one group. An unknown name throws ConversionError with the list of valid
// names, so ListKeys fails before it has built any text.
std::vector<ParameterGroup> GroupsNamed(const std::string& name) {
  std::vector<ParameterGroup> groups = ParameterGroups();
  if (name.empty()) return groups;
  for (ParameterGroup& group : groups) {
    if (group.name == name) return {std::move(group)};
  }
  throw ConversionError("--list-keys needs one of " + KeyGroupNames() + ", not '" + name + "'");
}

// Lists the sections of the group's keys, each once, in the order they first appear.
std::string SectionOf(const ParameterGroup& group) {
  std::string sections;
  for (const Parameter* p : group.params) {
    const std::string section = std::string("[") + p->section + "]";
    // The brackets are part of the search, so a name that is only the tail of another is not
    // mistaken for it: "[Size]" is not found in "[FileSize]".
    if (sections.find(section) == std::string::npos) sections += (sections.empty() ? "" : ", ") + section;
  }
  return sections;
}

}  // namespace

// The table is made on the first call and lives until the program ends, so references to its rows
// stay valid. MakeOptions and the functions it calls, such as KeyGroupNames, must not call this
// function, since that would enter the static's initialisation a second time.
const std::vector<BatchOption>& BatchOptions() {
  static const std::vector<BatchOption> options = MakeOptions();
  return options;
}

// True only when a value must follow. "--list-keys" gives false because its "[TAB]" is optional,
// and so do switches and unknown names. The name is compared with the whole names field, so "-h"
// does not match "-h, --help", which takes no value anyway.
bool OptionTakesValue(const std::string& name) {
  for (const BatchOption& option : BatchOptions()) {
    if (option.value && option.names == name && option.value[0] != '[') return true;
  }
  return false;
}

std::string HelpOptionList() {
  std::string text;
  bool outputHeading = false;
  for (const BatchOption& option : BatchOptions()) {
    // The heading is written once, before the first row marked as an output option. The table must
    // therefore keep those rows together, as an ordinary option placed among them would be listed
    // under this heading.
    if (option.output && !outputHeading) {
      text += "\nOutput options (the settings file's [Output] section; --set works on its\n"
              "keys too):\n";
      outputHeading = true;
    }
    text += HelpEntry(option);
  }
  return text;
}

// Used both in the option table's help and in the error for an unknown group, so the two lists
// agree.
std::string KeyGroupNames() {
  std::string names;
  for (const ParameterGroup& group : ParameterGroups()) names += (names.empty() ? "" : ", ") + group.name;
  return names;
}

std::string ListKeys(const std::string& name) {
  std::string text;
  for (const ParameterGroup& group : GroupsNamed(name)) {
    // A blank line goes between groups, but not before the first.
    if (!text.empty()) text += "\n";
    text += Wrap(group.name + " (" + SectionOf(group) + "): " + group.title, 0);
    for (const Parameter* p : group.params) {
      // The key starts after two spaces while its continuation lines and the description are
      // indented by six. Wrap counts the first line from column 6 as well, so that line holds at
      // most 75 characters.
      text += "  " + Wrap(std::string(p->key) + " - " + KeyFacts(*p), 6, false);
      text += Wrap(p->description, 6);
    }
  }
  return text;
}

// Fills the template, which is roff already and is copied unescaped; only texts from the option
// table and the parameters go through Roff. Both blocks are built first, then put in place of
// their marker lines.
std::string ManPage(const std::string& templateText) {
  std::string options;
  // Two passes over the table put every ordinary option before the output heading, wherever its
  // row stands. --help and --version, which come last in the table, thus end the first part.
  for (bool output : {false, true}) {
    if (output) {
      // This text holds roff font changes of its own, so it must not go through Roff, which would
      // double its backslashes and print them.
      options += ".SS Output options\nThey set the keys of the settings file's [Output] section; "
                 "\\fB\\-\\-set\\fR works on those keys too.\n";
    }
    for (const BatchOption& option : BatchOptions()) {
      if (option.output != output) continue;
      const std::string names = Roff(option.names);
      options += ".TP\n";
      // .BI sets its arguments in bold and italic by turns and joins them without a space, so the
      // space is put inside the second quoted argument: .BI "\-\-jobs" " N". A switch has no
      // second argument and uses .B.
      options += option.value ? ".BI \"" + names + "\" \" " + Roff(option.value) + "\"\n"
                              : ".B " + names + "\n";
      std::string help = option.help;
      // The cast matters because toupper is undefined for negative values, which a plain char
      // holding a UTF-8 byte can have.
      help[0] = char(std::toupper(static_cast<unsigned char>(help[0])));
      options += Roff(help) + ".\n";
      if (option.more) options += Roff(option.more) + "\n";
    }
  }
  std::string keys;
  for (const ParameterGroup& group : ParameterGroups()) {
    std::string title = group.title;
    title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
    keys += ".SS " + Roff(group.name + " " + SectionOf(group)) + "\n" + Roff(title) + ".\n";
    for (const Parameter* p : group.params) {
      std::string description = p->description;
      description[0] = char(std::toupper(static_cast<unsigned char>(description[0])));
      // The .br request breaks the line, so the type, range and design value start on a line of
      // their own below the description instead of being filled into it.
      keys += ".TP\n.B " + Roff(p->key) + "\n" + Roff(description) + ".\n.br\n" +
              Roff(KeyFacts(*p)) + ".\n";
    }
  }
  std::string page;
  std::istringstream lines(templateText);
  std::string line;
  while (std::getline(lines, line)) {
    // A marker counts only when it is the whole line, so one with a trailing blank or carriage
    // return is copied as text. Other lines get their line break back, and a last line that had
    // none gains one.
    if (line == "@OPTIONS@") {
      page += options;
    } else if (line == "@KEYS@") {
      page += keys;
    } else {
      page += line + "\n";
    }
  }
  return page;
}

}  // namespace tessaly
