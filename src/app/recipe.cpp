/*
 * Reads recipes from INI-like text, writes them back, keeps them as preset files and turns them
 * into a runnable job. ParseRecipe checks each key as it is read, then each step as a whole by
 * making its job once, so an error can name its line. A step holds just the values that differ
 * from the design values; StepSettings lays them over StepDesign again, both for that check and in
 * MakeRecipeJob. StepFromSettings and StepSettings must therefore agree on the same starting
 * values.
 */
#include "app/recipe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ini_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/numbers.h"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOperationKey = "Operation";
constexpr const char* kPresetExtension = ".ini";

// "Step", "Step 1", "Step 2: crop" …
bool StartsWithStep(const std::string& section) {
  // "Step1" and "Step 2: crop" pass, while "Steps" does not: a fifth character must be a blank or
  // a digit.
  return section.size() >= 4 && SameName(section.substr(0, 4), "Step") &&
         (section.size() == 4 || section[4] == ' ' || (section[4] >= '0' && section[4] <= '9'));
}

// The value of one "key=value" line as the settings file reads it (blanks around it dropped, one
// pair of enclosing quotes removed).
std::string LineValue(const std::string& key, const std::string& rawValue) {
  // Reading the value back through a one-key IniFile leaves the quoting rules in one place instead
  // of copying them here.
  const IniFile line{"[S]\n" + key + "=" + rawValue + "\n"};
  return line.ReadString("S", key, "");
}

// Throws with the list of known names; ParseRecipe catches that to add the file and line.
const Operation& OperationNamed(const std::string& name) {
  const Operation* operation = FindOperation(name);
  if (!operation) {
    throw ConversionError("unknown operation \"" + name + "\" (one of " + OperationNames() + ")");
  }
  return *operation;
}

// A key can be a real setting and still not belong to this operation; ParseRecipe refuses it then.
bool Declares(const Operation& operation, const std::string& key) {
  return std::any_of(operation.keys.begin(), operation.keys.end(),
                     [&](const char* own) { return SameName(own, key); });
}

// Refuses a value its key's control could not hold: an integer outside a list's items or a
// range (a spin control that keeps numbers above its range excepted).
void CheckValue(const SettingRow& row, const std::string& value) {
  // The probe is dropped afterwards; it serves only to put the value through ApplyOption.
  SettingsValues probe = SettingsValues::Defaults("");
  probe.ApplyOption(std::string(row.key) + "=" + value);  // integers are whole numbers
  // A row whose low is above its high has no range to check.
  if (row.low > row.high) return;
  int number = 0;
  if (!TryStrToInt(value, number)) return;  // a text key's number is checked by its job
  // With a range of 0 to 100, "-1" is refused for every row, "120" only where the row does not
  // keep numbers above its range.
  if (number < row.low || (number > row.high && !row.keepsTextAboveRange)) {
    throw ConversionError("'" + value + "' is not a valid value for " + row.key + " (" + ParameterRangeText(row) +
                          ")");
  }
}

// Keeps a step together with its places in the text, because problems found after the reading loop
// still have to name a line.
struct ParsedStep {
  std::string section;
  int line = 0;  // of the section's heading
  RecipeStep step;
  std::vector<std::pair<std::string, int>> lines;  // each key's line
};

[[noreturn]] void Refuse(const std::string& name, int line, const std::string& where,
                         const std::string& what) {
  throw ConversionError(name + ", line " + std::to_string(line) + (where.empty() ? "" : ", " + where) +
                        ": " + what);
}

std::string StepLabel(const ParsedStep& parsed) {
  return "[" + parsed.section + "]" + (parsed.step.operation.empty() ? "" : " (" + parsed.step.operation + ")");
}

