// The command-line runner without any window: what it links, and how its messages name the
// settings behind them.
#include "app/batch_cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/settings_table.h"
#include "imaging/image_file.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The libraries a program names in its dynamic section.
std::vector<std::string> NeededLibraries(const std::string& program) {
  std::vector<std::string> needed;
  const std::string command = "readelf -d '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return needed;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    const std::string text(line);
    const size_t open = text.find("Shared library: [");
    if (open == std::string::npos) continue;
    const size_t start = open + 17;
    needed.push_back(text.substr(start, text.find(']', start) - start));
  }
  pclose(pipe);
  return needed;
}

TEST(BatchProgramLinkTest, TheRunnerLinksNoWindowLibrary) {
  const std::vector<std::string> needed = NeededLibraries(std::string(TESSALY_BINARY_DIR) + "/tessaly-batch");
  ASSERT_FALSE(needed.empty()) << "readelf found no dynamic section";
  bool libc = false;
  for (const std::string& library : needed) {
    libc = libc || library.rfind("libc.so", 0) == 0;
    for (const char* window : {"Qt", "libX", "libxcb", "libGL", "libEGL", "libwayland"}) {
      EXPECT_EQ(library.find(window), std::string::npos) << library;
    }
  }
  EXPECT_TRUE(libc);  // the listing was read
}

class BatchCliCoreTest : public testing::Test {
 protected:
  test::TempDir program;
  test::TempDir data;
  std::ostringstream err;

  void SetUp() override {
    fs::create_directory(data.file("out"));
    source = data.file("p.bmp");
    SaveBitmapByExt(test::MakePattern(12, 9), ".bmp", source);
  }
  void Settings(const Lines& keys) {
    std::string text = "[Common]\n";
    for (const std::string& key : keys) text += key + "\n";
    test::WriteTextFile(JoinPath(program.path(), kSettingsFileName), text);
  }
  int Run(const Lines& arguments) {
    err.str("");
    return RunBatchCli(ParseBatchArgs(arguments), program.path(), err, false);
  }
  std::string source;
};

TEST_F(BatchCliCoreTest, ASetOptionIsTheSameLineOfTheSettingsFile) {
  // A text of blanks in quotes keeps its blanks in both, so both runs draw the same watermark.
  const std::string blanks = "WaterText=\"   \"";
  Lines results;
  for (const bool inFile : {true, false}) {
    Settings(inFile ? Lines{"WaterFontSize=30", blanks} : Lines{"WaterFontSize=30"});
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    Lines arguments = {"--tab", "watermark", "--out", data.file("out"), source};
    if (!inFile) arguments.insert(arguments.begin(), {"--set", blanks});
    ASSERT_EQ(Run(arguments), kBatchAllHandled) << err.str();
    results.push_back(test::ReadTextFile(data.file("out/p.bmp")));
  }
  EXPECT_EQ(results[0], results[1]);
  // The window refuses an empty text; blanks are a text.
  Settings({"WaterText="});
  EXPECT_EQ(Run({"--tab", "watermark", "--out", data.file("out"), source}), kBatchUsageError);
  EXPECT_NE(err.str().find("WaterText: Please enter the watermark text"), std::string::npos)
      << err.str();
}

struct MessageCase {
  const char* name;
  Lines settings;
  Lines arguments;  // "OUT" the output folder, "FILE" a regular file, "IN" the picture
  const char* expected;
  const char* absent;
};

class BatchCliMessageTest : public BatchCliCoreTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(BatchCliMessageTest, NamesWhatIsWrong) {
  Settings(GetParam().settings);
  Lines arguments;
  for (const std::string& argument : GetParam().arguments) {
    arguments.push_back(argument == "OUT" ? data.file("out") : argument == "FILE" ? source
                        : argument == "IN" ? source : argument);
  }
  EXPECT_EQ(Run(arguments), kBatchUsageError);
  EXPECT_NE(err.str().find(GetParam().expected), std::string::npos) << err.str();
  if (GetParam().absent) {
    EXPECT_EQ(err.str().find(GetParam().absent), std::string::npos) << err.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCliMessageTest,
    testing::Values(
        MessageCase{"sizeReadInPercentMode", {"UsePercent=1"}, {"--tab", "resize", "--out", "OUT", "IN"},
                    "the resize tab: ZoomWidth: '' is not a valid integer value (the resize tab "
                    "reads it even in percent mode)",
                    nullptr},
        MessageCase{"outputIsAFile", {}, {"--tab", "filesize", "--out", "FILE", "IN"},
                    "is not a folder", "does not exist"},
        MessageCase{"checkNamesItsKey", {}, {"--tab", "rotate", "--out", "OUT", "IN"},
                    "the rotate tab's start button stopped at its check: RotateIndex: ", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchCliCoreTest, LoadingStopsWhereTheWindowsLoadingStops) {
  // JpegQuality comes after ZoomPercent: the window keeps its design value 100, and so does the
  // runner, with a warning naming the key.
  Settings({"ZoomPercent=abc", "JpegQuality=20"});
  ASSERT_EQ(Run({"--tab", "filesize", "--out", data.file("out"), source}), kBatchAllHandled)
      << err.str();
  EXPECT_NE(err.str().find("ZoomPercent is 'abc', not a whole number"), std::string::npos)
      << err.str();
  Settings({"JpegQuality=20"});
  fs::create_directory(data.file("low"));
  ASSERT_EQ(Run({"--tab", "filesize", "--out", data.file("low"), source}), kBatchAllHandled);
  EXPECT_GT(fs::file_size(data.file("out/p.jpg")), fs::file_size(data.file("low/p.jpg")));
}

}  // namespace
}  // namespace tessaly
