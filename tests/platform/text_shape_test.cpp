// Shaped and bidirectional text, checked against HarfBuzz's own command-line shaper (hb-shape,
// from libharfbuzz-bin) run on the same font file and text: the glyphs the kit draws, in the
// order it draws them and at the positions it draws them, are the ones hb-shape gives for each
// run of one direction, placed one run after the other.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text_render.h"

namespace tessaly {
namespace {

// Runs `arguments` (the program first, found on PATH) and returns what it wrote to its standard
// output; `ok` tells whether it started and exited with status 0.
std::string RunProgram(const std::vector<std::string>& arguments, bool& ok) {
  ok = false;
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return text;
}

std::u32string Utf32(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = uint8_t(utf8[i]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
    out.push_back(cp);
    i += size_t(length);
  }
  return out;
}

std::string HexList(const std::u32string& text) {
  std::string out;
  char one[16];
  for (char32_t cp : text) {
    std::snprintf(one, sizeof one, "%s%X", out.empty() ? "" : ",", unsigned(cp));
    out += one;
  }
  return out;
}

// One run as the test expects it: characters [start, start + length) of the line, shaped in
// one direction and script, in the font file the line's glyphs of that run come from.
struct ExpectedRun {
  size_t start, length;
  const char* direction;  // "ltr" or "rtl"
  const char* script;     // ISO 15924
  const char* fontFile;   // part of the font file's name
};

// hb-shape's glyphs for one run, placed from `pen` (1/64 pixel) on; `pen` moves past them.
std::vector<LaidOutGlyph> HbShapeRun(const std::string& file, int pixels, const std::u32string& line,
                                     const ExpectedRun& run, int& pen) {
  std::vector<std::string> args = {
      "hb-shape", "--no-glyph-names", "--font-size=" + std::to_string(pixels * 64),
      "--font-ppem=" + std::to_string(pixels), "--language=und",
      std::string("--direction=") + run.direction, std::string("--script=") + run.script,
      "--unicodes=" + HexList(line.substr(run.start, run.length))};
  if (run.start > 0) args.push_back("--unicodes-before=" + HexList(line.substr(0, run.start)));
  else args.push_back("--bot");
  if (run.start + run.length < line.size()) {
    args.push_back("--unicodes-after=" + HexList(line.substr(run.start + run.length)));
  } else {
    args.push_back("--eot");
  }
  args.push_back(file);
  bool ok = false;
  std::string out = RunProgram(args, ok);
  EXPECT_TRUE(ok) << "hb-shape (libharfbuzz-bin) did not run: " << out;
  // "[gid=cluster@dx,dy+advance|...]", the offset part only where it is not 0,0.
  std::vector<LaidOutGlyph> glyphs;
  if (out.size() < 2 || out.front() != '[') return glyphs;
  std::stringstream items(out.substr(1, out.find(']') - 1));
  for (std::string item; std::getline(items, item, '|');) {
    unsigned gid = 0, cluster = 0;
    int dx = 0, dy = 0, advance = 0;
    if (item.find('@') != std::string::npos) {
      std::sscanf(item.c_str(), "%u=%u@%d,%d+%d", &gid, &cluster, &dx, &dy, &advance);
    } else {
      std::sscanf(item.c_str(), "%u=%u+%d", &gid, &cluster, &advance);
    }
    glyphs.push_back({file, 0, gid, unsigned(run.start) + cluster, pen + dx, dy});
    pen += advance;
  }
  return glyphs;
}

struct ShapeCase {
  const char* name;
  const char* face;
  const char* text;
  std::vector<ExpectedRun> runs;  // in the order they are seen, left to right
};

const ShapeCase kShapeCases[] = {
    // Joined letters, a lam-alef ligature, read from the right.
    {"Arabic", "Amiri", "مرحبا بالعالم", {{0, 13, "rtl", "Arab", "Amiri-Regular"}}},
    // Points placed on their letters by the font's mark positioning.
    {"Hebrew", "Frank Ruehl CLM", "שָׁלוֹם עוֹלָם", {{0, 14, "rtl", "Hebr", "FrankRuehlCLM"}}},
    // Conjuncts, and the vowel sign i drawn before its consonant.
    {"Devanagari", "Lohit Devanagari", "नमस्ते हिन्दी दुनिया", {{0, 20, "ltr", "Deva", "Lohit-Devanagari"}}},
    // Vowels and tone marks above and below their consonants.
    {"Thai", "Garuda", "สวัสดีครับ ผู้ใหญ่", {{0, 18, "ltr", "Thai", "Garuda"}}},
    // A left-to-right line with an Arabic word: the word reads from its right, the spaces around
    // it stay with the Latin text.
    {"MixedLeftToRight", "Amiri", "Tessaly سلام studio",
     {{0, 8, "ltr", "Latn", "Amiri-Regular"},
      {8, 4, "rtl", "Arab", "Amiri-Regular"},
      {12, 7, "ltr", "Latn", "Amiri-Regular"}}},
    // A right-to-left line (its first letter is Hebrew) with a Latin word: the Latin word
    // stands at the left, the Hebrew word at the right.
    {"MixedRightToLeft", "Frank Ruehl CLM", "שלום Tessaly",
     {{5, 7, "ltr", "Latn", "FrankRuehlCLM"}, {0, 5, "rtl", "Hebr", "FrankRuehlCLM"}}},
    // A Latin font without Thai: the Thai word is shaped in the installed Thai font.
    {"ThaiFallsBack", "DejaVu Sans", "Studio สวัสดี",
     {{0, 7, "ltr", "Latn", "DejaVuSans.ttf"}, {7, 6, "ltr", "Thai", "Garuda"}}},
};

class ShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, GlyphsAndPositionsAreHarfBuzzsForEachRunInVisualOrder) {
  const ShapeCase& c = GetParam();
  for (int pixels : {13, 24, 40}) {
    FontDescription font;
    font.face = c.face;
    font.pixelHeight = pixels;
    const std::vector<LaidOutGlyph> laidOut = LayOutText(font, c.text);
    const std::u32string line = Utf32(c.text);
    std::vector<LaidOutGlyph> expected;
    int pen = 0;
    for (const ExpectedRun& run : c.runs) {
      // The run's font file as the layout chose it, checked by name.
      std::string file;
      for (const LaidOutGlyph& g : laidOut) {
        if (g.cluster >= run.start && g.cluster < run.start + run.length) file = g.fontFile;
      }
      ASSERT_NE(file.find(run.fontFile), std::string::npos)
          << c.name << ": characters from " << run.start << " are drawn with " << file;
      for (const LaidOutGlyph& g : HbShapeRun(file, pixels, line, run, pen)) expected.push_back(g);
    }
    ASSERT_EQ(laidOut.size(), expected.size()) << c.name << " at " << pixels;
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(pixels) + ", glyph " + std::to_string(i));
      EXPECT_EQ(laidOut[i].fontFile, expected[i].fontFile);
      EXPECT_EQ(laidOut[i].glyph, expected[i].glyph);
      EXPECT_EQ(laidOut[i].cluster, expected[i].cluster);
      EXPECT_EQ(laidOut[i].x, expected[i].x);
      EXPECT_EQ(laidOut[i].y, expected[i].y);
    }
    // The box is the shaped line's advance, rounded to whole pixels.
    EXPECT_EQ(TextExtent(font, c.text).width, (pen + 32) >> 6) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ShapeTest, testing::ValuesIn(kShapeCases),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// The bounding columns of the covered pixels of a mask.
std::pair<int, int> InkColumns(const TextMask& mask) {
  int left = mask.width, right = -1;
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.at(x, y) != 0) left = std::min(left, x), right = std::max(right, x);
  return {left, right};
}