// Makes the step's job once, so a value its check refuses is named before anything runs.
void CheckStepJob(const std::string& name, const ParsedStep& parsed) {
  const SettingsValues values = StepSettings(parsed.step);
  JobContext context(values);
  MadeJob made = MakeJob(OperationNamed(parsed.step.operation), context);
  if (!made.problem) return;
  // The heading's line stands when the refused key is not written in the step and so has its
  // design value. For a key written twice the loop runs on and names the last line.
  int line = parsed.line;
  for (const auto& [key, at] : parsed.lines) {
    if (SameName(key, made.problem->key)) line = at;
  }
  Refuse(name, line, StepLabel(parsed) + ", key " + made.problem->key, made.problem->message);
}

// The values a step starts from: the design values, except that the resize tab's size fields,
// empty in a new window (where the start button then names them), start at 0, so a step in
// percent mode needs no size it does not use.
SettingsValues StepDesign() {
  SettingsValues values = SettingsValues::Design("");
  for (const char* key : {"ZoomWidth", "ZoomHeight"}) {
    if (values.Text(key).empty()) values.Set(key, "0");
  }
  return values;
}

}  // namespace

// Leaves out a value equal to either the step's or a new window's design value. So where the
// window's design has ZoomWidth empty, an empty field is not stored, and StepSettings later gives
// it "0".
RecipeStep StepFromSettings(const std::string& operationName, const SettingsValues& values) {
  const Operation& operation = OperationNamed(operationName);
  const SettingsValues design = StepDesign(), window = SettingsValues::Design("");
  RecipeStep step;
  step.operation = operation.name;
  for (const char* key : operation.keys) {
    const std::string& value = values.Text(key);
    if (value != design.Text(key) && value != window.Text(key)) step.values.emplace_back(key, value);
  }
  return step;
}

SettingsValues StepSettings(const RecipeStep& step) {
  SettingsValues values = StepDesign();
  // Each key must be a known setting, as the lookup is not tested here. ParseRecipe stores keys
  // taken from the rows it found, and StepFromSettings takes them from the operation's own list.
  for (const auto& [key, value] : step.values) values.Take(*FindSetting(key), value);
  return values;
}

// Goes through the lines once, then through the collected steps. The first problem throws, so a
// returned recipe has passed every check; text without sections gives an empty recipe. `name`
// serves only for the messages.
Recipe ParseRecipe(const std::string& text, const std::string& name) {
  Recipe recipe;
  std::vector<ParsedStep> steps;
  enum class In { kNothing, kStep, kOutput } in = In::kNothing;
  OutputSettings output;
  std::istringstream lines(text);
  std::string raw;
  for (int number = 1; std::getline(lines, raw); ++number) {
    // getline removes just the "\n", so a file with "\r\n" line ends would otherwise keep the
    // "\r".
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = Trim(raw);
    // Skips also the heading comment that RecipeText writes.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // This refuses a lone "[" too, so the line has at least two characters when substr takes 2
      // off its size.
      if (line.back() != ']') Refuse(name, number, "", "a section heading without its \"]\"");
      const std::string section = Trim(line.substr(1, line.size() - 2));
      if (SameName(section, kOutputSection)) {
        in = In::kOutput;
      } else if (StartsWithStep(section)) {
        in = In::kStep;
        // The number in the heading is not used: steps run in the order they stand in the text,
        // and a repeated heading starts another step.
        steps.push_back(ParsedStep{section, number, {}, {}});
      } else {
        Refuse(name, number, "", "unknown section [" + section + "] (steps are [Step 1], [Step 2] …; "
                                 "the output options [Output])");
      }
      continue;
    }
    // Splits at the first "=", so a value may contain further ones.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) Refuse(name, number, "", "\"" + line + "\" is not of the form KEY=VALUE");
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = LineValue(key, line.substr(equals + 1));
    if (in == In::kNothing) Refuse(name, number, "", "key " + key + " before the first section");
    if (in == In::kOutput) {
      const OutputSettingRow* row = FindOutputSetting(key);
      if (!row) Refuse(name, number, "[Output]", "unknown key \"" + key + "\"");
      try {
        // `output` exists only to test the value. The recipe keeps the key and value pairs, so
        // that WithRecipeOutput changes just the options the recipe names.
        output.ApplyOption(std::string(row->key) + "=" + value);
      } catch (const ConversionError& error) {
        Refuse(name, number, "[Output], key " + std::string(row->key), error.what());
      }
      recipe.output.emplace_back(row->key, value);
      continue;
    }
    // There is a step to take, because kStep is set only together with the push_back above.
    ParsedStep& parsed = steps.back();
    if (SameName(key, kOperationKey)) {
      if (!parsed.step.operation.empty()) Refuse(name, number, StepLabel(parsed), "a second Operation");
      if (!parsed.step.values.empty()) Refuse(name, number, StepLabel(parsed), "Operation must come first");
      try {
        // Stores the operation's own spelling of the name, not the one typed.
        parsed.step.operation = OperationNamed(value).name;
      } catch (const ConversionError& error) {
        Refuse(name, number, StepLabel(parsed), error.what());
      }
      continue;
    }
    // Without the operation there is no list of keys to check this one against.
    if (parsed.step.operation.empty()) {
      Refuse(name, number, StepLabel(parsed), "the step names no operation (Operation=…) before " + key);
    }
    const SettingRow* row = FindSetting(key);
    if (!row || !Declares(OperationNamed(parsed.step.operation), key)) {
      Refuse(name, number, StepLabel(parsed),
             "unknown key \"" + key + "\" for " + parsed.step.operation);
    }
    try {
      CheckValue(*row, value);
    } catch (const ConversionError& error) {
      Refuse(name, number, StepLabel(parsed) + ", key " + row->key, error.what());
    }
    // The row's spelling of the key is stored. A repeated key is kept twice, in the order read,
    // which is also the order StepSettings applies.
    parsed.step.values.emplace_back(row->key, value);
    parsed.lines.emplace_back(row->key, number);
  }
  // Whole steps are checked only now, since the job needs all of a step's values. The step is
  // moved out last, after the messages that use its operation.
  for (ParsedStep& parsed : steps) {
    if (parsed.step.operation.empty()) Refuse(name, parsed.line, StepLabel(parsed), "the step names no operation");
    CheckStepJob(name, parsed);
    recipe.steps.push_back(std::move(parsed.step));
  }
  return recipe;
}

