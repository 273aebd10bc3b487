// Faults while writing: a write that fails half-way leaves the old file as it was and no partial
// or temporary file; a settings save that fails or is killed half-way leaves the previous
// settings readable; an output folder that cannot be written ends a run at the first file with
// an error naming it, and the source stays as it was.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/ini_file.h"
#include "imaging/image_file.h"
#include "operations/batch_job.h"
#include "operations/filesize.h"
#include "operations/outline.h"
#include "operations/resize.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/png_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// Every name in `folder` but "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// A picture of noise, which no codec compresses below a few blocks of the writer.
Bitmap Noise(int width, int height) {
  Bitmap bitmap;
  bitmap.SetSize(width, height);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (size_t i = 0; i < size_t(width) * 3; ++i) row[i] = uint8_t(random());
  }
  return bitmap;
}

// Faults switched off again whatever a test does.
class FaultTest : public ::testing::Test {
 protected:
  void TearDown() override { SetWriteFaultForTesting({}); }

  // Makes the writer fail at the first block that would start with at least `after` (> 0) bytes
  // already on disk; struck() tells whether it did.
  void FailAfter(size_t after) {
    struck_ = std::make_shared<bool>(false);
    auto struck = struck_;
    SetWriteFaultForTesting([after, struck](size_t written) {
      if (written < after) return false;
      *struck = true;
      return true;
    });
  }
  bool struck() const { return struck_ && *struck_; }

 private:
  std::shared_ptr<bool> struck_;
};

struct WriterCase {
  const char* name;
  std::function<void(const std::string& path)> write;
};
void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class PictureWriteFaultTest : public FaultTest, public ::testing::WithParamInterface<WriterCase> {};

// The fault strikes after the first block of 64 KiB, half-way through every writer's output.
TEST_P(PictureWriteFaultTest, AFailureHalfWayKeepsTheOldFileAndLeavesNothingElse) {
  test::TempDir dir;
  const std::string target = dir.file("picture.out");
  const std::string old = "the previous picture";
  test::WriteTextFile(target, old);

  FailAfter(1);
  try {
    GetParam().write(target);
    ADD_FAILURE() << "the write succeeded";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find(target), std::string::npos) << error.what();
  }
  EXPECT_TRUE(struck()) << "the output is too small to fail half-way";
  EXPECT_EQ(test::ReadTextFile(target), old);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"picture.out"});
}

