// Where the program keeps its files: beside itself when portable, else the XDG folders.
#include "app/program_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

void MakeCatalog(const fs::path& locale) {
  fs::create_directories(locale / "zh_cn" / "LC_MESSAGES");
  test::WriteTextFile((locale / "zh_cn" / "LC_MESSAGES" / "default.mo").string(), "x");
}

TEST(StateFoldersTest, AWritableFolderWithItsCatalogsIsPortable) {
  test::TempDir dir;
  MakeCatalog(fs::path(dir.path()) / "locale");
  UserEnvironment environment;
  // Names a folder that does not exist, so the check at the end can tell whether anything was
  // created there.
  environment.home = dir.file("home");
  const StateFolders folders = ChooseStateFolders(dir.path(), environment);
  // In the portable case all five folders are the same one.
  for (const std::string* folder :
       {&folders.program, &folders.config, &folders.cache, &folders.data, &folders.pictures}) {
    EXPECT_EQ(*folder, dir.path());
  }
  EXPECT_FALSE(fs::exists(dir.file("home")));  // nothing made outside the program folder
}

// An installed program keeps nothing in its bin folder, even for a user who may write there.
TEST(StateFoldersTest, AnInstalledProgramUsesTheUsersFolders) {
  test::TempDir dir;
  // The usual installed layout: the program in usr/bin, its catalogs in usr/share/tessaly. The
  // data folder is found from the bin folder through their common parent.
  const fs::path prefix = fs::path(dir.path()) / "usr";
  fs::create_directories(prefix / "bin");
  MakeCatalog(prefix / "share" / "tessaly" / "locale");
  const std::string home = dir.file("home");
  // Bilder exists and Pictures does not, so the rows below can test a configured pictures folder
  // that is there and one that is missing.
  fs::create_directories(fs::path(home) / "Bilder");
  fs::create_directories(fs::path(home) / "elsewhere" / "config");

  // One user environment and the folders it must lead to. A row with userDirs also needs a
  // configHome that exists, because the file is written into it before the call.
  struct Case {
    const char* name;
    std::string configHome, cacheHome, picturesVariable, userDirs;  // userDirs in configHome
    std::string config, cache, pictures;                          // expected
  };
  // Without usable variables the folders lie under home, and pictures is home itself. A pictures
  // folder from user-dirs.dirs has its $HOME replaced, and counts only if it exists:
  // "$HOME/Pictures" falls back to home. The variable in the last row loses its closing slash.
  const Case cases[] = {
      {"defaults", "", "", "", "", home + "/.config/tessaly", home + "/.cache/tessaly", home},
      {"xdgHomes", home + "/elsewhere/config", home + "/elsewhere/cache", "",
       "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       home + "/elsewhere/config/tessaly", home + "/elsewhere/cache/tessaly", home + "/Bilder"},
      // Relative base folders are ignored, as the base directory rules say.
      {"relativeHomes", "config", "cache", "", "", home + "/.config/tessaly",
       home + "/.cache/tessaly", home},
      {"picturesFolderMissing", home + "/elsewhere/config", "", "",
       "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", home + "/elsewhere/config/tessaly",
       home + "/.cache/tessaly", home},
      {"picturesFromTheEnvironment", "", "", home + "/Bilder/", "", home + "/.config/tessaly",
       home + "/.cache/tessaly", home + "/Bilder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.userDirs.empty()) test::WriteTextFile(c.configHome + "/user-dirs.dirs", c.userDirs);
    UserEnvironment environment;
    environment.home = home;
    environment.xdgConfigHome = c.configHome;
    environment.xdgCacheHome = c.cacheHome;
    environment.xdgPicturesDir = c.picturesVariable;
    const StateFolders folders = ChooseStateFolders((prefix / "bin").string(), environment);
    EXPECT_EQ(folders.program, (prefix / "bin").string());
    EXPECT_EQ(folders.data, (prefix / "share" / "tessaly").string());
    EXPECT_EQ(folders.config, c.config);
    EXPECT_EQ(folders.cache, c.cache);
    EXPECT_EQ(folders.pictures, c.pictures);
    // Choosing the folders also creates config and cache, so callers can write into them straight
    // away.
    EXPECT_TRUE(fs::is_directory(folders.config));
    EXPECT_TRUE(fs::is_directory(folders.cache));
    // Two rows share elsewhere/config; removing the file keeps one row's pictures folder out of
    // another.
    if (!c.userDirs.empty()) fs::remove(c.configHome + "/user-dirs.dirs");
  }
  // A fresh iterator equals the end iterator only for an empty folder, so none of the runs left
  // anything in bin.
  EXPECT_EQ(fs::directory_iterator(prefix / "bin"), fs::directory_iterator());
}

// A portable copy the user cannot write (root may write anywhere, so only others can try this).
TEST(StateFoldersTest, AReadOnlyProgramFolderUsesTheUsersFolders) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  test::TempDir dir;
  const fs::path program = fs::path(dir.path()) / "program";
  MakeCatalog(program / "locale");
  // Read and execute rights still let the catalogs be found, but no file can be created in the
  // folder.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
  UserEnvironment environment;
  environment.home = dir.file("home");
  const StateFolders folders = ChooseStateFolders(program.string(), environment);
  // Given back before the checks, so the temporary folder can be deleted whatever they find.
  fs::permissions(program, fs::perms::owner_all);
  // Only what has to be written moves to the user's folders; the catalogs are still read from
  // beside the program.
  EXPECT_EQ(folders.data, program.string());
  EXPECT_EQ(folders.config, dir.file("home") + "/.config/tessaly");
  EXPECT_EQ(folders.cache, dir.file("home") + "/.cache/tessaly");
  EXPECT_EQ(folders.pictures, dir.file("home"));
}

}  // namespace
}  // namespace tessaly
