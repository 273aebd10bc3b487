#pragma once
// The work of tessaly-batch: one tab's start button run over a list of files, without any window.
// The settings file is read with the window's loading rules into settings values, --set changes
// those values, and the operation's declaration makes the job from them, as the window's start
// button does; the entries are then handled on worker threads by the run engine, each worker with
// a job of its own.
//
// The steps of a run, in order (each a function of batch_cli.cpp): the settings (RunSettings), the
// operation (ChooseOperation), the output folder, the list (the files given or the settings'
// search), the manual modes made automatic, the jobs (MakeJobs), the entries (RunEntries with the
// RunReport's hooks: before an entry starts, after it ended with its status), the final flush.
#include <iosfwd>
#include <string>

#include "app/batch_args.h"
#include "app/program_folder.h"

namespace tessaly {

// Exit statuses of the runner.
constexpr int kBatchAllHandled = 0;
constexpr int kBatchSomeFailed = 1;
constexpr int kBatchUsageError = 2;

// Runs `args` (already parsed; help not asked for) with the settings and catalogs of
// `folders`, reporting on `err`: every message the window would show, each failing file
// with its reason, and, when `terminal` is true and args.quiet is false, one progress line
// rewritten in place. The settings file is never written. Returns kBatchAllHandled,
// kBatchSomeFailed or kBatchUsageError. No throw. With `mayConfine` (the program, never a
// longer process such as a test) the run confines the whole process once its inputs are read,
// unless args.sandbox is off (see platform/sandbox.h), and says how on `err`.
int RunBatchCli(const BatchArgs& args, const StateFolders& folders, std::ostream& err,
                bool terminal, bool mayConfine = false);

// Whether the progress line may be drawn: it rewrites itself with "\r" and the erase-line escape,
// so standard error must be a terminal that knows escapes (`term`, the TERM variable, set and
// not "dumb"). Otherwise no progress line is drawn and the messages come as plain lines.
bool ProgressLineWanted(bool stderrIsTerminal, const char* term);

// Asks the run in progress to stop: the files being handled are finished (their writes complete or
// leave nothing behind), no further one is started, and what was written is flushed to disk.
// Safe to call from a signal handler; `signal` is what BatchStopSignal() reports afterwards.
void RequestBatchStop(int signal) noexcept;
// The signal passed to RequestBatchStop, or 0 when no stop was asked for.
int BatchStopSignal() noexcept;

}  // namespace tessaly