// A right-to-left line fills the same box from its right edge: the first letter is drawn at
// the right, the last at the left, and the ink spans the box.
TEST(ShapedRender, RightToLeftLineReadsFromTheRightEdgeOfItsBox) {
  FontDescription font;
  font.face = "DejaVu Sans";
  font.pixelHeight = 30;
  const std::string text = "שלום";
  const std::vector<LaidOutGlyph> glyphs = LayOutText(font, text);
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs.front().cluster, 3u) << "the last letter stands at the left";
  EXPECT_EQ(glyphs.back().cluster, 0u) << "the first letter stands at the right";
  const TextMask mask = RenderText(font, text);
  const auto [left, right] = InkColumns(mask);
  EXPECT_LE(left, 3);
  EXPECT_GE(right, mask.width - 4);
}

TEST(ShapedRender, ArabicLettersJoinIntoOtherGlyphsThanTheirOwn) {
  FontDescription font;
  font.face = "DejaVu Sans";
  font.pixelHeight = 24;
  // Each letter alone is drawn with its isolated form; joined, the forms differ.
  const std::vector<LaidOutGlyph> word = LayOutText(font, "سلم");
  ASSERT_EQ(word.size(), 3u);
  for (size_t i = 0; i < word.size(); ++i) {
    const char* letters[] = {"س", "ل", "م"};
    const std::vector<LaidOutGlyph> alone = LayOutText(font, letters[word[i].cluster]);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_NE(word[i].glyph, alone[0].glyph) << "letter " << word[i].cluster;
  }
}