// Numbers the steps afresh from 1, so a heading such as "Step 2: crop" comes back as "Step 2".
// Operation is written before the values because ParseRecipe demands it first.
std::string RecipeText(const Recipe& recipe) {
  IniFile file;
  for (size_t i = 0; i < recipe.steps.size(); ++i) {
    const std::string section = "Step " + std::to_string(i + 1);
    file.WriteString(section, kOperationKey, recipe.steps[i].operation);
    for (const auto& [key, value] : recipe.steps[i].values) {
      // Blanks at the ends of a value are kept by quoting it, as the settings file reads it.
      const bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                            (value.front() == '"' && value.back() == '"'));
      // A value that is itself "a" with its quotes is written as ""a"", and LineValue removes just
      // the outer pair.
      file.WriteString(section, key, quote ? "\"" + value + "\"" : value);
    }
  }
  for (const auto& [key, value] : recipe.output) file.WriteString(kOutputSection, key, value);
  return "; Tessaly recipe: the steps run in order on each picture\n" + file.Text();
}

Recipe LoadRecipeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  // Opening a folder as a stream can succeed on Linux, so folders are refused by a test of their
  // own.
  if (!in || fs::is_directory(path, error)) throw FileError("Cannot read the recipe \"" + path + "\".");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseRecipe(text.str(), path);
}

void SaveRecipeFile(const Recipe& recipe, const std::string& path) {
  const std::string text = RecipeText(recipe);
  WriteFileAtomic(path, text.data(), text.size());
}

std::string RecipePresetFolder(const StateFolders& folders) { return JoinPath(folders.config, "recipes"); }

