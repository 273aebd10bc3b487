/*
 * Checks reading, editing and saving of sectioned key=value settings text, plus the helpers that
 * carry setting bytes through UTF-16 and join paths. Nearly all tests build an IniFile straight
 * from text in memory, so a case is one string and one expected answer; only the save tests touch
 * a disk, in a temporary folder. Two tables drive the string and integer reads. Each read passes a
 * default that no stored value in its table equals, so a fallback cannot pass for a value that was
 * found.
 */
#include "app/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

// `file` holds the whole settings text, not a path. `name` becomes the suffix of the generated
// test's name, so it must be unique in the table and made of letters, digits or underscores.
struct ReadCase {
  const char* name;
  const char* file;
  const char* key;
  const char* expected;
};

class IniReadString : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadString, ReadsTheValueAsStored) {
  const ReadCase& c = GetParam();
  IniFile file{std::string(c.file)};
  EXPECT_EQ(file.ReadString("Common", c.key, "<default>"), c.expected);
}

// A bare CR ends a line as LF does, which is why "B=1\rA=y" yields A. In binaryJunk the two stray
// bytes share the header's line, so no Common section opens and its A is not found.
INSTANTIATE_TEST_SUITE_P(
    Values, IniReadString,
    ::testing::Values(
        ReadCase{"plain", "[Common]\nA=x\n", "A", "x"},
        ReadCase{"namesWithoutCase", "[cOMMON]\nwatertext=x\n", "WaterText", "x"},
        ReadCase{"spacesDropped", "[Common]\n  A  =   two words \t\n", "A", "two words"},
        ReadCase{"quotesRemoved", "[Common]\nA=\" padded \"\n", "A", " padded "},
        ReadCase{"onlyOnePairOfQuotes", "[Common]\nA=\"\"x\"\"\n", "A", "\"x\""},
        ReadCase{"loneQuoteKept", "[Common]\nA=\"x\n", "A", "\"x"},
        ReadCase{"equalsInValue", "[Common]\nA=b=c\n", "A", "b=c"},
        ReadCase{"emptyValue", "[Common]\nA=\n", "A", ""},
        ReadCase{"missingKey", "[Common]\nB=1\n", "A", "<default>"},
        ReadCase{"otherSection", "[Other]\nA=1\n", "A", "<default>"},
        ReadCase{"keyOfNextSectionNotSeen", "[Common]\n[Other]\nA=1\n", "A", "<default>"},
        ReadCase{"firstDuplicateWins", "[Common]\nA=1\nA=2\n", "A", "1"},
        ReadCase{"crLfAndCrLines", "[Common]\r\nB=1\rA=y\r\n", "A", "y"},
        ReadCase{"garbageLinesIgnored", "junk\n=no key\n[Common]\n;A=c\nnoise\nA=z\n", "A",
                 "z"},
        ReadCase{"noSectionAtAll", "A=1\n", "A", "<default>"},
        ReadCase{"binaryJunk", "\x01\xff[Common]\nA=\x7f\n", "A",
                 "<default>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, ValuesAreCutAt2047CharactersWithoutSplittingACharacter) {
  // The limit counts bytes: B holds 2046 + 2 = 2048, one more than fits.
  IniFile file{"[Common]\nA=" + std::string(3000, 'x') + "\nB=" + std::string(2046, 'y') +
               "\xc3\xa9" + "\n"};
  EXPECT_EQ(file.ReadString("Common", "A", "").size(), 2047u);
  // The two-byte letter would end at byte 2048: it is dropped whole.
  EXPECT_EQ(file.ReadString("Common", "B", ""), std::string(2046, 'y'));
}

// An expected -7 means the text was refused and the default came back.
struct IntCase {
  const char* value;
  int expected;
};

class IniReadInteger : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniReadInteger, ReadsDecimalAndHexOrTheDefault) {
  IniFile file{"[Common]\nN=" + std::string(GetParam().value) + "\n"};
  EXPECT_EQ(file.ReadInteger("Common", "N", -7), GetParam().expected);
}

// The whole value must be a number: "12abc" and "1.5" give the default, not 12 or 1. 99999999999
// does not fit a 32-bit int and also gives the default instead of being clamped.
INSTANTIATE_TEST_SUITE_P(Values, IniReadInteger,
                         ::testing::Values(IntCase{"12", 12}, IntCase{" -3 ", -3},
                                           IntCase{"0x0000FF", 255}, IntCase{"0XfF", 255},
                                           IntCase{"\"42\"", 42}, IntCase{"abc", -7},
                                           IntCase{"12abc", -7}, IntCase{"", -7},
                                           IntCase{"$FF", 255}, IntCase{"1.5", -7},
                                           IntCase{"99999999999", -7}));

TEST(IniFile, MissingKeyReadsAsTheDefaultInteger) {
  EXPECT_EQ(IniFile{"[Common]\nA=1\n"}.ReadInteger("Common", "B", 5), 5);
}

// A header, blank lines and comments do not count as keys, nor do keys of the following section. A
// key with an empty value does.
TEST(IniFile, HasKeysOnlyWhenTheSectionHoldsAKey) {
  EXPECT_FALSE(IniFile{""}.HasKeys("Common"));
  EXPECT_FALSE(IniFile{"[Common]\n\n;comment\n[Other]\nA=1\n"}.HasKeys("Common"));
  EXPECT_TRUE(IniFile{"[common]\nA=\n"}.HasKeys("Common"));
  EXPECT_TRUE(IniFile{"[Common]\nA=\n"}.HasKey("Common", "a"));
}

// An existing key keeps its own spelling and place. A new key goes after the section's last key,
// before the blank line, and a new section goes to the end.
TEST(IniFile, WritingReplacesInPlaceAndKeepsEverythingElse) {
  IniFile file{"; note\n[Other]\nA=1\n[COMMON]\nwatertext=old\nB=2\n\n[Last]\nC=3\n"};
  file.WriteString("Common", "WaterText", "new");
  file.WriteInteger("Common", "Fresh", 9);
  file.WriteString("Brand", "K", "v");
  EXPECT_EQ(file.Text(),
            "; note\n[Other]\nA=1\n[COMMON]\nwatertext=new\nB=2\nFresh=9\n\n[Last]\nC=3\n"
            "[Brand]\nK=v\n");
}

TEST(IniFile, NewFileHoldsKeysInWritingOrder) {
  IniFile file;
  file.WriteString("Common", "Z", "1");
  file.WriteString("Common", "A", "2");
  EXPECT_EQ(file.Text(), "[Common]\nZ=1\nA=2\n");
}

// The break becomes a space, so the value stays on one line when the text is parsed again.
TEST(IniFile, LineBreaksInAValueCannotAddKeys) {
  IniFile file;
  file.WriteString("Common", "A", "x\nB=injected");
  IniFile back{file.Text()};
  EXPECT_FALSE(back.HasKey("Common", "B"));
  EXPECT_EQ(back.ReadString("Common", "A", ""), "x B=injected");
}

TEST(IniFile, SaveAndLoadThroughARealFile) {
  test::TempDir dir;
  std::string path = dir.file("tessaly.dat");
  // Loading a file that does not exist gives empty settings, not an error.
  EXPECT_FALSE(IniFile::Load(path).HasKeys("Common"));
  IniFile file;
  file.WriteString("Common", "Text", "  spaced  ");
  file.WriteString("Common", "Chinese", "宋体");
  file.Save(path);
  IniFile back = IniFile::Load(path);
  // Outer spaces do not survive the round trip; only a quoted value keeps them on reading.
  EXPECT_EQ(back.ReadString("Common", "Text", ""), "spaced");
  EXPECT_EQ(back.ReadString("Common", "Chinese", ""), "宋体");
}

TEST(IniFile, SavingIntoAReadOnlyFolderThrowsAndLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  test::TempDir dir;
  std::string path = dir.file("tessaly.dat");
  test::WriteTextFile(path, "[Common]\nA=1\n");
  ::chmod(dir.path().c_str(), 0555);
  IniFile file;
  file.WriteString("Common", "A", "2");
  // EXPECT, not ASSERT, so that a failure still reaches the chmod below; otherwise the folder
  // would stay read-only and its contents could not be deleted.
  EXPECT_THROW(file.Save(path), FileError);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(test::ReadTextFile(path), "[Common]\nA=1\n");
}

TEST(IniFile, SavingIntoAMissingFolderThrows) {
  test::TempDir dir;
  IniFile file;
  file.WriteString("Common", "A", "2");
  EXPECT_THROW(file.Save(dir.file("missing/tessaly.dat")), FileError);
}

// Text fields get UTF-16 and give it back; every byte string survives the round trip, and valid
// UTF-8 becomes the ordinary UTF-16 of its characters.
TEST(SettingsText, BytesThatAreNotUtf8SurviveTheWayThroughUtf16) {
  // A byte that is not part of valid UTF-8 becomes 0xDC00 plus its value, so E4 turns into DCE4.
  // The encoded surrogate ED B2 80 must be escaped byte by byte: decoded to DC80, it would come
  // back as the single byte 80.
  const struct {
    std::string bytes;
    std::u16string utf16;
  } cases[] = {
      {"/home/ana/Fotos_\xE4lter", u"/home/ana/Fotos_\xDCE4lter"},           // Latin-1 ä
      {"\xE6\xB0\xB4\xFF", u"\u6C34\xDCFF"},                                // 水 and a stray byte
      {"\xE6\xB0", u"\xDCE6\xDCB0"},                                        // a cut sequence
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                                        // an overlong "/"
      {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},                             // an encoded surrogate
      {"\xF0\x9F\x93\xB7 x", u"\U0001F4F7 x"},                              // beyond 16 bits
      {"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16FromSettingsBytes(c.bytes), c.utf16) << c.bytes;
    EXPECT_EQ(SettingsBytesFromUtf16(Utf16FromSettingsBytes(c.bytes)), c.bytes) << c.bytes;
  }
  // A lone surrogate that stands for no byte is written as U+FFFD.
  const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC10)};
  // DC10 would stand for byte 10, which is plain ASCII and never needs an escape, so it is
  // replaced too. The literal is split because "\xBDb" would be read as one longer hex escape.
  EXPECT_EQ(SettingsBytesFromUtf16(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(JoinPath, PutsExactlyOneSeparator) {
  EXPECT_EQ(JoinPath("/opt/t/", "a"), "/opt/t/a");
  EXPECT_EQ(JoinPath("/opt/t", "a"), "/opt/t/a");
}

}  // namespace
}  // namespace tessaly
