/*
 * Works out the places a run may read and write from its sources, settings and recipe steps, then
 * hands that plan to ConfineProcess. PlanOfRun makes the plan and AddRecipeReadPlaces may widen
 * its read list; both come before ConfineRun, which applies the plan as it then stands.
 */
#include "app/run_sandbox.h"

#include <filesystem>
#include <set>

#include "app/ini_file.h"

namespace tessaly {

namespace fs = std::filesystem;

SandboxPlan PlanOfRun(const std::vector<std::string>& entries, const std::string& outputFolder,
                      const SettingsValues& values, const std::string& dataFolder) {
  std::set<std::string> read;
  std::error_code error;
  for (const std::string& entry : entries) {
    if (entry == "-") continue;  // standard input is open already
    const fs::path path(entry);
    read.insert(path.has_parent_path() ? path.parent_path().string() : ".");
    // Following the links gives the folder of the real file as well; an entry that cannot be
    // resolved sets `error` instead of throwing and adds only the folder it names.
    const fs::path real = fs::canonical(path, error);
    if (!error) read.insert(real.parent_path().string());
  }
  for (const char* key : {"WaterImage", "CombineBackFile"}) {
    if (!values.Text(key).empty()) read.insert(values.Text(key));
  }
  read.insert(JoinPath(dataFolder, "locale"));
  SandboxPlan plan;
  plan.readPlaces.assign(read.begin(), read.end());
  plan.writePlaces.push_back(outputFolder);
  return plan;
}

void AddRecipeReadPlaces(SandboxPlan& plan, const Recipe& recipe, const std::string& outputFolder,
                         const std::string& dataFolder) {
  for (const RecipeStep& step : recipe.steps) {
    // With no entries, only the step's pictures and the locale folder come back.
    const SandboxPlan more = PlanOfRun({}, outputFolder, StepSettings(step), dataFolder);
    plan.readPlaces.insert(plan.readPlaces.end(), more.readPlaces.begin(), more.readPlaces.end());
  }
}

SandboxOutcome ConfineRun(const SandboxPlan& plan) {
  const int threads = ThreadCount();
  SandboxOutcome outcome = ConfineProcess(plan);
  // With 3 threads counted the message says 2, as the calling thread is itself confined.
  if (threads > 1 && outcome.landlockAbi > 0) {
    // Landlock holds for the thread that applied it and the ones it starts from then on.
    outcome.landlockProblem = std::to_string(threads - 1) + " threads were running already";
    outcome.landlockAbi = 0;
  }
  return outcome;
}

}  // namespace tessaly
