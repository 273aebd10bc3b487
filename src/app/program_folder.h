#pragma once
// Where the program keeps its settings, language file, catalogs and temporary files.
//
// A program whose folder is writable and holds its own "locale" folder (a build folder, an
// unpacked archive) keeps everything beside itself, as a portable program. An installed program
// (<prefix>/bin with the catalogs in <prefix>/share/tessaly/locale) or one whose folder the user
// cannot write keeps its settings in $XDG_CONFIG_HOME/tessaly and its downloaded and temporary
// files in $XDG_CACHE_HOME/tessaly. The window and the command-line runner use the same rule, so
// the runner reads what the window saved.
#include <string>

namespace tessaly {

// The folder of the running executable (read from /proc/self/exe), with no trailing "/";
// "." when it cannot be told.
std::string ProgramFolder();

// The program's version, as "2.3.121".
const char* ProgramVersion();

struct StateFolders {
  StateFolders() = default;
  // Every role in the one folder `folder`: portable use, and the folder a test gives the window.
  // Not explicit, so a plain folder stands wherever a set of folders is asked for.
  StateFolders(const std::string& folder)
      : program(folder), config(folder), cache(folder), data(folder), pictures(folder) {}

  std::string program;   // the executable's folder
  std::string config;    // tessaly.dat and tessaly.db
  std::string cache;     // the tips file and the preview's temporary JPEG
  std::string data;      // the folder whose locale/<code>/LC_MESSAGES/default.mo are the catalogs
  std::string pictures;  // the search folder's design value
};

// What the choice reads from the environment (empty = not set).
struct UserEnvironment {
  std::string home;           // $HOME, else the password entry's home folder
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME
  std::string xdgCacheHome;   // $XDG_CACHE_HOME
  std::string xdgPicturesDir; // $XDG_PICTURES_DIR
  // The calling process's environment.
  static UserEnvironment Current();
};

// The folders for a program in `programFolder` (see the top of this file). The catalogs come from
// <programFolder>/locale when that folder exists, else from <programFolder>/../share/tessaly/locale
// when that exists. Outside portable use the configuration and cache folders are created (their
// parents too); the search folder's design value is then the pictures folder named by
// XDG_PICTURES_DIR (the environment, else user-dirs.dirs in the configuration home) when it is an
// existing folder, else the home folder. A relative XDG_CONFIG_HOME or XDG_CACHE_HOME is ignored, as
// the base directory rules say. No throw: a folder that cannot be created is still returned.
StateFolders ChooseStateFolders(const std::string& programFolder, const UserEnvironment& environment);
// The same folders as ChooseStateFolders, without creating any: for answers such as --help that
// leave nothing behind in the user's folders.
StateFolders LocateStateFolders(const std::string& programFolder, const UserEnvironment& environment);

// ChooseStateFolders for the running executable and the process's environment, decided on the
// first call and the same for the rest of the run.
const StateFolders& ProgramStateFolders();

}  // namespace tessaly
