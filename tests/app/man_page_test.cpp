// What a user reads about the runner comes from the declarations: the man page the build generated
// (and installs) is the one the declarations give now, and it, --list-keys and --help name every
// key and option; every line of --help and --list-keys fits 80 columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "app/batch_args.h"
#include "app/batch_docs.h"
#include "app/operation_registry.h"
#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

// What the built runner prints on its standard output with `arguments`.
std::string RunnerOutput(const std::string& arguments) {
  const std::string command = std::string(TESSALY_BINARY_DIR) + "/tessaly-batch " + arguments;
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  pclose(pipe);
  return out;
}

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

}  // namespace
}  // namespace tessaly
