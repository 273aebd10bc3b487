#pragma once
// Every operation a start button runs, declared once: its name on the command line, its page in
// the window, the settings it reads and how those values become its job. The window's start
// buttons and tessaly-batch both make their jobs here, so they write the same bytes.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings_table.h"
#include "operations/batch_job.h"
#include "operations/colour.h"
#include "operations/crop.h"
#include "platform/color.h"
#include "platform/text_render.h"

namespace tessaly {

// What a run asks the user about single files in the manual modes. The window answers with its
// dialogs; without one (tessaly-batch) no run asks, and the manual modes run as automatic.
class JobDialogs {
 public:
  virtual ~JobDialogs() = default;
  // The crop confirmation of one file (crop tab, manual mode): by default the box where it is
  // and the name offered.
  virtual CropConfirmAnswer ConfirmCrop(const CropConfirmRequest& request);
  // The turn of one file, starting from `current` (rotate and straighten tabs); asked for every
  // file, so a tab switched to automatic during a run answers `current`, the default.
  virtual int ChooseRotation(int current, const std::string& sourcePath);
  // The same for a file the run's worker process decoded: `thumbnail` is its picture reduced as
  // the chooser shows it (MakeThumbnail), so nothing is read here. By default `current`.
  virtual int ChooseShownRotation(int current, const std::string& sourcePath, const Bitmap& thumbnail);
  // The colour tab's mode for the next file, `chosen` at the start (the window's radio buttons
  // may change during a run); by default `chosen`.
  virtual ColourMode ColourModeNow(ColourMode chosen);
};

// What an operation's job is made from besides the settings.
struct JobContext {
  explicit JobContext(const SettingsValues& settings) : values(settings) {}
  const SettingsValues& values;
  Color canvasColor = clWhite;  // the resize tab's canvas colour (the colour dialog's choice)
  // The watermark font with every style the font dialog gives; none = WaterFontName and
  // WaterFontSize as the settings file stores them (regular weight, no styles).
  std::optional<FontDescription> watermarkFont;
  JobDialogs* dialogs = nullptr;  // not owned; none = no file is asked about
  // The output options the job carries (the window's current choice, the runner's flags, given by
  // whoever makes the job; the design values until then): its loads and saves follow these.
  OutputOptions output;
  // Made for a tab's preview of the shown picture, not for a run: a check only a run over files
  // needs is not made (the rotate tab's "no direction chosen"), and the resize tab's empty canvas
  // fields take the size fields' texts only once the size numbers have been read.
  bool preview = false;
};

// Why an operation made no job: a failed check (the window shows `message` through the catalog
// and focuses the key's control) or a value that is not a number (the window's error box with
// `message`). `note` says, for tessaly-batch, why a key the mode does not use was read.
struct JobProblem {
  enum class Kind { kCheck, kConversion };
  Kind kind = Kind::kCheck;
  std::string key;
  std::string message;
  std::string note;
};

struct MadeJob {
  std::unique_ptr<BatchJob> job;       // null when `problem` is set
  std::optional<JobProblem> problem;
  // Values the start button writes into its controls (key, value), also when it then fails: the
  // resize tab's empty canvas sizes take the text of the size fields.
  std::vector<std::pair<std::string, std::string>> writeBack;
};

struct Operation {
  const char* name;                 // the --tab name of tessaly-batch
  int page;                         // the page index of its tab in the window
  const char* title;                // what its tab does, as --list-keys heads its keys
  std::vector<Parameter> params;    // its own parameters, declared once here
  std::vector<const char*> reads;   // keys declared elsewhere that its job also reads
  const char* autoKey;              // the setting of its confirmation mode, or nullptr
  // Makes the job from context.values. Throws what preparing a check throws (a watermark picture
  // that cannot be decoded); every other failure is a problem.
  MadeJob (*make)(const Operation& self, const JobContext& context);
  // Every setting the job is made from: the parameters' keys, then `reads`.
  std::vector<const char*> keys = {};
  // The caption (catalog text) of a tab the window builds from the declaration, for an
  // operation without a tab of its own; nullptr for the others.
  const char* caption = nullptr;
};

// The page of each operation's tab in the window, by operation name, in page order.
struct OperationPage {
  std::string_view name;
  int page;
};
inline constexpr std::array<OperationPage, 10> kOperationPages = {{{"watermark", 0},
                                                                  {"resize", 1},
                                                                  {"filesize", 2},
                                                                  {"crop", 3},
                                                                  {"rotate", 4},
                                                                  {"straighten", 5},
                                                                  {"colour", 6},
                                                                  {"outline", 7},
                                                                  {"combine", 8},
                                                                  {"sharpen", 11}}};
// The page of operation `name`; a name that is none does not compile where a constant is needed.
constexpr int PageOfOperation(std::string_view name) {
  for (const OperationPage& entry : kOperationPages) {
    if (entry.name == name) return entry.page;
  }
  throw "no such operation";
}

// The pages of the page control: the first nine operations', the about page (9), the hidden
// effects page (10), then the operations added later and the recipe page, so stored page indexes
// keep their meaning.
inline constexpr int kAboutPage = 9;
inline constexpr int kEffectsPage = 10;
inline constexpr int kRecipePage = 12;
inline constexpr int kPageCount = 13;
inline constexpr int kLastPage = kPageCount - 1;

// The operations, in page order.
const std::vector<Operation>& Operations();
// The operation of `name` (exact spelling), or nullptr.
const Operation* FindOperation(const std::string& name);
// The operation on page `page`, or nullptr for a page without a start button.
const Operation* OperationOfPage(int page);
// "watermark, resize, …": the names in page order.
std::string OperationNames();

// The declared keys by what they belong to, as --list-keys prints them: the window's own keys
// ("window"), each operation's, then the output options' ("output").
struct ParameterGroup {
  std::string name;
  std::string title;
  std::vector<const Parameter*> params;
};
std::vector<ParameterGroup> ParameterGroups();

// Settings with which `operation` writes no file at all, whatever the files (its parameters'
// WritesNothing rules): the first such key and why, as "CutWidth is '0', not above 0"; empty
// when there is none. An edit's text that is no number is left to the making of the job.
std::string WhyNothingIsWritten(const Operation& operation, const SettingsValues& values);

// Makes `operation`'s job (operation.make).
MadeJob MakeJob(const Operation& operation, const JobContext& context);

}  // namespace tessaly
