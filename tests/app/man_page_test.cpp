// What a user reads about the runner comes from the declarations: the man page the build generated
// (and installs) is the one the declarations give now, and it, --list-keys and --help name every
// key and option; every line of --help and --list-keys fits 80 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "app/batch_args.h"
#include "app/batch_docs.h"
#include "app/operation_registry.h"
#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

// What the built program `program` prints on its standard output with `arguments`.
std::string ProgramOutput(const std::string& program, const std::string& arguments) {
  const std::string command = std::string(TESSALY_BINARY_DIR) + "/" + program + " " + arguments;
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  pclose(pipe);
  return out;
}

// What the built runner prints on its standard output with `arguments`.
std::string RunnerOutput(const std::string& arguments) { return ProgramOutput("tessaly-batch", arguments); }

void ExpectWithin80Columns(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    EXPECT_LE(columns, 80u) << line;
  }
}

TEST(ManPageTest, TheGeneratedPageIsTheOneTheDeclarationsGive) {
  const std::string page = test::ReadTextFile(std::string(TESSALY_BINARY_DIR) + "/man/tessaly-batch.1");
  const std::string templateText =
      test::ReadTextFile(std::string(TESSALY_SOURCE_DIR) + "/data/man/tessaly-batch.1.in");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page, ManPage(templateText));
  EXPECT_EQ(page.find('@'), std::string::npos) << "a marker was left";
  for (const ParameterGroup& group : ParameterGroups()) {
    for (const Parameter* p : group.params) {
      EXPECT_NE(page.find(std::string(".B ") + p->key + "\n"), std::string::npos) << p->key;
    }
  }
  for (const BatchOption& option : BatchOptions()) {
    std::string roff;
    for (char c : option.names) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(roff), std::string::npos) << option.names;
  }
}

TEST(ManPageTest, ListKeysAndHelpNameEveryKeyAndOptionWithin80Columns) {
  const std::string all = RunnerOutput("--list-keys");
  EXPECT_EQ(all, ListKeys(""));
  for (const ParameterGroup& group : ParameterGroups()) {
    const std::string one = ListKeys(group.name);
    EXPECT_NE(all.find(one), std::string::npos) << group.name;
    for (const Parameter* p : group.params) {
      EXPECT_NE(one.find(std::string("  ") + p->key + " - "), std::string::npos) << p->key;
      EXPECT_NE(one.find(p->description), std::string::npos) << p->key;
    }
  }
  EXPECT_EQ(RunnerOutput("--list-keys rotate"), ListKeys("rotate"));
  ExpectWithin80Columns(all);
  const std::string help = BatchUsage();
  ExpectWithin80Columns(help);
  for (const BatchOption& option : BatchOptions()) {
    EXPECT_NE(help.find("  " + option.names), std::string::npos) << option.names;
  }
  EXPECT_THROW(ParseBatchArgs({"--list-keys=nothing"}), ConversionError);
  EXPECT_EQ(ParseBatchArgs({"--list-keys", "crop"}).listKeys, "crop");
  EXPECT_EQ(ParseBatchArgs({"--list-keys", "--quiet"}).listKeys, "");
}

// The window's page is written by hand; it and `tessaly --help` name the same options, so
// neither can gain one the other lacks.
TEST(ManPageTest, TheWindowsPageAndItsHelpNameTheSameOptions) {
  const std::string help = ProgramOutput("tessaly", "--help");
  const std::string page = test::ReadTextFile(std::string(TESSALY_SOURCE_DIR) + "/data/man/tessaly.1");
  ASSERT_FALSE(help.empty());
  std::set<std::string> inHelp, inPage;
  std::istringstream helpLines(help);
  for (std::string line; std::getline(helpLines, line);) {
    if (line.rfind("  -", 0) != 0) continue;  // an option line: two blanks, then its names
    std::istringstream words(line);
    for (std::string word; words >> word && word[0] == '-';) {
      if (word.back() == ',') word.pop_back();
      inHelp.insert(word);
    }
  }
  std::istringstream pageLines(page);
  bool entry = false;  // the line after .TP names an option
  for (std::string line; std::getline(pageLines, line); entry = line == ".TP") {
    if (!entry || (line.rfind(".B ", 0) != 0 && line.rfind(".BR ", 0) != 0)) continue;
    std::string text;
    for (size_t i = line.find(' ') + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;  // \- is -
      text += line[i];
    }
    std::istringstream words(text);
    for (std::string word; words >> word;) {
      word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
      if (word.size() > 1 && word[0] == '-') {
        if (word.back() == ',') word.pop_back();
        inPage.insert(word);
      }
    }
  }
  EXPECT_EQ(inPage, inHelp);
  EXPECT_TRUE(inHelp.count("--help") && inHelp.count("--version")) << help;
}

}  // namespace
}  // namespace tessaly
