#pragma once
// The command line of tessaly-batch: options and files read into one plain structure, before any
// window or picture is touched, so a usage error is reported without doing any work.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/batch_shard.h"
#include "platform/color.h"

namespace tessaly {

// One --step OPERATION of the command line with the --set options that follow it.
struct BatchStepArg {
  std::string operation;
  std::vector<std::pair<std::string, std::string>> sets;  // as BatchArgs::sets
  bool operator==(const BatchStepArg&) const = default;
};

struct BatchArgs {
  bool help = false;
  bool version = false;                     // --version
  // --list-keys: the keys of one tab ("" = of all) are printed instead of a run.
  std::optional<std::string> listKeys;
  std::optional<std::string> settingsFile;  // --settings; none = the window's tessaly.dat
  // --set options in the order given: the key as the settings table spells it and the value as
  // a line of the settings file gives it (blanks around it dropped, one pair of enclosing double
  // quotes removed, integers in decimal).
  std::vector<std::pair<std::string, std::string>> sets;
  // The output options' keys ([Output] section) set by --set and by the short flags (--strip,
  // --lossless …), in the order given: the key as the table spells it and the value.
  std::vector<std::pair<std::string, int>> outputSets;
  // The output options' text keys (NameTemplate) set by --set and --name-template, in order.
  std::vector<std::pair<std::string, std::string>> outputTexts;
  std::optional<std::string> tab;           // --tab; none = the settings' active page
  // A recipe runs instead of a tab: --recipe (a preset's name or a file), then the --step
  // options' steps after its own; --save-recipe writes it to a file instead of running it.
  std::optional<std::string> recipe;
  std::vector<BatchStepArg> steps;
  std::optional<std::string> saveRecipe;
  std::optional<std::string> outDir;        // --out; none = SaveNewDir
  int jobs = 0;                             // --jobs; 0 = one per processor core
  std::optional<Color> canvasColor;         // --canvas-color, as 0x00BBGGRR
  std::optional<uint64_t> memoryLimit;      // --memory-limit in bytes; none = a share of the
                                            // memory available (DefaultMemoryLimit)
  bool quiet = false;
  std::vector<std::string> files;           // FILE... in order; none = the settings' search
  // --files-from, in order: files holding more names ("-" = standard input), added after FILE...
  std::vector<std::string> filesFrom;
  bool nullSeparated = false;               // --null: the lists' names end with '\0', not '\n'
  bool resumeAny = false;                   // --resume-any: resume from a log of another job
  bool dryRun = false;                      // --dry-run: say what each entry would give, write nothing
  std::optional<ShardSpec> shard;           // --shard I/N; none = the whole list
  std::optional<std::string> reportFile;    // --report: the result log, appended to
  std::vector<std::string> resumeFiles;     // --resume, in order: logs of earlier runs
  // Landlock and seccomp confine the run once its inputs are read; --no-sandbox: not.
  bool sandbox = true;
  // --worker (not in the usage text): the window's run in a process of its own; the job comes on
  // standard input and the files' records go to standard output (app/batch_worker.h).
  bool worker = false;
  // --decode (not in the usage text): one file decoded for the window by a process of its own;
  // the request on standard input, the file open as descriptor 3 (app/picture_decoder.h).
  bool decoder = false;

  bool runsRecipe() const { return recipe || !steps.empty() || saveRecipe; }
};

// Reads the arguments after the program name. Options may be written "--opt VALUE" or
// "--opt=VALUE"; "--" ends the options; "-h" is "--help". Throws ConversionError with a message
// for an unknown option, a missing value, an unknown tab name, a --set that is not KEY=VALUE or
// names a key outside the settings table or gives an integer key a text that is not a whole
// number, --jobs that is not a whole number from 1 to 4096, and a --canvas-color that is not six
// hexadecimal digits (an optional leading "#" allowed), a --shard that is not I/N, a
// --memory-limit that is no size (ParseMemorySize), an unknown --step operation, a --set after
// --step that names a key the step's operation does not read, and --tab with a recipe.
BatchArgs ParseBatchArgs(const std::vector<std::string>& arguments);

// The usage text --help prints (ends with a line break).
std::string BatchUsage();

// A memory size: a positive decimal number with an optional unit K, M, G or T (powers of 1024,
// without case, a trailing "B" or "iB" allowed): "4G", "512MiB", "1.5g", "100000000". At least
// 16 MiB. Throws ConversionError otherwise.
uint64_t ParseMemorySize(const std::string& text);

// The colour of "RRGGBB" (optional "#") as 0x00BBGGRR. Throws ConversionError otherwise.
Color ParseCanvasColor(const std::string& text);

}  // namespace tessaly
