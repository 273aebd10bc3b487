// The runner's output names: the folder tree kept for photos of equal names in date folders, the
// warning when outputs of one run would replace each other, and templates refused before any
// file is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_args.h"
#include "app/batch_cli.h"
#include "app/output_settings.h"
#include "app/settings_table.h"
#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class BatchNamesTest : public testing::Test {
 protected:
  test::TempDir program;
  test::TempDir data;
  std::ostringstream err;
  std::vector<std::string> sources;

  void SetUp() override {
    fs::create_directory(data.file("out"));
    // Three days of a camera that starts its numbers again every day.
    const char* days[] = {"2024-05-01", "2024-05-02", "2024-05-03"};
    for (int day = 0; day < 3; ++day) {
      const std::string folder = data.file(std::string("photos/") + days[day]);
      fs::create_directories(folder);
      sources.push_back(folder + "/IMG_0001.bmp");
      SaveBitmapByExt(test::MakePattern(3 + day, 2), ".bmp", sources.back());
    }
    test::WriteTextFile(JoinPath(program.path(), kSettingsFileName),
                        "[Common]\nSearchFileFolder=" + data.file("photos") +
                            "\nSearchFileType=*.bmp\nSearchSubFolder=1\nRotateIndex=1\n");
  }
  int Run(Lines arguments) {
    err.str("");
    arguments.insert(arguments.begin(), {"--tab", "rotate", "--out", data.file("out"), "--quiet"});
    return RunBatchCli(ParseBatchArgs(arguments), program.path(), err, false);
  }
  // The run over the three photos listed in day order.
  int RunListed(Lines arguments) {
    arguments.insert(arguments.end(), sources.begin(), sources.end());
    return Run(arguments);
  }
  int OutputFiles() {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data.file("out"))) count += entry.is_regular_file();
    return count;
  }
};

TEST_F(BatchNamesTest, TheKeptTreeWritesEveryPhotoOfEqualNames) {
  for (const char* jobs : {"1", "4"}) {
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    ASSERT_EQ(Run({"--keep-tree", "--jobs", jobs}), kBatchAllHandled) << err.str();
    EXPECT_EQ(err.str().find("warning"), std::string::npos) << err.str();
    ASSERT_EQ(OutputFiles(), 3);
    for (int day = 0; day < 3; ++day) {
      const std::string relative = sources[size_t(day)].substr(data.file("photos").size());
      Bitmap written;
      LoadBitmapByExt(data.file("out") + relative, written, OutputOptions{});
      // Each is its own source turned: none replaced another.
      EXPECT_EQ(written.width(), 2) << relative;
      EXPECT_EQ(written.height(), 3 + day) << relative;
    }
  }
}

TEST_F(BatchNamesTest, OutputsThatWouldReplaceEachOtherAreNamedBeforeTheRun) {
  ASSERT_EQ(RunListed({}), kBatchAllHandled) << err.str();
  EXPECT_EQ(OutputFiles(), 1);
  const std::string said = err.str();
  EXPECT_NE(said.find("warning: '" + sources[0] + "' and '" + sources[1] + "' are both written as "
                      "'IMG_0001.bmp'; the later one replaces the earlier one"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("'" + sources[0] + "' and '" + sources[2] + "'"), std::string::npos) << said;
  // Numbering keeps all three, so there is nothing to warn of.
  fs::remove_all(data.file("out"));
  fs::create_directory(data.file("out"));
  ASSERT_EQ(RunListed({"--clash", "number"}), kBatchAllHandled) << err.str();
  EXPECT_EQ(err.str().find("warning"), std::string::npos) << err.str();
  EXPECT_EQ(OutputFiles(), 3);
}

TEST_F(BatchNamesTest, ATemplateNamesByDateCounterAndSizeAndSharesAgree) {
  ASSERT_EQ(RunListed({"--name-template", "{folder}/{counter:2:0}_{width}x{height}"}), kBatchAllHandled)
      << err.str();
  for (const char* written : {"2024-05-01/00_2x3.bmp", "2024-05-02/01_2x4.bmp", "2024-05-03/02_2x5.bmp"}) {
    EXPECT_TRUE(fs::is_regular_file(data.file("out/") + written)) << written;
  }
  // Two shares number the files as the whole list does.
  fs::remove_all(data.file("out"));
  fs::create_directory(data.file("out"));
  for (const char* share : {"0/2", "1/2"}) {
    ASSERT_EQ(RunListed({"--name-template", "{counter:2:0}", "--shard", share}), kBatchAllHandled)
        << err.str();
  }
  for (const char* written : {"00.bmp", "01.bmp", "02.bmp"}) {
    EXPECT_TRUE(fs::is_regular_file(data.file("out/") + written)) << written;
  }
}

TEST_F(BatchNamesTest, TemplatesOutsideTheOutputFolderAreRefusedBeforeAnythingIsWritten) {
  // Refused as the command line is read, named with what is wrong.
  for (const std::string bad : {"../{name}", "/tmp/{name}", "x/../../{name}", "{date:%Y}/{nope}"}) {
    for (const Lines& arguments : {Lines{"--set", "NameTemplate=" + bad}, Lines{"--name-template", bad}}) {
      try {
        ParseBatchArgs(arguments);
        ADD_FAILURE() << bad;
      } catch (const ConversionError& error) {
        EXPECT_NE(std::string(error.what()).find("The name template \"" + bad + "\""), std::string::npos)
            << error.what();
      }
    }
  }
  // A name only a file's own fields make empty is found when the run is planned.
  EXPECT_EQ(Run({"--name-template", "{date:%Y}/"}), kBatchUsageError);
  EXPECT_NE(err.str().find("an empty name"), std::string::npos) << err.str();
  EXPECT_EQ(OutputFiles(), 0);
  EXPECT_FALSE(fs::exists(data.path() + "/IMG_0001.bmp"));
}

TEST(OutputNameSettingsTest, TheTemplateAndTheTreeAreKeptInTheOutputSection) {
  OutputOptions options;
  options.nameTemplate = "{date:%Y/%m}/{name}";
  options.keepFolderTree = true;
  IniFile file;
  OutputSettings::Of(options).WriteTo(file);
  EXPECT_EQ(file.ReadString(kOutputSection, "NameTemplate", ""), "{date:%Y/%m}/{name}");
  EXPECT_EQ(OutputSettings::From(file).Options(), options);
  // A template the program refuses, typed into the file, gives the design value as a bad number does.
  file.WriteString(kOutputSection, "NameTemplate", "../{name}");
  EXPECT_EQ(OutputSettings::From(file).Options().nameTemplate, "");
  // A file of design values gets no section.
  IniFile plain;
  OutputSettings().WriteTo(plain);
  EXPECT_FALSE(plain.HasKeys(kOutputSection));
}

}  // namespace
}  // namespace tessaly