// Bold, italic and the bars on shaped lines: the drawn box is the measured one, and a bold asked
// of a face without a bold style (Lohit Devanagari) widens the line as it does plain text.
TEST(ShapedRender, StyledShapedLinesAreDrawnInTheirMeasuredBox) {
  const struct { const char* face; const char* text; int weight; bool italic, underline; } cases[] = {
      {"DejaVu Sans", "مرحبا بالعالم", 700, false, false},
      {"Garuda", "สวัสดีครับ", 400, true, false},
      {"Lohit Devanagari", "नमस्ते", 700, false, true},
      {"Frank Ruehl CLM", "שָׁלוֹם Tessaly", 400, true, true},
  };
  for (const auto& c : cases) {
    FontDescription font;
    font.face = c.face;
    font.pixelHeight = 26;
    font.weight = c.weight;
    font.italic = c.italic;
    font.underline = c.underline;
    const TextSize size = TextExtent(font, c.text);
    const TextMask mask = RenderText(font, c.text);
    EXPECT_EQ(mask.width, size.width) << c.face;
    EXPECT_EQ(mask.height, size.height) << c.face;
    int sum = 0;
    for (uint8_t v : mask.coverage) sum += v;
    EXPECT_GT(sum, 255 * 40) << c.face;
  }
  FontDescription regular;
  regular.face = "Lohit Devanagari";
  regular.pixelHeight = 26;
  FontDescription bold = regular;
  bold.weight = 700;
  EXPECT_GT(TextExtent(bold, "नमस्ते").width, TextExtent(regular, "नमस्ते").width);
}

TEST(TextFallback, ChineseInALatinOnlyFontIsDrawnWithTheCjkFont) {
  FontDescription font;
  font.face = "DejaVu Sans";
  font.pixelHeight = 24;
  ASSERT_NE(ResolvedFontFile(font).find("DejaVuSans"), std::string::npos);
  const std::vector<LaidOutGlyph> glyphs = LayOutText(font, "Mark 水印");
  ASSERT_EQ(glyphs.size(), 7u);
  for (size_t i = 0; i < 5; ++i) EXPECT_NE(glyphs[i].fontFile.find("DejaVuSans"), std::string::npos) << i;
  for (size_t i = 5; i < 7; ++i) {
    EXPECT_NE(glyphs[i].fontFile.find("wqy"), std::string::npos) << glyphs[i].fontFile;
    EXPECT_NE(glyphs[i].glyph, 0u);
  }
}

TEST(TextFallback, CharactersNoInstalledFontHasAreAnErrorNamingThem) {
  FontDescription font;
  font.face = "DejaVu Sans";
  font.pixelHeight = 20;
  // U+0378 is unassigned and U+10FFFD private: no font has them; U+0378 is named once.
  const std::string text = "ab\xCD\xB8" "c\xF4\x8F\xBF\xBD\xCD\xB8";
  for (int call = 0; call < 3; ++call) {
    try {
      if (call == 0) TextExtent(font, text);
      if (call == 1) RenderText(font, text);
      if (call == 2) LayOutText(font, "سلام " + text);  // a shaped line too
      ADD_FAILURE() << "no error for call " << call;
    } catch (const UndrawableTextError& error) {
      EXPECT_STREQ(error.what(), "No installed font can draw the characters U+0378, U+10FFFD of the text.");
    }
  }
  // Invisible characters need no font: a joiner and a direction mark are drawn as nothing.
  EXPECT_NO_THROW(RenderText(font, "ab\xE2\x80\x8D\xE2\x80\x8F" "c"));
}

}  // namespace
}  // namespace tessaly
