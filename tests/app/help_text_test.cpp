// The --help texts fitted to 80 columns: every line fits, no word is lost or reordered, and the
// layout (option column, synopsis groups, paragraphs) is kept.
#include "app/help_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/batch_args.h"

namespace tessaly {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(HelpTextTest, TheRunnersHelpFitsEightyColumns) {
  for (const std::string& line : Lines(BatchUsage())) EXPECT_LE(line.size(), kHelpWidth) << line;
}

TEST(HelpTextTest, FittingKeepsEveryWordInOrder) {
  // The runner's help made wide again (each paragraph on one line) is fitted back with every word.
  std::string wide;
  for (const std::string& line : Lines(BatchUsage()))
    wide += line.find_first_not_of(' ') == 25 ? " " + line.substr(25) : "\n" + line;
  const std::string fitted = FitHelpText(wide.substr(1) + "\n");
  for (const std::string& line : Lines(fitted)) EXPECT_LE(line.size(), kHelpWidth) << line;
  EXPECT_EQ(Words(fitted), Words(BatchUsage()));
}

struct FitCase {
  const char* name;
  const char* text;
  size_t width;
  const char* fitted;
};

class FitCases : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitCases, FillsEachKindOfParagraph) {
  EXPECT_EQ(FitHelpText(GetParam().text, GetParam().width), GetParam().fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FitCases,
    ::testing::Values(
        FitCase{"fits_already", "Usage: p [-a]\n\n  -a    all\n", 80, "Usage: p [-a]\n\n  -a    all\n"},
        FitCase{"option_refilled_at_its_column",
                "  --out DIR   the output folder, which\n"
                "              must exist\n",
                24,
                "  --out DIR   the output\n"
                "              folder,\n"
                "              which must\n"
                "              exist\n"},
        FitCase{"paragraph_joined_and_filled", "one two three\nfour five\n\nsix\n", 9,
                "one two\nthree\nfour five\n\nsix\n"},
        FitCase{"synopsis_groups_stay_whole",
                "Usage: prog [--set KEY=VALUE]... [--files-from LIST [--null]]\n", 40,
                "Usage: prog [--set KEY=VALUE]...\n"
                "            [--files-from LIST [--null]]\n"},
        FitCase{"long_word_on_its_own_line", "a https://a.very.long.example/address b\n", 10,
                "a\nhttps://a.very.long.example/address\nb\n"},
        FitCase{"wide_characters_count_two", "\xe4\xb8\x80\xe4\xba\x8c \xe4\xb8\x89\n", 5,
                "\xe4\xb8\x80\xe4\xba\x8c\n\xe4\xb8\x89\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly
