#include "platform/file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// Names in `folder` (the temporary file must never be left behind).
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Expects FileError with "Cannot create file \"<path>\". " at the start.
void ExpectCreateError(const std::string& path, const std::vector<uint8_t>& data) {
  try {
    WriteFileAtomic(path, data);
    FAIL() << "no error for " << path;
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + path + "\". ", 0), 0u) << e.what();
  }
}

class WriteFileAtomicTest : public ::testing::Test {
 protected:
  void TearDown() override { SetWriteFaultForTesting({}); }
  TempDir dir;
};

TEST_F(WriteFileAtomicTest, CreatesAndReplacesFiles) {
  const std::string path = dir.file("out.bin");
  WriteFileAtomic(path, std::vector<uint8_t>{'a', 'b', 'c'});
  EXPECT_EQ(ReadTextFile(path), "abc");
  WriteFileAtomic(path, std::vector<uint8_t>{'x'});
  EXPECT_EQ(ReadTextFile(path), "x");
  WriteFileAtomic(path, nullptr, 0);
  EXPECT_EQ(ReadTextFile(path), "");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.bin"});
}

// A target name of the longest length a folder allows (255 bytes: 85 three-byte characters) is
// written: the temporary name beside it does not grow with it.
TEST_F(WriteFileAtomicTest, TargetsWithTheLongestNameAreWritten) {
  std::string name;
  while (name.size() + 3 <= 251) name += "\xE5\x9B\xBE";  // 图
  name += ".jpg";
  while (name.size() < 255) name.insert(0, "a");
  ASSERT_EQ(name.size(), 255u);
  WriteFileAtomic(dir.file(name), std::vector<uint8_t>{'o', 'k'});
  EXPECT_EQ(ReadTextFile(dir.file(name)), "ok");
  AtomicFileWriter writer(dir.file(name));
  writer.Append("new", 3);
  writer.Commit();
  EXPECT_EQ(ReadTextFile(dir.file(name)), "new");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{name});
}

// The temporary files a killed run left are removed by the next run into the folder; those of a
// writer still at work, other users' names and anything else stay.
TEST_F(WriteFileAtomicTest, StaleTemporariesOfGoneProcessesAreRemoved) {
  AtomicFileWriter inFlight(dir.file("busy.png"));  // this process's own, still being written
  const std::string ownPid = std::to_string(getpid());
  const std::vector<std::string> stale = {
      ".tessaly-99999999-12345-0.tmp",          // no such process
      ".tessaly-" + ownPid + "-1-7.tmp",        // this process id, but another start time
  };
  const std::vector<std::string> kept = {
      ".tessaly-99999999-12345-0.tmp.keep", ".tessaly-abc-1-2.tmp", ".tessaly-99999999-1.tmp",
      ".photo.jpg.123.0.5.tmp", "photo.jpg", "tessaly-99999999-12345-0.tmp"};
  for (const auto& name : stale) WriteTextFile(dir.file(name), "x");
  for (const auto& name : kept) WriteTextFile(dir.file(name), "x");
  std::filesystem::create_directory(dir.file(".tessaly-99999998-1-0.tmp"));  // a folder stays

  {
    DeferredFlush run(dir.path(), DeferredFlush::Kind::kRunOutput);  // a run starts here
  }
  std::vector<std::string> expected = kept;
  expected.push_back(".tessaly-99999998-1-0.tmp");
  std::vector<std::string> entries = FolderEntries(dir.path());
  ASSERT_EQ(entries.size(), expected.size() + 1);  // and the writer's temporary file
  for (const auto& name : expected) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), name), entries.end()) << name;
  }
  for (const auto& name : stale) {
    EXPECT_EQ(std::find(entries.begin(), entries.end(), name), entries.end()) << name;
  }
  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 0u);
  inFlight.Append("png", 3);
  inFlight.Commit();
  EXPECT_EQ(ReadTextFile(dir.file("busy.png")), "png");
}