std::vector<std::string> RecipePresetNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code given, a missing folder yields an iterator already at its end, and the list
  // is empty.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    // More than 4 characters means a name is left before ".ini", and makes the substr below valid.
    // "Web.ini" is listed as "Web".
    if (!entry.is_regular_file(error) || file.size() <= 4 || file[0] == '.' ||
        !SameName(file.substr(file.size() - 4), kPresetExtension)) {
      continue;
    }
    names.push_back(file.substr(0, file.size() - 4));
  }
  // Folder entries come in no fixed order. The sort compares bytes, so "Zoom" comes before "crop".
  std::sort(names.begin(), names.end());
  return names;
}

std::string RecipePresetPath(const std::string& folder, const std::string& name) {
  // Without "/" the file lies directly in the folder; a name starting with "." would not be listed
  // by RecipePresetNames.
  if (Trim(name).empty() || name.find('/') != std::string::npos || name[0] == '.') {
    throw ConversionError("\"" + name + "\" is not a name for a recipe (no \"/\", not starting with \".\")");
  }
  return JoinPath(folder, name + kPresetExtension);
}

void SaveRecipePreset(const Recipe& recipe, const std::string& folder, const std::string& name) {
  // The name is checked first, so a refused one creates no folder.
  const std::string path = RecipePresetPath(folder, name);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw FileError("Cannot create the folder \"" + folder + "\": " + error.message());
  SaveRecipeFile(recipe, path);
}

void RenameRecipePreset(const std::string& folder, const std::string& from, const std::string& to) {
  const std::string source = RecipePresetPath(folder, from), target = RecipePresetPath(folder, to);
  std::error_code error;
  // rename would replace an existing target without asking. Renaming a preset to its present name
  // is refused here as well.
  if (fs::exists(target, error)) throw FileError("A recipe named \"" + to + "\" exists already.");
  fs::rename(source, target, error);
  if (error) throw FileError("Cannot rename the recipe \"" + from + "\": " + error.message());
}

void DeleteRecipePreset(const std::string& folder, const std::string& name) {
  std::error_code error;
  // remove returns false without setting an error when there is no such file; the message then
  // ends in a plain full stop.
  if (!fs::remove(RecipePresetPath(folder, name), error) || error) {
    throw FileError("Cannot delete the recipe \"" + name + "\"" + (error ? ": " + error.message() : "."));
  }
}

// Works on its own copy of the caller's options; those the recipe does not name keep the caller's
// values.
OutputSettings WithRecipeOutput(OutputSettings output, const Recipe& recipe) {
  for (const auto& [key, value] : recipe.output) output.ApplyOption(key + "=" + value);
  return output;
}

// Each step's job is made from that step's own settings; from `base` it takes only the canvas
// colour, the dialogs and the output options. Problems are checked again because a recipe need not
// come from ParseRecipe: StepFromSettings builds steps without making their jobs.
std::unique_ptr<RecipeJob> MakeRecipeJob(const Recipe& recipe, const JobContext& base) {
  std::vector<RecipeStepJob> jobs;
  for (size_t i = 0; i < recipe.steps.size(); ++i) {
    const RecipeStep& step = recipe.steps[i];
    const SettingsValues values = StepSettings(step);
    JobContext context(values);
    context.canvasColor = base.canvasColor;
    context.dialogs = base.dialogs;
    context.output = base.output;
    MadeJob made = MakeJob(OperationNamed(step.operation), context);
    if (made.problem) {
      // Counts from 1, matching the headings RecipeText writes.
      throw ConversionError("step " + std::to_string(i + 1) + " (" + step.operation + "), " +
                            made.problem->key + ": " + made.problem->message);
    }
    jobs.push_back({step.operation, std::move(made.job)});
  }
  auto job = std::make_unique<RecipeJob>(std::move(jobs));
  // The recipe's decode and encode follow the same options (a step run on a lossless copy carries
  // the copy's for that call).
  job->SetOutputOptions(base.output);
  return job;
}

std::string RecipeSummary(const Recipe& recipe) {
  if (recipe.steps.empty()) return "no steps";
  std::string summary;
  for (const RecipeStep& step : recipe.steps) summary += (summary.empty() ? "" : ", ") + step.operation;
  return summary;
}

}  // namespace tessaly
