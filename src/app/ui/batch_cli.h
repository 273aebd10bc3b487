#pragma once
// The work of tessaly-batch: one tab's start button run over a list of files without showing the
// window. The window itself is built (never shown), so the settings reach the same controls
// through the same loader and the tab's own makeJob() makes the job; only the loop differs: the
// entries are handled on worker threads, each with a job object of its own.
#include <iosfwd>
#include <string>

#include "app/batch_args.h"
#include "app/program_folder.h"

namespace tessaly {

class TfrmMain;

// Exit statuses of the runner.
constexpr int kBatchAllHandled = 0;
constexpr int kBatchSomeFailed = 1;
constexpr int kBatchUsageError = 2;

// Runs `args` (already parsed; help not asked for) with the settings and catalogs of
// `folders`, reporting on `err`: every message the window would show, each failing file
// with its reason, and, when `terminal` is true and args.quiet is false, one progress line
// rewritten in place. Needs a QApplication and runs on its thread. The user's settings file is
// never written. Returns kBatchAllHandled, kBatchSomeFailed or kBatchUsageError. No throw.
int RunBatchCli(const BatchArgs& args, const StateFolders& folders, std::ostream& err,
                bool terminal);

// Asks the run in progress to stop: the files being handled are finished (their writes complete or
// leave nothing behind), no further one is started, and what was written is flushed to disk.
// Safe to call from a signal handler; `signal` is what BatchStopSignal() reports afterwards.
void RequestBatchStop(int signal) noexcept;
// The signal passed to RequestBatchStop, or 0 when no stop was asked for.
int BatchStopSignal() noexcept;

// Applies one setting KEY=VALUE to the window's controls as loading the settings file applies
// it (radio buttons chosen through their click handlers, item indexes, the watermark font): the
// window's settings file in main.folders().config is rewritten with the controls' values and this
// one, then loaded again, so it must be a scratch folder, never the user's. A spin control's edit
// keeps a text that is not a whole number, the spin control staying where it was. Throws
// FileError when the scratch settings file cannot be written.
void ApplySettingToWindow(TfrmMain& main, const std::string& key, const std::string& value);

}  // namespace tessaly