// The staging folder of a run killed while it held a picture from standard input is removed with
// its file by the next run into the folder; a live process's folder, one holding anything but
// plain files, and names that only look alike stay.
TEST_F(WriteFileAtomicTest, StagingFoldersOfGoneProcessesAreRemoved) {
  namespace fs = std::filesystem;
  const std::string own = MakeStagingFolder(dir.path());
  EXPECT_EQ(fs::path(own).filename().string().rfind(".tessaly-stdin-" + std::to_string(getpid()) + "-", 0), 0u) << own;
  WriteTextFile(own + "/mine.png", "x");
  const std::string gone = dir.file(".tessaly-stdin-99999999-12345-AbCdEf");
  fs::create_directory(gone);
  WriteTextFile(gone + "/small.png", "x");
  const std::string holdsAFolder = dir.file(".tessaly-stdin-99999999-12345-Folder");
  fs::create_directories(holdsAFolder + "/inner");
  const std::vector<std::string> kept = {".tessaly-stdin-99999999-12345-Ab", ".tessaly-stdin-x-1-AbCdEf",
                                         "tessaly-stdin-99999999-12345-AbCdEf"};
  for (const auto& name : kept) fs::create_directory(dir.file(name));
  WriteTextFile(dir.file(".tessaly-stdin-99999999-12345-APlain"), "a file of that name stays");
  fs::create_directory_symlink(own, dir.file(".tessaly-stdin-99999999-12345-ALink_"));

  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1u);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(own + "/mine.png"));
  EXPECT_TRUE(fs::exists(holdsAFolder + "/inner"));
  for (const auto& name : kept) EXPECT_TRUE(fs::is_directory(dir.file(name))) << name;
  EXPECT_TRUE(fs::is_regular_file(dir.file(".tessaly-stdin-99999999-12345-APlain")));
  EXPECT_TRUE(fs::is_symlink(dir.file(".tessaly-stdin-99999999-12345-ALink_")));
}

