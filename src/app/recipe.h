#pragma once
// Recipes: several operations run as steps on one picture in one pass, each step with its own
// values, kept as a text file people can read and share:
//
//   ; web export
//   [Step 1]
//   Operation=crop
//   UseCutFix=1
//   CutWidth=3000
//   [Step 2]
//   Operation=resize
//   ZoomPercent=50
//   [Output]
//   OutputFormat=1
//
// A section per step, in order (named "Step", "Step 1", "Step 2: crop" …), holding its operation and
// only the settings keys whose values differ from the operation's design values; an [Output]
// section with the output options that differ from theirs. Named presets are such files in a
// folder of their own beside the settings file.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/operation_registry.h"
#include "app/output_settings.h"
#include "app/program_folder.h"
#include "app/settings_table.h"
#include "operations/recipe_job.h"

namespace tessaly {

struct RecipeStep {
  std::string operation;  // the operation's name ("resize")
  // The settings keys whose values differ from the design values, as the table spells them, in
  // the order the operation declares its keys.
  std::vector<std::pair<std::string, std::string>> values;

  bool operator==(const RecipeStep&) const = default;
};

struct Recipe {
  std::vector<RecipeStep> steps;
  // The output options the recipe sets ([Output] keys as the table spells them); the others
  // stay as the settings have them.
  std::vector<std::pair<std::string, std::string>> output;

  bool operator==(const Recipe&) const = default;
};

// The step of `operation` whose values are those of `values` for the operation's keys (the
// ones that differ from the design values are kept). Throws ConversionError for an unknown
// operation.
RecipeStep StepFromSettings(const std::string& operation, const SettingsValues& values);
// The design values with the step's values taken, as the step's job is made from them.
SettingsValues StepSettings(const RecipeStep& step);

// Reads a recipe file's text; `name` (the file or preset) heads every message. Throws
// ConversionError naming the line, the step and the key for an unknown section, operation or key,
// a value its key refuses, a step without an operation, and a step whose job could not be made
// (its check's message); nothing runs then.
Recipe ParseRecipe(const std::string& text, const std::string& name);
// The text of `recipe` as ParseRecipe reads it.
std::string RecipeText(const Recipe& recipe);

// Reads the recipe file at `path`. Throws FileError when it cannot be read, as ParseRecipe else.
Recipe LoadRecipeFile(const std::string& path);
// Writes `recipe` to `path` atomically. Throws FileError.
void SaveRecipeFile(const Recipe& recipe, const std::string& path);

// The folder of the named presets: "recipes" in the folder of the settings file.
std::string RecipePresetFolder(const StateFolders& folders);
// The names of the presets in `folder` (its "*.ini" files without the extension), sorted.
std::vector<std::string> RecipePresetNames(const std::string& folder);
// The file of preset `name` in `folder`. Throws ConversionError for a name that is empty, holds
// a "/" or starts with ".".
std::string RecipePresetPath(const std::string& folder, const std::string& name);
// Saves, renames and deletes presets; the folder is made as needed. Throw FileError (and
// ConversionError for a bad name; renaming onto an existing preset is refused).
void SaveRecipePreset(const Recipe& recipe, const std::string& folder, const std::string& name);
void RenameRecipePreset(const std::string& folder, const std::string& from, const std::string& to);
void DeleteRecipePreset(const std::string& folder, const std::string& name);

// `output` with the recipe's [Output] keys applied. Throws ConversionError for a refused value.
OutputSettings WithRecipeOutput(OutputSettings output, const Recipe& recipe);

// The job of a run of `recipe`: each step's job made from StepSettings, with `base`'s canvas
// colour and dialogs. Throws ConversionError "step N (operation): <message>" for a step whose
// check fails, and what preparing a check throws.
std::unique_ptr<RecipeJob> MakeRecipeJob(const Recipe& recipe, const JobContext& base);

// "crop, resize, watermark": the steps' operations in order ("no steps" for none).
std::string RecipeSummary(const Recipe& recipe);

}  // namespace tessaly
