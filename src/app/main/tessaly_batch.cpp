// The command-line runner's entry: the options are read before anything else, so --help and usage
// errors need no display; the run then builds the window on the offscreen platform.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QtGlobal>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/batch_args.h"
#include "app/ui/batch_cli.h"
#include "platform/errors.h"

namespace {

// The folder of the running executable, with no trailing "/": settings and catalogs live there.
std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, size_t(length));
  const size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Qt's own warnings (a missing runtime folder, font notes) are not the user's business here; only
// its critical and fatal messages are shown.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::cerr << "tessaly-batch: " << text.toStdString() << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Each file allocates and frees pictures of many megabytes. Kept in the heap, that memory is
  // reused by the next file instead of being mapped, zeroed by the kernel and unmapped again for
  // every picture (a fifth to a third of a run's time). The peak stays one working set per job.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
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
  // No window is shown; the offscreen platform needs no display. A platform the user chose stays.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QuietQtMessages);
  QApplication app(argc, argv);
  return tessaly::RunBatchCli(args, ProgramFolder(), std::cerr, isatty(STDERR_FILENO) == 1);
}
