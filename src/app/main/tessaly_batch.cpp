// The command-line runner's entry: the options are read before anything else, so --help and usage
// errors do no work. Nothing of the window is linked in: no display, no platform plugin.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/program_folder.h"
#include "app/batch_args.h"
#include "app/batch_docs.h"
#include "app/batch_cli.h"
#include "app/batch_worker.h"
#include "app/picture_decoder.h"
#include "platform/errors.h"

namespace {

void StopOnSignal(int signal) { tessaly::RequestBatchStop(signal); }

// Ctrl-C, a terminal hang-up or a plain kill lets the files in hand finish and ends the run
// cleanly; the handler is used once, so a second Ctrl-C ends the program at once.
void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Pictures are left to the allocator's defaults (mapped and returned one by one): kept in the
  // workers' heaps they saved little time but let a run with several workers hold far more than
  // one working set per worker.
  tessaly::BatchArgs args;
  try {
    args = tessaly::ParseBatchArgs(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const tessaly::Error& error) {
    std::cerr << "tessaly-batch: " << error.what() << "\nTry 'tessaly-batch --help'.\n";
    return tessaly::kBatchUsageError;
  }
  if (args.help) {
    std::cout << tessaly::BatchUsage();
    return tessaly::kBatchAllHandled;
  }
  if (args.listKeys) {
    std::cout << tessaly::ListKeys(*args.listKeys);
    return tessaly::kBatchAllHandled;
  }
  if (args.version) {
    std::cout << "tessaly-batch " << tessaly::ProgramVersion() << '\n';
    return tessaly::kBatchAllHandled;
  }
  InstallStopHandlers();
  // The window's run: the job on standard input, the records on standard output; a stop the
  // window asks for is the end of the run, not of the program by its signal.
  if (args.worker) return tessaly::RunBatchWorker(STDIN_FILENO, STDOUT_FILENO);
  // The window's picture decoder: the request on standard input, the file open as descriptor 3.
  if (args.decoder) return tessaly::RunPictureDecoder(STDIN_FILENO, STDOUT_FILENO, 3);
  const int status =
      tessaly::RunBatchCli(args, tessaly::ProgramStateFolders(), std::cerr,
                          tessaly::ProgressLineWanted(isatty(STDERR_FILENO) == 1,
                                                      std::getenv("TERM")),
                          true);
  // A stopped run, its clean-up done, ends as the signal would have ended it, so a calling shell
  // or script sees it was interrupted.
  if (const int signal = tessaly::BatchStopSignal()) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return status;
}
