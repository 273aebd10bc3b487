#pragma once
// The confinement of one run (tessaly-batch, and the worker process of a window's run): the
// places its files need, and the confinement applied once the run has read what it was given.
#include <string>
#include <vector>

#include "app/program_folder.h"
#include "app/recipe.h"
#include "app/settings_table.h"
#include "platform/sandbox.h"

namespace tessaly {

// The places a confined run reaches: it reads the folders of its sources (and of the files that
// symbolic links among them lead to), the watermark and background pictures and its catalogs
// (besides SystemReadPlaces); it writes into `outputFolder` and everything below it. Files the
// run has open already (the report, standard input) need no place.
SandboxPlan PlanOfRun(const std::vector<std::string>& entries, const std::string& outputFolder,
                      const SettingsValues& values, const std::string& dataFolder);

// `plan` with the places the steps of `recipe` read besides the run's own (their watermark and
// background pictures).
void AddRecipeReadPlaces(SandboxPlan& plan, const Recipe& recipe, const std::string& outputFolder,
                         const std::string& dataFolder);

// Confines the process as `plan` says (see ConfineProcess); the outcome names what the threads
// running already leave unconfined. Call before the run's workers start.
SandboxOutcome ConfineRun(const SandboxPlan& plan);

}  // namespace tessaly
