/*
 * Turns the words of a tessaly-batch command line into one BatchArgs, and builds the help text.
 * ParseBatchArgs makes a single pass from left to right; the small readers above it check each
 * value and turn it into a key and value pair, so a bad value is refused with ConversionError
 * before any work begins. Settings are tried out on fresh settings objects, which keeps their
 * rules in one place. Order on the command line matters for --set, which belongs to the latest
 * --step before it, and for "--", after which everything is a file.
 */
#include "app/batch_args.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/batch_docs.h"
#include "app/operation_registry.h"
#include "app/output_settings.h"
#include "app/settings_table.h"
#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

constexpr int kMaxJobs = 4096;

// The normalised key and value of one --set option, checked against the settings table.
std::pair<std::string, std::string> ReadSetOption(const std::string& option) {
  // The table's own reading: the same rules as a line of the settings file.
  SettingsValues values = SettingsValues::Defaults("");
  // This has to come before the lookup below: row is used without a null check, which relies on an
  // unknown key having been refused here. Reading the value back from the object returns the
  // table's spelling of the key and the value as the settings hold it, not the raw text typed.
  values.ApplyOption(option);
  const SettingRow* row = FindSetting(Trim(option.substr(0, option.find('='))));
  return {row->key, values.Text(row->key)};
}

// The [Output] key and value of a --set option on one of the output options' keys.
std::pair<std::string, int> ReadOutputSetOption(const OutputSettingRow& row, const std::string& option) {
  OutputSettings values;
  // The object starts fresh for each option, so the number read back under row.key reflects this
  // option and nothing given earlier.
  values.ApplyOption(option);
  return {row.key, values.Value(row.key)};
}

// The [Output] text key and value of a --set option on one of the output options' text keys.
std::pair<std::string, std::string> ReadOutputTextOption(const OutputSettingRow& row,
                                                         const std::string& option) {
  OutputSettings values;
  values.ApplyOption(option);
  return {row.key, values.Text(row.key)};
}

// The row of an output flag without a value (--strip …), or nullptr.
const OutputSettingRow* SwitchFlag(const std::string& argument) {
  // Text rows and rows with a negative flagValue are passed over, as a bare flag has no number to
  // store for them. The null test on row.flag must stay ahead of the comparison. The pointer
  // returned leads into the table itself.
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    if (row.flag && !row.text && row.flagValue >= 0 && argument == row.flag) return &row;
  }
  return nullptr;
}

// The value of "--clash WHAT", "--format WHAT" or "--quality N".
std::pair<std::string, int> ReadValueFlag(const std::string& name, const std::string& value) {
  // The position in the list is the number stored, so the order of these names must match the
  // numbering of OutputFormat: "png" is found at index 2 and gives {"OutputFormat", 2}. The short
  // forms "jpg" and "tif" are no list entries and are handled after the loop, through the
  // enumerators.
  if (name == "--format") {
    const char* formats[] = {"same", "jpeg", "png", "webp", "tiff"};
    for (int i = 0; i < 5; ++i) {
      if (value == formats[i]) return {"OutputFormat", i};
    }
    if (value == "jpg") return {"OutputFormat", int(OutputFormat::kJpeg)};
    if (value == "tif") return {"OutputFormat", int(OutputFormat::kTiff)};
    throw ConversionError("--format needs same, jpeg, png, webp or tiff, not '" + value + "'");
  }
  if (name == "--clash") {
    // Here too the index is the stored value: replace 0, skip 1, number 2. Reordering the words
    // would change what the option means.
    const char* policies[] = {"replace", "skip", "number"};
    for (int i = 0; i < 3; ++i) {
      if (value == policies[i]) return {"NameClash", i};
    }
    throw ConversionError("--clash needs replace, skip or number, not '" + value + "'");
  }
  // Reached for whatever name is neither --format nor --clash, so the caller must pass only the
  // three names it tests for.
  int quality = 0;
  if (!TryStrToInt(value, quality) || quality < 1 || quality > 100) {
    throw ConversionError("--quality needs a whole number from 1 to 100, not '" + value + "'");
  }
  return {"WriteJpegQuality", quality};
}

// Zero has no special meaning here and is refused like any number outside 1 to kMaxJobs.
int ReadJobs(const std::string& text) {
  int jobs = 0;
  if (!TryStrToInt(text, jobs) || jobs < 1 || jobs > kMaxJobs) {
    throw ConversionError("--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) +
                          ", not '" + text + "'");
  }
  return jobs;
}

}  // namespace

