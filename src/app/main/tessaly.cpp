// The program entry: the application object, the main window, the message loop; the exit code is
// 0 (2 for a command line it cannot read). The confirmation dialogs are made by the runs that show
// them.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/help_text.h"
#include "app/language.h"
#include "app/program_folder.h"
#include "app/ini_file.h"
#include "app/ui/tbmain.h"
#include "app/ui/tips_ui.h"
#include "operations/ui/batch_run.h"
#include "widgets/path_text.h"
#include "widgets/prompts.h"

namespace {

// The name of the desktop file, the icon and the Wayland application id.
constexpr const char* kDesktopId = "org.tessaly.Tessaly";

constexpr const char* kUsage =
    "Usage: tessaly [OPTION]... [FOLDER | FILE...]\n"
    "\n"
    "Opens the Tessaly window. A FOLDER becomes the folder the file search looks in; FILEs are\n"
    "added to the file list. Both are kept in the settings when the window closes, as if chosen\n"
    "in the window.\n"
    "\n"
    "  -h, --help     print this text\n"
    "  --version      print the version\n"
    "  --no-sandbox   decode and write the runs' files unconfined (see tessaly-batch(1))\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are read too. The window closes as its close button\n"
    "does, settings saved, on SIGTERM, SIGINT and SIGHUP.\n";

void ShowStartupError(const QString& text) {
  std::fprintf(stderr, "tessaly: %s\n", text.toLocal8Bit().constData());
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(tessaly::kApplicationTitle), text);
  box.exec();
}

// The texts before the window exists are in the interface language the window will use. The
// folders are found without being created, so --help, --version and a usage error leave nothing
// behind in the user's folders.
void UseStoredLanguage() {
  const tessaly::StateFolders folders =
      tessaly::LocateStateFolders(tessaly::ProgramFolder(), tessaly::UserEnvironment::Current());
  tessaly::UseLanguage(folders.data, tessaly::ReadLanguage(folders.config));
}

// Qt's own options, which QApplication takes out of the command line: those followed by a value,
// and those without. Either may be written with one dash or two, and a value also after "=".
constexpr const char* kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "style",
    "stylesheet", "qmljsdebugger", "fontengine"};
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                    "testability"};

// The first argument that is neither one of ours (--no-sandbox; --help and --version are answered
// before) nor one of Qt's, before any "--"; empty when there is none. Checked before QApplication
// exists, so a mistyped option is answered without a display.
std::string UnknownOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument.size() < 2 || argument.front() != '-' || argument == "--no-sandbox") continue;
    std::string name = argument.substr(argument.compare(0, 2, "--") == 0 ? 2 : 1);
    const size_t equals = name.find('=');
    const bool hasValue = equals != std::string::npos;
    name = name.substr(0, equals);
    bool known = false;
    for (const char* option : kQtOptionsWithValue) {
      if (name == option) {
        known = true;
        if (!hasValue) ++i;  // its value is the next argument
      }
    }
    for (const char* flag : kQtFlags) known = known || (name == flag && !hasValue);
    if (!known) return argument;
  }
  return {};
}

// One line "tessaly: <message>" on the standard error, %1 in the translated message replaced.
void Complain(const char* message, const QString& argument) {
  const QString text = QString::fromStdString(tessaly::LookupMessage(message)).arg(argument);
  std::fprintf(stderr, "tessaly: %s\n", text.toLocal8Bit().constData());
}

// A signal that asks the program to end (a logout, a kill, Ctrl-C in the terminal that started it)
// closes the window through the message loop, so the settings are saved as on a normal close. The
// handler only writes the signal's number into a socket the loop watches.
int stopSocket[2] = {-1, -1};

void OnStopSignal(int signal) {
  const char byte = char(signal);
  [[maybe_unused]] ssize_t ignored = write(stopSocket[0], &byte, 1);
}

void CatchStopSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stopSocket) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Quits the message loop (and any dialog's loop inside it) once a stop signal has come in, even one
// that came before the loop started.
void QuitOnStopSignal(QApplication& app) {
  if (stopSocket[1] < 0) return;
  auto* notifier = new QSocketNotifier(stopSocket[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = read(stopSocket[1], &byte, 1);
    notifier->setEnabled(false);
    QCoreApplication::quit();
  });
}

// The folder and files named on the command line, applied after the settings are loaded: the last
// folder becomes the search folder, files are added to the list in order. A path that does not
// exist is named on the standard error and left out. Names keep their bytes (PathText).
void OpenArguments(tessaly::TfrmMain& window, const std::vector<std::string>& paths) {
  std::string current;
  if (char* folder = ::getcwd(nullptr, 0)) {
    current = folder;
    std::free(folder);
  }
  for (const std::string& path : paths) {
    const std::string absolute = path.empty() || path.front() == '/' ? path : tessaly::JoinPath(current, path);
    const QString text = QDir::cleanPath(tessaly::PathText(absolute));
    struct stat st {};
    if (::stat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      window.searchPane().edtFolder()->setText(
          text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/'));
    } else if (::stat(absolute.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      window.listPane().lstFiles()->addItem(text);
    } else {
      Complain("'%1' does not exist", tessaly::ShownPathText(tessaly::PathText(path)));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  UseStoredLanguage();
  // --help and --version need no display, so they are answered before Qt starts.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(tessaly::FitHelpText(tessaly::LookupMessage(kUsage)).c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tessaly %s\n", tessaly::ProgramVersion());
      return 0;
    }
  }
  if (const std::string unknown = UnknownOption(argc, argv); !unknown.empty()) {
    Complain("unknown option '%1'; try 'tessaly --help'", tessaly::PathText(unknown));
    std::fputs(tessaly::FitHelpText(tessaly::LookupMessage(kUsage)).c_str(), stderr);
    return 2;
  }
  CatchStopSignals();
  QApplication app(argc, argv);
  // The application's name only: a display name would also be appended to the title of every
  // dialog and chooser ("截取确认 — Korvane …"), whose captions stand as authored.
  QApplication::setApplicationName(QString::fromUtf8(tessaly::kApplicationTitle));
  QApplication::setApplicationVersion(QString::fromUtf8(tessaly::ProgramVersion()));
  QApplication::setDesktopFileName(QString::fromUtf8(kDesktopId));
  QApplication::setWindowIcon(QIcon::fromTheme(QString::fromUtf8(kDesktopId),
                                               QIcon(QStringLiteral(":/icons/tessaly.png"))));

  // What Qt left of the command line (QApplication takes its own options out of argv): the paths
  // to open as their bytes, after an optional "--".
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--no-sandbox") {
      tessaly::SetRunSandbox(false);
    } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      Complain("unknown option '%1'; try 'tessaly --help'", tessaly::PathText(argument));
      return 2;
    } else {
      paths.push_back(argument);
    }
  }
  QuitOnStopSignal(app);
  try {
    tessaly::TfrmMain frmMain(tessaly::ProgramStateFolders());
    OpenArguments(frmMain, paths);
    frmMain.show();
    app.exec();
    tessaly::EndTipsDownloads();
  } catch (const std::exception& e) {
    ShowStartupError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowStartupError(QString());
  }
  return 0;
}
