/*
 * Finds the executable's folder and settles which folders hold the settings, cache, catalogs and
 * pictures. The decision in LocateStateFolders rests on its two arguments and on what the file
 * system says, and it writes nothing; ChooseStateFolders takes that answer and creates folders.
 * ProgramStateFolders feeds in the real executable and environment and keeps the result for the
 * process. Current is where the HOME and XDG variables are read.
 */
#include "app/program_folder.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef TESSALY_VERSION
#define TESSALY_VERSION "0"
#endif

namespace tessaly {

namespace {

namespace fs = std::filesystem;

// The error_code overload does not throw, so a missing or unreadable path simply counts as no
// folder.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// An unset variable and one set to nothing both come out as "", so callers test only for empty.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An XDG base folder: the variable's value when it is an absolute path, else home/fallback.
std::string BaseFolder(const std::string& value, const std::string& home, const char* fallback) {
  if (!value.empty() && value.front() == '/') return value;
  return (fs::path(home) / fallback).string();
}

// The unquoted value of XDG_PICTURES_DIR in a user-dirs.dirs file ("$HOME/…" or an absolute
// path), with $HOME replaced; empty when the file does not name one.
std::string PicturesFromUserDirs(const fs::path& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  std::string found;
  const std::string key = "XDG_PICTURES_DIR=";
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    // The key must follow the leading blanks directly, so a line commented out with "#" does not
    // match.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.pop_back();
    }
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // 5 is the length of "$HOME": with home "/home/u", "$HOME/Pictures" becomes
    // "/home/u/Pictures".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    found = value;  // the last assignment wins, as when the shell reads the file
  }
  return found;
}

std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  // readlink writes no ending NUL, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, size_t(length));
  const size_t slash = path.find_last_of('/');
  // For an executable directly in the root the only slash is at 0, and cutting there would leave
  // an empty path.
  return slash == 0 ? "/" : path.substr(0, slash);
}

const char* ProgramVersion() { return TESSALY_VERSION; }

UserEnvironment UserEnvironment::Current() {
  UserEnvironment environment;
  environment.home = Environment("HOME");
  if (environment.home.empty()) {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) environment.home = entry->pw_dir;
  }
  environment.xdgConfigHome = Environment("XDG_CONFIG_HOME");
  environment.xdgCacheHome = Environment("XDG_CACHE_HOME");
  environment.xdgPicturesDir = Environment("XDG_PICTURES_DIR");
  return environment;
}

StateFolders LocateStateFolders(const std::string& programFolder, const UserEnvironment& environment) {
  StateFolders folders(programFolder);
  const fs::path program(programFolder);
  // For "/usr/bin" this is "/usr/share/tessaly". It relies on programFolder having no trailing
  // slash, since the parent of "/usr/bin/" would be "/usr/bin".
  const fs::path installedData = program.parent_path() / "share" / "tessaly";
  const bool besideProgram = IsFolder(program / "locale");
  if (!besideProgram && IsFolder(installedData / "locale")) {
    folders.data = installedData.lexically_normal().string();
  }
  // An installed program never writes into its bin folder, even for a user who may write there.
  const bool portable = folders.data == programFolder && access(programFolder.c_str(), W_OK) == 0;
  // All five roles still name the program's folder here, as the constructor set them.
  if (portable) return folders;

  // "/" stands in for an unknown home so that the paths built below stay absolute.
  const std::string home = environment.home.empty() ? std::string("/") : environment.home;
  const std::string configHome = BaseFolder(environment.xdgConfigHome, home, ".config");
  const std::string cacheHome = BaseFolder(environment.xdgCacheHome, home, ".cache");
  folders.config = (fs::path(configHome) / "tessaly").string();
  folders.cache = (fs::path(cacheHome) / "tessaly").string();
  std::string pictures = environment.xdgPicturesDir;
  if (pictures.empty()) pictures = PicturesFromUserDirs(fs::path(configHome) / "user-dirs.dirs", home);
  folders.pictures = WithoutTrailingSlash(!pictures.empty() && IsFolder(pictures) ? pictures : home);
  return folders;
}

StateFolders ChooseStateFolders(const std::string& programFolder, const UserEnvironment& environment) {
  StateFolders folders = LocateStateFolders(programFolder, environment);
  // A portable program keeps everything in its own folder, which exists.
  if (folders.config != programFolder) {
    std::error_code error;
    fs::create_directories(folders.config, error);
    fs::create_directories(folders.cache, error);
  }
  return folders;
}

const StateFolders& ProgramStateFolders() {
  // A local static is initialised once even when several threads make the first call together.
  static const StateFolders folders = ChooseStateFolders(ProgramFolder(), UserEnvironment::Current());
  return folders;
}

}  // namespace tessaly