// Splits the text into a leading number and a unit, then multiplies. "1.5GiB" gives number "1.5"
// and unit "GIB", which is cut to "GI" and then "G": 1.5 * 1073741824 = 1610612736 bytes. Units
// are powers of 1024 in either case, and no unit means bytes. A sign or a leading space leaves no
// number and is refused.
uint64_t ParseMemorySize(const std::string& text) {
  auto refuse = [&text]() -> uint64_t {
    throw ConversionError("--memory-limit needs a size such as 4G, 512M or 1.5G (at least 16M), "
                          "not '" + text + "'");
  };
  size_t end = 0;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
    ++end;
  if (end == 0) return refuse();
  std::string unit = text.substr(end);
  for (char& c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
  // B goes before I, so that "MB", "MiB" and "M" all end as "M". The size test keeps a lone "B",
  // which is accepted below as bytes.
  if (unit.size() > 1 && unit.back() == 'B') unit.pop_back();
  if (unit.size() > 1 && unit.back() == 'I') unit.pop_back();
  double scale = 1;
  if (unit == "K") scale = 1024.0;
  else if (unit == "M") scale = 1024.0 * 1024;
  else if (unit == "G") scale = 1024.0 * 1024 * 1024;
  else if (unit == "T") scale = 1024.0 * 1024 * 1024 * 1024;
  else if (!unit.empty() && unit != "B") return refuse();
  const std::string number = text.substr(0, end);
  // The scan above lets through any mix of digits and dots. strtod would stop quietly at a second
  // dot and read "1.2.3" as 1.2, so such text is refused first.
  if (std::count(number.begin(), number.end(), '.') > 1 || number == ".") return refuse();
  const double bytes = std::strtod(number.c_str(), nullptr) * scale;
  // The upper bound lies just under 2 to the power 64 (about 1.845e19), which keeps the cast to
  // uint64_t defined. Exactly 16M passes.
  if (!(bytes >= 16.0 * 1024 * 1024) || bytes > 1.8e19) return refuse();
  return uint64_t(bytes);
}

Color ParseCanvasColor(const std::string& text) {
  // The "#" is dropped only from a text of seven characters; "#12345" keeps it and fails the digit
  // check. "FF8000" becomes red 255, green 128, blue 0.
  std::string digits = text.size() == 7 && text[0] == '#' ? text.substr(1) : text;
  bool valid = digits.size() == 6;
  for (char c : digits) valid = valid && std::isxdigit(static_cast<unsigned char>(c));
  if (!valid) {
    throw ConversionError("--canvas-color needs six hexadecimal digits RRGGBB, not '" + text + "'");
  }
  const unsigned long rgb = std::stoul(digits, nullptr, 16);
  return RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
}

// Options that fill a single field keep the last value given, while files, lists, settings and
// steps add up in order. --help and --version do not end the pass, so a bad argument after them
// still throws.
BatchArgs ParseBatchArgs(const std::vector<std::string>& arguments) {
  BatchArgs args;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument and a lone "-" count as files, the latter being standard input.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      args.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      args.help = true;
      continue;
    }
    if (argument == "--version") {
      args.version = true;
      continue;
    }
    if (argument == "--quiet") {
      args.quiet = true;
      continue;
    }
    if (argument == "--null") {
      args.nullSeparated = true;
      continue;
    }
    if (argument == "--dry-run") {
      args.dryRun = true;
      continue;
    }
    if (argument == "--resume-any") {
      args.resumeAny = true;
      continue;
    }
    if (argument == "--no-sandbox") {
      args.sandbox = false;
      continue;
    }
    if (argument == "--worker") {
      args.worker = true;
      continue;
    }
    if (argument == "--decode") {
      args.decoder = true;
      continue;
    }
    if (const OutputSettingRow* row = SwitchFlag(argument)) {
      args.outputSets.emplace_back(row->key, row->flagValue);
      continue;
    }
    // The options with a value, "--opt VALUE" or "--opt=VALUE".
    const size_t equals = argument.find('=');
    // The name ends at the first "=", so "--set=KEY=VALUE" gives the name "--set" and the value
    // "KEY=VALUE".
    const std::string name = argument.substr(0, equals);
    if (name == "--list-keys") {
      // The keys of one tab when a name follows, else of all.
      std::string group;
      if (equals != std::string::npos) {
        group = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size() && !arguments[i + 1].empty() && arguments[i + 1][0] != '-') {
        group = arguments[++i];
      }
      ListKeys(group);  // a name that is none is refused here
      args.listKeys = group;
      continue;
    }
    if (!OptionTakesValue(name)) throw ConversionError("unknown option '" + argument + "'");
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next word is taken whatever it looks like, even when it starts with "-": "--out
      // --quiet" names a folder "--quiet".
      value = arguments[++i];
    } else {
      throw ConversionError("the option " + name + " needs a value");
    }
    if (name == "--settings") {
      args.settingsFile = value;
    } else if (name == "--set") {
      // Output keys are looked for first, so they go to the whole run even after a --step.
      if (const OutputSettingRow* row = FindOutputSetting(Trim(value.substr(0, value.find('='))))) {
        if (row->text) {
          args.outputTexts.push_back(ReadOutputTextOption(*row, value));
        } else {
          args.outputSets.push_back(ReadOutputSetOption(*row, value));
        }
      } else if (!args.steps.empty()) {
        // After --step, a setting belongs to that step.
        BatchStepArg& step = args.steps.back();
        std::pair<std::string, std::string> set = ReadSetOption(value);
        // The dereference holds because --step stores a name only after FindOperation has found
        // it.
        const Operation& operation = *FindOperation(step.operation);
        if (std::none_of(operation.keys.begin(), operation.keys.end(),
                         [&](const char* key) { return set.first == key; })) {
          throw ConversionError("--step " + step.operation + ": " + set.first + " is not one of its keys (" +
                                [&] {
                                  std::string keys;
                                  for (const char* key : operation.keys) keys += (keys.empty() ? "" : ", ") + std::string(key);
                                  return keys;
                                }() + ")");
        }
        step.sets.push_back(std::move(set));
      } else {
        args.sets.push_back(ReadSetOption(value));
      }
    } else if (name == "--clash" || name == "--quality" || name == "--format") {
      args.outputSets.push_back(ReadValueFlag(name, value));
    } else if (name == "--name-template") {
      OutputSettings values;
      // The object is discarded; the call is there so that SetText can refuse a template before it
      // is kept.
      values.SetText("NameTemplate", value);
      args.outputTexts.emplace_back("NameTemplate", value);
    } else if (name == "--recipe") {
      args.recipe = value;
    } else if (name == "--save-recipe") {
      args.saveRecipe = value;
    } else if (name == "--step") {
      if (!FindOperation(value)) {
        throw ConversionError("unknown operation '" + value + "' for --step (one of " + OperationNames() + ")");
      }
      args.steps.push_back({value, {}});
    } else if (name == "--tab") {
      if (!FindOperation(value)) {
        throw ConversionError("unknown tab '" + value + "' (one of " + OperationNames() + ")");
      }
      args.tab = value;
    } else if (name == "--out") {
      args.outDir = value;
    } else if (name == "--jobs") {
      args.jobs = ReadJobs(value);
    } else if (name == "--memory-limit") {
      args.memoryLimit = ParseMemorySize(value);
    } else if (name == "--files-from") {
      args.filesFrom.push_back(value);
    } else if (name == "--shard") {
      args.shard = ParseShardSpec(value);
    } else if (name == "--report") {
      args.reportFile = value;
    } else if (name == "--resume") {
      args.resumeFiles.push_back(value);
    } else {
      // The last branch takes every remaining name that OptionTakesValue accepts, here
      // --canvas-color. A new option with a value needs its own branch above, or its value is read
      // as a colour.
      args.canvasColor = ParseCanvasColor(value);
    }
  }
  // Checked after the loop, so the clash is found in whichever order the options came.
  if (args.tab && args.runsRecipe()) {
    throw ConversionError("--tab runs one tab; a recipe (--recipe, --step) names its own steps");
  }
  return args;
}

