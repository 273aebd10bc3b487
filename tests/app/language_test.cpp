/*
 * Checks the language functions on program folders built in a temporary directory: catalogs
 * compiled by msgfmt below locale, and a tessaly.db file that stores the chosen code. UseLanguage
 * picks the catalog that later LookupMessage calls read, so it changes state that outlives the
 * call, and the fixture resets it after each test. ReadLanguage and WriteLanguage are checked
 * apart from that, on the text of tessaly.db alone.
 */
#include "app/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A program folder with catalogs compiled by msgfmt from tiny .po texts.
class LanguageTest : public ::testing::Test {
 protected:
  // The texts are pasted into the .po source as they are, so a quote or backslash in them would
  // have to come already escaped. Needs msgfmt on the path; a failed ASSERT_EQ leaves this helper
  // but not the test that called it.
  void AddCatalog(const std::string& folderName, const std::string& msgid,
                  const std::string& msgstr) {
    fs::path messages = fs::path(dir_.path()) / "locale" / folderName / "LC_MESSAGES";
    fs::create_directories(messages);
    std::string po = (messages / "default.po").string();
    // The entry with the empty msgid is the catalog's header, where the charset of the texts is
    // declared.
    test::WriteTextFile(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                            "msgid \"" + msgid + "\"\nmsgstr \"" + msgstr + "\"\n");
    std::string command = "msgfmt -o '" + (messages / "default.mo").string() + "' '" + po + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Runs while dir_ still exists. No catalog is called "none", so the next test starts with
  // translation off.
  void TearDown() override { UseLanguage(dir_.path(), "none"); }

  test::TempDir dir_;
};

TEST_F(LanguageTest, ListsLowerCasedFoldersThatHoldTheCatalog) {
  AddCatalog("en_us", "批量水印", "Watermark");
  AddCatalog("ZH_CN", "Stop", "停止");
  // A language folder without default.mo, which must not be listed.
  fs::create_directories(fs::path(dir_.path()) / "locale" / "fr_fr" / "LC_MESSAGES");
  std::vector<std::string> codes = ListLanguages(dir_.path());
  // Sorted so that the order in which the folders are found does not matter.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"en_us", "zh_cn"}));
}

TEST_F(LanguageTest, NoLocaleFolderGivesNoLanguagesAndAuthoredTexts) {
  EXPECT_TRUE(ListLanguages(dir_.path()).empty());
  UseLanguage(dir_.path(), "en_us");
  EXPECT_EQ(LookupMessage("批量水印"), "批量水印");
}

TEST_F(LanguageTest, LooksUpInTheCatalogOfAnyCaseOfTheCode) {
  AddCatalog("en_us", "批量水印", "Watermark");
  AddCatalog("zh_CN", "Stop", "停止");
  UseLanguage(dir_.path(), "EN_US");
  EXPECT_EQ(LookupMessage("批量水印"), "Watermark");
  EXPECT_EQ(LookupMessage("not in the catalog"), "not in the catalog");
  UseLanguage(dir_.path(), "zh_cn");
  EXPECT_EQ(LookupMessage("Stop"), "停止");
  // The new catalog replaces the old one: the text that en_us translated now comes back unchanged.
  EXPECT_EQ(LookupMessage("批量水印"), "批量水印");
  // A code without a catalog also drops the one in use, so "Stop" is no longer 停止.
  UseLanguage(dir_.path(), "xx_yy");
  EXPECT_EQ(LookupMessage("Stop"), "Stop");
}

TEST_F(LanguageTest, EmptyCodeTakesTheSystemLanguage) {
  AddCatalog("zh_cn", "Stop", "停止");
  const char* saved = std::getenv("LC_ALL");
  // Copied because setenv may invalidate the text that getenv points to.
  std::string keep = saved ? saved : "";
  ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
  // The encoding suffix is cut and the rest lower-cased: zh_CN.UTF-8 becomes zh_cn.
  EXPECT_EQ(SystemLanguage(), "zh_cn");
  UseLanguage(dir_.path(), "");
  EXPECT_EQ(LookupMessage("Stop"), "停止");
  // A variable that was unset must be removed again, not left set to an empty text.
  if (saved) ::setenv("LC_ALL", keep.c_str(), 1); else ::unsetenv("LC_ALL");
}

TEST_F(LanguageTest, DamagedCatalogTurnsTranslationOff) {
  AddCatalog("en_us", "批量水印", "Watermark");
  // The right magic number in little-endian order and then only four more bytes, far short of a
  // full 28-byte header.
  test::WriteTextFile(dir_.file("locale/en_us/LC_MESSAGES/default.mo"), "\xde\x12\x04\x95junk");
  UseLanguage(dir_.path(), "en_us");
  EXPECT_EQ(LookupMessage("批量水印"), "批量水印");
}

struct StoredCase {
  const char* name;
  const char* file;  // nullptr: no file
  const char* expected;
};

class ReadLanguageCases : public LanguageTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(ReadLanguageCases, ReadsTheStoredCode) {
  if (GetParam().file) test::WriteTextFile(dir_.file("tessaly.db"), GetParam().file);
  EXPECT_EQ(ReadLanguage(dir_.path()), GetParam().expected);
}

// A missing file, section entry or key gives en_us, but a key that is present with no value gives
// the empty code. Section and key match in any letter case, while the value keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadLanguageCases,
    ::testing::Values(StoredCase{"noFile", nullptr, "en_us"},
                      StoredCase{"emptySection", "[Common]\n", "en_us"},
                      StoredCase{"keyMissing", "[Common]\nOther=1\n", "en_us"},
                      StoredCase{"spacesDropped", "[Common]\nLanguage=  zh_cn \n", "zh_cn"},
                      StoredCase{"upperCaseKept", "[common]\nlanguage=ZH_CN\n", "ZH_CN"},
                      StoredCase{"emptyValue", "[Common]\nLanguage=\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanguageTest, WriteLanguageCreatesTheFileAndKeepsOtherKeys) {
  WriteLanguage(dir_.path(), "zh_cn");
  EXPECT_EQ(ReadLanguage(dir_.path()), "zh_cn");
  test::WriteTextFile(dir_.file("tessaly.db"), "[Common]\nOther=1\nLanguage=en_us\n[X]\nY=2\n");
  WriteLanguage(dir_.path(), "zh_cn");
  // The whole text is compared, so the order of the keys and the section after [Common] must
  // survive too.
  EXPECT_EQ(test::ReadTextFile(dir_.file("tessaly.db")),
            "[Common]\nOther=1\nLanguage=zh_cn\n[X]\nY=2\n");
}

TEST_F(LanguageTest, WriteLanguageIntoAMissingFolderIsIgnored) {
  EXPECT_NO_THROW(WriteLanguage(dir_.file("missing"), "zh_cn"));
}

}  // namespace
}  // namespace tessaly