TEST_F(WriteFileAtomicTest, NewFilesGetTheUsualPermissionsReplacedOnesKeepTheirs) {
  const mode_t old = umask(022);
  WriteFileAtomic(dir.file("p.bin"), std::vector<uint8_t>{1});
  umask(old);
  struct stat info {};
  ASSERT_EQ(stat(dir.file("p.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  chmod(dir.file("p.bin").c_str(), 0640);
  WriteFileAtomic(dir.file("p.bin"), std::vector<uint8_t>{2});
  ASSERT_EQ(stat(dir.file("p.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(WriteFileAtomicTest, AFaultHalfWayKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string path = dir.file("keep.jpg");
  WriteTextFile(path, "old content");
  size_t faultAt = 0;
  SetWriteFaultForTesting([&](size_t written) {
    if (written == 0) return false;  // the first block goes through, the second fails
    faultAt = written;
    return true;
  });
  const std::vector<uint8_t> big(300000, 7);
  ExpectCreateError(path, big);
  EXPECT_GT(faultAt, 0u);
  EXPECT_LT(faultAt, big.size());
  EXPECT_EQ(ReadTextFile(path), "old content");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"keep.jpg"});

  SetWriteFaultForTesting({});
  WriteFileAtomic(path, big);
  EXPECT_EQ(std::filesystem::file_size(path), big.size());
}

TEST_F(WriteFileAtomicTest, UnwritableTargetsRaiseFileErrorNamingThePath) {
  WriteTextFile(dir.file("plain"), "x");
  std::filesystem::create_directory(dir.file("folder"));
  const std::string paths[] = {
      dir.file("missing/out.png"),  // folder does not exist
      dir.file("plain/out.png"),    // "folder" is a regular file
      dir.file("folder"),           // the target is a folder
      "",
  };
  for (const auto& path : paths) ExpectCreateError(path, {1, 2, 3});
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

TEST_F(WriteFileAtomicTest, ReadOnlyFolderRaisesFileError) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string folder = dir.file("ro");
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  ExpectCreateError(folder + "/out.png", {1});
}

TEST(ReadWholeFile, ReadsEveryByteAndNamesThePathOnFailure) {
  TempDir dir;
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 31);
  WriteTextFile(dir.file("data"), content);
  const std::vector<uint8_t> bytes = ReadWholeFile(dir.file("data"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  // A device is no file to read, even one that ends at once.
  EXPECT_THROW(ReadWholeFile("/dev/null"), FileError);

  for (const std::string& path : {dir.file("absent"), dir.path()}) {
    try {
      ReadWholeFile(path);
      FAIL() << path;
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + path + "\". ", 0), 0u) << e.what();
    }
  }
}


// What each write flushes on its own: outside any deferral the file and its folder entry; in a
// run's output folder the file itself (its writer flushes it before the rename), and the folder entry
// only for a file replacing another (the old picture must survive a crash; the entries of new names
// are flushed by Finish).
TEST(DeferredFlush, WritersFlushTheirOwnFilesAndOnlyReplacementsTheFolder) {
  const FlushSteps all{true, true}, dataOnly{true, false};
  EXPECT_EQ(FlushStepsFor("/data/out/a.jpg", false), all);
  {
    DeferredFlush run("/data/out/", DeferredFlush::Kind::kRunOutput);
    struct Case {
      const char* path;
      bool replaces;
      FlushSteps flushed;
    } cases[] = {
        {"/data/out/a.jpg", false, dataOnly},     {"/data/out/a.jpg", true, all},
        {"/data/out//sub/a.jpg", false, dataOnly}, {"/data/outer/a.jpg", false, all},
        {"/data/out", false, all},                 {"/tmp/work/tessaly.dat", true, all},
        {"/tmp/workshop/a.jpg", false, all},       {"relative/a.jpg", false, all},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(FlushStepsFor(c.path, c.replaces), c.flushed) << c.path << " " << c.replaces;
    }
    {
      DeferredFlush again("/data/out", DeferredFlush::Kind::kRunOutput);  // the same folder twice
    }
    EXPECT_EQ(FlushStepsFor("/data/out/a.jpg", false), dataOnly) << "the outer deferral still holds";
  }
  EXPECT_EQ(FlushStepsFor("/data/out/a.jpg", false), all);
  EXPECT_EQ(FlushStepsFor("/tmp/work/tessaly.dat", true), all);
}

TEST_F(WriteFileAtomicTest, DeferredWritesStayAtomicAndFinishFlushesThem) {
  DeferredFlush run(dir.path(), DeferredFlush::Kind::kRunOutput);
  const std::string path = dir.file("a.jpg");
  WriteFileAtomic(path, std::vector<uint8_t>{'n', 'e', 'w'});
  WriteTextFile(dir.file("b.jpg"), "old");
  SetWriteFaultForTesting([](size_t written) { return written > 0; });
  ExpectCreateError(dir.file("b.jpg"), std::vector<uint8_t>(200000, 1));
  SetWriteFaultForTesting({});
  EXPECT_NO_THROW(run.Finish());
  EXPECT_EQ(ReadTextFile(path), "new");
  EXPECT_EQ(ReadTextFile(dir.file("b.jpg")), "old");
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST(AtomicFileWriter, PiecesMakeOneFileAndAnUncommittedWriterLeavesNothing) {
  TempDir dir;
  {
    AtomicFileWriter writer(dir.file("pieces.bin"));
    EXPECT_TRUE(writer.Append("ab", 2));
    EXPECT_TRUE(writer.Append("cde", 3));
    writer.Commit();
  }
  EXPECT_EQ(ReadTextFile(dir.file("pieces.bin")), "abcde");
  {
    AtomicFileWriter abandoned(dir.file("pieces.bin"));
    abandoned.Append("zz", 2);
  }  // an encoder that failed half-way never commits
  EXPECT_EQ(ReadTextFile(dir.file("pieces.bin")), "abcde");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"pieces.bin"});
  {
    // An encoder going back to fill in its header writes over bytes it appended.
    AtomicFileWriter writer(dir.file("pieces.bin"));
    EXPECT_TRUE(writer.Append("header body", 11));
    EXPECT_TRUE(writer.WriteAt(0, "HEAD", 4));
    EXPECT_TRUE(writer.Append("!", 1));
    writer.Commit();
  }
  EXPECT_EQ(ReadTextFile(dir.file("pieces.bin")), "HEADer body!");
  {
    AtomicFileWriter writer(dir.file("pieces.bin"));
    EXPECT_TRUE(writer.Append("abc", 3));
    EXPECT_FALSE(writer.WriteAt(2, "xy", 2));  // past what was appended: the write fails
    EXPECT_THROW(writer.Commit(), FileError);
  }
  EXPECT_EQ(ReadTextFile(dir.file("pieces.bin")), "HEADer body!");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"pieces.bin"});
}

}  // namespace
}  // namespace tessaly