// The option list comes from HelpOptionList, but the synopsis and the closing text are written out
// by hand and must be changed along with the options and the exit codes.
std::string BatchUsage() {
  return "Usage: tessaly-batch [--settings FILE] [--set KEY=VALUE]... [--tab NAME]\n"
         "                     [--out DIR] [--jobs N] [--memory-limit SIZE]\n"
         "                     [--canvas-color RRGGBB] [--quiet] [--no-sandbox]\n"
         "                     [--files-from LIST [--null]] [--shard I/N] [--report LOG]\n"
         "                     [--resume LOG]... [output options] [FILE...]\n"
         "       tessaly-batch [--recipe NAME|FILE]\n"
         "                     [--step OPERATION [--set KEY=VALUE]...]...\n"
         "                     [--save-recipe FILE] [options] [FILE...]\n"
         "       tessaly-batch --list-keys [TAB]\n"
         "\n"
         "Runs the start button of one tab of the Tessaly window over picture files,\n"
         "configured by the settings file the window writes; the output files are the ones\n"
         "the window writes.\n"
         "\n" + HelpOptionList() +
         "\n"
         "FILE... are the pictures to handle, in order, then those of each LIST; without\n"
         "any the search of the settings (SearchFileFolder, SearchFileType,\n"
         "SearchSubFolder) fills the list. Manual confirmation modes (CutAuto, RotateAuto,\n"
         "AdjustAuto = 0) run as automatic. FILE - is one picture read from standard\n"
         "input, its format told by its first bytes; --out names its output file.\n"
         "\n"
         "Every entry ends written, skipped or failed. Each one not written is named on\n"
         "standard error with its reason (the first 20, then a count), a name no codec\n"
         "reads included (\".ppm\", no extension, a folder). An output that replaces the\n"
         "output of another source of the same run is a warning. A summary line ends the\n"
         "run unless --quiet. Names on standard error have control bytes escaped.\n"
         "\n"
         "Exit status: 0 every entry written (or kept by --clash skip), 1 some entry was\n"
         "not written (each is named with its reason), 2 a usage error, an unknown key or\n"
         "tab, an unusable settings file, a missing output folder or settings that can\n"
         "write nothing (nothing is done then).\n";
}

}  // namespace tessaly
