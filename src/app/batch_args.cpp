#include "app/batch_args.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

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
  values.ApplyOption(option);
  const SettingRow* row = FindSetting(Trim(option.substr(0, option.find('='))));
  return {row->key, values.Text(row->key)};
}

// The [Output] key and value of a --set option on one of the output options' keys.
std::pair<std::string, int> ReadOutputSetOption(const OutputSettingRow& row, const std::string& option) {
  OutputSettings values;
  values.ApplyOption(option);
  return {row.key, values.Value(row.key)};
}

// The row of an output flag without a value (--strip …), or nullptr.
const OutputSettingRow* SwitchFlag(const std::string& argument) {
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    if (row.flag && row.flagValue >= 0 && argument == row.flag) return &row;
  }
  return nullptr;
}

// The value of "--clash WHAT", "--format WHAT" or "--quality N".
std::pair<std::string, int> ReadValueFlag(const std::string& name, const std::string& value) {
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
    const char* policies[] = {"replace", "skip", "number"};
    for (int i = 0; i < 3; ++i) {
      if (value == policies[i]) return {"NameClash", i};
    }
    throw ConversionError("--clash needs replace, skip or number, not '" + value + "'");
  }
  int quality = 0;
  if (!TryStrToInt(value, quality) || quality < 1 || quality > 100) {
    throw ConversionError("--quality needs a whole number from 1 to 100, not '" + value + "'");
  }
  return {"WriteJpegQuality", quality};
}

int ReadJobs(const std::string& text) {
  int jobs = 0;
  if (!TryStrToInt(text, jobs) || jobs < 1 || jobs > kMaxJobs) {
    throw ConversionError("--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) +
                          ", not '" + text + "'");
  }
  return jobs;
}

}  // namespace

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
  if (unit.size() > 1 && unit.back() == 'B') unit.pop_back();
  if (unit.size() > 1 && unit.back() == 'I') unit.pop_back();
  double scale = 1;
  if (unit == "K") scale = 1024.0;
  else if (unit == "M") scale = 1024.0 * 1024;
  else if (unit == "G") scale = 1024.0 * 1024 * 1024;
  else if (unit == "T") scale = 1024.0 * 1024 * 1024 * 1024;
  else if (!unit.empty() && unit != "B") return refuse();
  const std::string number = text.substr(0, end);
  if (std::count(number.begin(), number.end(), '.') > 1 || number == ".") return refuse();
  const double bytes = std::strtod(number.c_str(), nullptr) * scale;
  if (!(bytes >= 16.0 * 1024 * 1024) || bytes > 1.8e19) return refuse();
  return uint64_t(bytes);
}

Color ParseCanvasColor(const std::string& text) {
  std::string digits = text.size() == 7 && text[0] == '#' ? text.substr(1) : text;
  bool valid = digits.size() == 6;
  for (char c : digits) valid = valid && std::isxdigit(static_cast<unsigned char>(c));
  if (!valid) {
    throw ConversionError("--canvas-color needs six hexadecimal digits RRGGBB, not '" + text + "'");
  }
  const unsigned long rgb = std::stoul(digits, nullptr, 16);
  return RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
}

BatchArgs ParseBatchArgs(const std::vector<std::string>& arguments) {
  BatchArgs args;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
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
    if (argument == "--no-sandbox") {
      args.sandbox = false;
      continue;
    }
    if (const OutputSettingRow* row = SwitchFlag(argument)) {
      args.outputSets.emplace_back(row->key, row->flagValue);
      continue;
    }
    // The options with a value, "--opt VALUE" or "--opt=VALUE".
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const bool known = name == "--settings" || name == "--set" || name == "--tab" ||
                       name == "--out" || name == "--jobs" || name == "--canvas-color" ||
                       name == "--files-from" || name == "--shard" || name == "--report" ||
                       name == "--resume" || name == "--memory-limit" || name == "--clash" ||
                       name == "--quality" || name == "--format";
    if (!known) throw ConversionError("unknown option '" + argument + "'");
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      throw ConversionError("the option " + name + " needs a value");
    }
    if (name == "--settings") {
      args.settingsFile = value;
    } else if (name == "--set") {
      if (const OutputSettingRow* row = FindOutputSetting(Trim(value.substr(0, value.find('='))))) {
        args.outputSets.push_back(ReadOutputSetOption(*row, value));
      } else {
        args.sets.push_back(ReadSetOption(value));
      }
    } else if (name == "--clash" || name == "--quality" || name == "--format") {
      args.outputSets.push_back(ReadValueFlag(name, value));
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
      args.canvasColor = ParseCanvasColor(value);
    }
  }
  return args;
}