TEST_P(PictureWriteFaultTest, AFailedNewFileLeavesNoFileAtAll) {
  test::TempDir dir;
  FailAfter(1);
  EXPECT_THROW(GetParam().write(dir.file("new.out")), FileError);
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

TEST_P(PictureWriteFaultTest, WithoutAFaultTheWholeFileIsWritten) {
  test::TempDir dir;
  GetParam().write(dir.file("picture.out"));
  struct stat info {};
  ASSERT_EQ(stat(dir.file("picture.out").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 65536) << "too small to show a fault half-way";
  EXPECT_EQ(FolderEntries(dir.path()).size(), 1u);
}

const Bitmap& BigNoise() {
  static const Bitmap noise = Noise(320, 240);
  return noise;
}

void KitSave(const std::string& path, int code) {
  KitImage picture = KitImage::FromBitmap(BigNoise());
  picture.jpegQuality = 100;
  ASSERT_TRUE(picture.Save(path, code));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, PictureWriteFaultTest,
    ::testing::Values(
        WriterCase{"Bmp", [](const std::string& p) { WriteBmpFile(BigNoise(), p); }},
        WriterCase{"Jpeg", [](const std::string& p) { WriteJpegFile(BigNoise(), p, 100); }},
        WriterCase{"Png", [](const std::string& p) { WritePngFile(BigNoise(), p); }},
        WriterCase{"ByExtBmp", [](const std::string& p) { SaveBitmapByExt(BigNoise(), ".bmp", p); }},
        WriterCase{"ByExtPng", [](const std::string& p) { SaveBitmapByExt(BigNoise(), ".PNG", p); }},
        WriterCase{"ByExtTiff", [](const std::string& p) { SaveBitmapByExt(BigNoise(), ".tif", p); }},
        WriterCase{"KitBmp", [](const std::string& p) { KitSave(p, kKitBmp); }},
        WriterCase{"KitJpeg", [](const std::string& p) { KitSave(p, kKitJpeg); }},
        WriterCase{"KitPng", [](const std::string& p) { KitSave(p, kKitPng); }}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// A settings file far larger than one block of the writer, every value naming its generation.
IniFile Settings(int generation) {
  IniFile ini;
  const std::string value(60, char('a' + generation % 26));
  for (int key = 0; key < 3000; ++key)
    ini.WriteString("section" + std::to_string(key / 100), "key" + std::to_string(key),
                    std::to_string(generation) + value);
  return ini;
}

// The generation every key of the file at `path` names, or -1 when the keys disagree or any
// key is missing (a partial file).
int GenerationOf(const std::string& path) {
  const IniFile ini = IniFile::Load(path);
  int generation = -2;
  for (int key = 0; key < 3000; ++key) {
    const std::string value =
        ini.ReadString("section" + std::to_string(key / 100), "key" + std::to_string(key), "");
    if (value.empty()) return -1;
    const int g = std::stoi(value);
    if (generation != -2 && g != generation) return -1;
    generation = g;
  }
  return generation;
}

TEST_F(FaultTest, ASettingsSaveFailingHalfWayLeavesThePreviousFileReadable) {
  test::TempDir dir;
  const std::string path = dir.file("tessaly.dat");
  Settings(1).Save(path);
  ASSERT_GT(Settings(2).Text().size(), size_t(3) << 16);

  FailAfter(size_t(1) << 17);
  EXPECT_THROW(Settings(2).Save(path), FileError);
  EXPECT_TRUE(struck());
  EXPECT_EQ(GenerationOf(path), 1);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"tessaly.dat"});
}

// A process saving new settings again and again is killed at random moments: the file is always
// one complete generation. Temporary files of the killed saves may stay behind; they never take
// the settings file's name.
TEST(SettingsKillTest, ASaveKilledAtAnyMomentLeavesACompleteSettingsFile) {
  test::TempDir dir;
  const std::string path = dir.file("tessaly.dat");
  Settings(0).Save(path);
  std::mt19937 random(12);
  int lastSeen = 0;
  for (int round = 0; round < 12; ++round) {
    const int first = (round + 1) * 1000;
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int g = first;; ++g) Settings(g).Save(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const int generation = GenerationOf(path);
    SCOPED_TRACE(round);
    EXPECT_TRUE(generation == lastSeen || generation >= first) << generation;
    lastSeen = generation;
  }
}

// Output folders no file can be written into: a path through a regular file (refused even for
// root) and a folder without write permission (only for other users than root).
enum class Blocked { throughAFile, readOnlyFolder };

struct JobCase {
  const char* name;
  const char* sourceName;
  std::function<void(const std::string& path)> writeSource;
  std::function<std::unique_ptr<BatchJob>()> make;
  const char* outputName;
};
void PrintTo(const JobCase& c, std::ostream* out) { *out << c.name; }

class UnwritableOutputTest
    : public ::testing::TestWithParam<std::tuple<JobCase, Blocked>> {};

TEST_P(UnwritableOutputTest, TheFirstFileEndsTheRunWithAnErrorNamingIt) {
  const auto& [job, blocked] = GetParam();
  test::TempDir dir;
  std::string output;
  if (blocked == Blocked::throughAFile) {
    test::WriteTextFile(dir.file("plain"), "not a folder");
    output = dir.file("plain/out");
  } else {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    output = dir.file("out");
    ASSERT_EQ(mkdir(output.c_str(), 0555), 0);
  }
  const std::string source = dir.file(job.sourceName);
  job.writeSource(source);
  const Bytes before = ReadWholeFile(source);

  std::unique_ptr<BatchJob> batch = job.make();
  batch->Prepare();
  const std::string expected = output + "/" + job.outputName;
  try {
    batch->HandleFile(source, output);
    ADD_FAILURE() << "the run went on";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("\"" + expected + "\""), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(ReadWholeFile(source), before);
  if (blocked == Blocked::readOnlyFolder) {
    chmod(output.c_str(), 0755);
    EXPECT_TRUE(FolderEntries(output).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, UnwritableOutputTest,
    ::testing::Combine(
        ::testing::Values(
            JobCase{"Resize", "photo.bmp",
                    [](const std::string& p) { WriteBmpFile(test::MakePattern(8, 6), p); },
                    [] {
                      ResizeParams params;
                      params.percent = 50;
                      return std::unique_ptr<BatchJob>(new ResizeJob(params));
                    },
                    "photo.bmp"},
            JobCase{"FileSize", "photo.png",
                    [](const std::string& p) { WritePngFile(test::MakePattern(8, 6), p); },
                    [] { return std::unique_ptr<BatchJob>(new FileSizeJob(FileSizeParams{50})); },
                    "photo.jpg"},
            JobCase{"OutlineKit", "photo.png",
                    [](const std::string& p) { WritePngFile(test::MakePattern(8, 6), p); },
                    [] { return std::unique_ptr<BatchJob>(new OutlineJob(OutlineParams{})); },
                    "photo.png"}),
        ::testing::Values(Blocked::throughAFile, Blocked::readOnlyFolder)),
    [](const ::testing::TestParamInfo<std::tuple<JobCase, Blocked>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Blocked::throughAFile ? "ThroughAFile" : "ReadOnly");
    });

}  // namespace
}  // namespace tessaly