std::string BatchUsage() {
  return "Usage: tessaly-batch [--settings FILE] [--set KEY=VALUE]... [--tab NAME] [--out DIR]\n"
         "                     [--jobs N] [--memory-limit SIZE] [--canvas-color RRGGBB] [--quiet]\n"
         "                     [--no-sandbox]\n"
         "                     [--files-from LIST [--null]] [--shard I/N] [--report LOG]\n"
         "                     [--resume LOG]... [output options] [FILE...]\n"
         "\n"
         "Runs the start button of one tab of the Tessaly window over picture files, configured by\n"
         "the settings file the window writes; the output files are the ones the window writes.\n"
         "\n"
         "  --settings FILE        settings to start from (default: the window's tessaly.dat,\n"
         "                         beside a portable program, else in ~/.config/tessaly;\n"
         "                         without one, the window's design values)\n"
         "  --set KEY=VALUE        change one setting after loading, as the settings file would\n"
         "                         (KEY is one of the settings file's keys; may be repeated)\n"
         "  --tab NAME             the tab whose start button runs: " + OperationNames() + "\n"
         "                         (default: the tab that was active, ActiveIndex)\n"
         "  --out DIR              output folder (default: SaveNewDir); it must exist\n"
         "  --jobs N               handle files on N threads (default: one per processor core;\n"
         "                         1 keeps the window's order exactly; results are the same)\n"
         "  --memory-limit SIZE    memory the files in hand may take together, as 4G or 512M\n"
         "                         (default: three quarters of the memory available); files\n"
         "                         wait for it, and a file that could never fit is named\n"
         "  --canvas-color RRGGBB  canvas colour of the resize tab (default: white)\n"
         "  --quiet                no progress line\n"
         "  --no-sandbox           do not confine the run (by default, once its inputs are read,\n"
         "                         it may read only its input folders, fonts and libraries,\n"
         "                         write only into the output folder, and start no program\n"
         "                         and open no network connection)\n"
         "  --files-from LIST      also handle the names in LIST, one a line (- = standard input)\n"
         "  --null                 the names in LIST end with a NUL byte (find -print0)\n"
         "  --shard I/N            handle only share I (0 to N-1) of N of the list; N runs with\n"
         "                         I = 0 ... N-1 together write what one run writes\n"
         "  --report LOG           append one JSON line per file as it ends: source, output,\n"
         "                         status (written, skipped, failed), error, bytes_in,\n"
         "                         bytes_out, ms\n"
         "  --resume LOG           skip the files LOG lists as written whose output is still\n"
         "                         there with the size written (may be repeated; may be the\n"
         "                         --report LOG itself; a LOG that does not exist yet is empty)\n"
         "\n"
         "Output options (the settings file's [Output] section; --set works on its keys too):\n"
         "  --no-upright           leave JPEGs stored sideways as stored (UprightOnLoad=0)\n"
         "  --strip                write no EXIF, XMP or IPTC data (KeepPhotoData=0); colour\n"
         "                         profiles and resolution are always kept\n"
         "  --keep-dates           give each output its source's modification time\n"
         "                         (KeepFileDates=1)\n"
         "  --lossless             turn and flip JPEGs without re-encoding where their size allows\n"
         "                         (LosslessJpegTurns=1)\n"
         "  --clash WHAT           when an output file exists: replace (default), skip, or number\n"
         "                         (\"name (2).jpg\") (NameClash=0, 1, 2)\n"
         "  --quality N            JPEG quality of every tab but the file-size tab, 1 to 100\n"
         "                         (default 90; WriteJpegQuality)\n"
         "  --format WHAT          the format every tab but the file-size tab writes: same (as\n"
         "                         the source, default), jpeg, png, webp or tiff; the output name\n"
         "                         takes its extension (OutputFormat 0 ... 4)\n"
         "  --shrink-on-load       resize a JPEG to half or less from a decode at 1/2, 1/4 or\n"
         "                         1/8 of its size: faster, not the exact average of every pixel\n"
         "                         (ShrinkOnLoad=1)\n"
         "  --requantize           the file-size tab re-encodes JPEGs from their compressed\n"
         "                         coefficients, without decoding the pixels: faster, less\n"
         "                         loss, subsampling and grey kept (RequantizeJpeg=1)\n"
         "  --lossless-crop        crop JPEGs written as JPEG by moving compressed blocks when\n"
         "                         the rectangle starts on the block grid (LosslessJpegCrop=1;\n"
         "                         2 moves the corner up and left onto the grid)\n"
         "  -h, --help             print this text\n"
         "  --version              print the version\n"
         "\n"
         "FILE... are the pictures to handle, in order, then those of each LIST; without any the\n"
         "search of the settings (SearchFileFolder, SearchFileType, SearchSubFolder) fills the list.\n"
         "Manual confirmation modes (CutAuto, RotateAuto, AdjustAuto = 0) run as automatic.\n"
         "\n"
         "Exit status: 0 every file handled, 1 some file failed or gave no output (each is named\n"
         "with its reason), 2 a usage error, an unknown key or tab, an unusable settings file, a\n"
         "missing output folder or settings that can write nothing (nothing is done then).\n";
}

}  // namespace tessaly
