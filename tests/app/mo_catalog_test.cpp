/*
 * Checks the reader of compiled gettext catalogs on bytes laid out by hand and on a file made by
 * msgfmt. BuildMo gives a valid catalog in either byte order; the tests parse it as it is, or copy
 * it and spoil chosen bytes. A good catalog must give back its texts and a damaged one must be
 * refused with a reason. Random damage may end either way, as long as the parser stays inside its
 * data.
 */
#include "app/mo_catalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <utility>

#include "platform/file_write.h"
#include "support/support.h"

namespace tessaly {
namespace {

// Goes under the empty msgid. Parse refuses a catalog that lacks this header or names another
// charset.
const char* kUtf8Header = "Content-Type: text/plain; charset=UTF-8\n";

// A .mo file built by hand: header words, the two string tables (sorted as msgfmt does), no
// hash table, in the byte order asked for.
std::vector<uint8_t> BuildMo(std::vector<std::pair<std::string, std::string>> entries,
                             bool bigEndian) {
  // Sorting also puts the empty msgid first, so the header is entry 0; the damage tests count on
  // that when they address entries by position.
  std::sort(entries.begin(), entries.end());
  std::vector<uint8_t> out;
  // Splits a value into bytes, lowest first, and turns them round for big-endian, so the result
  // does not depend on the machine running the test.
  auto word = [&](uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (bigEndian) std::reverse(b, b + 4);
    out.insert(out.end(), b, b + 4);
  };
  uint32_t n = uint32_t(entries.size());
  // Seven header words of four bytes make 28. Each table entry is a length and an offset, 8 bytes,
  // so with two entries the translations start at 44 and the strings at 60.
  uint32_t originals = 28;
  uint32_t translations = originals + n * 8;
  uint32_t strings = translations + n * 8;
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  // Size and offset of the hash table. Both are zero, but the words must be there to fill the
  // header.
  word(0);
  word(0);
  std::string pool;
  std::vector<std::pair<uint32_t, uint32_t>> ids, strs;
  for (const auto& [id, str] : entries) {
    // Offsets count from the start of the file and are taken before the string is added; lengths
    // leave out the closing NUL. With the ids "" and "a" in two entries the offsets are 60 and 61.
    ids.push_back({uint32_t(id.size()), strings + uint32_t(pool.size())});
    pool += id + '\0';
  }
  // Same order as the ids, because entry i of one table belongs to entry i of the other.
  for (const auto& [id, str] : entries) {
    strs.push_back({uint32_t(str.size()), strings + uint32_t(pool.size())});
    pool += str + '\0';
  }
  for (auto [len, off] : ids) word(len), word(off);
  for (auto [len, off] : strs) word(len), word(off);
  out.insert(out.end(), pool.begin(), pool.end());
  return out;
}

class MoByteOrder : public ::testing::TestWithParam<bool> {};

TEST_P(MoByteOrder, FindsTranslationsInEitherByteOrder) {
  auto data = BuildMo({{"", kUtf8Header}, {"搜索", "Search"}, {"Stop", "停止"}}, GetParam());
  std::string reason;
  auto catalog = MoCatalog::Parse(data, &reason);
  ASSERT_TRUE(catalog) << reason;
  // Three entries went in; the header is not counted.
  EXPECT_EQ(catalog->size(), 2u);
  ASSERT_NE(catalog->Find("搜索"), nullptr);
  EXPECT_EQ(*catalog->Find("搜索"), "Search");
  EXPECT_EQ(*catalog->Find("Stop"), "停止");
  EXPECT_EQ(catalog->Find("missing"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orders, MoByteOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "big" : "little"; });

TEST(MoCatalog, EmptyTranslationCountsAsUntranslatedAndPluralsUseTheSingular) {
  // The explicit lengths keep the NUL between singular and plural: 4 + 1 + 5 = 10 and 5 + 1 + 7 =
  // 13. Without them the strings would end at the first NUL.
  auto data = BuildMo({{"", kUtf8Header},
                       {"untranslated", ""},
                       {std::string("file\0files", 10), std::string("Datei\0Dateien", 13)}},
                      false);
  auto catalog = MoCatalog::Parse(data);
  ASSERT_TRUE(catalog);
  // Null, not an empty text, so an untranslated entry looks the same to the caller as a missing
  // one.
  EXPECT_EQ(catalog->Find("untranslated"), nullptr);
  ASSERT_NE(catalog->Find("file"), nullptr);
  EXPECT_EQ(*catalog->Find("file"), "Datei");
}

TEST(MoCatalog, ReadsACatalogMadeByMsgfmt) {
  test::TempDir dir;
  test::WriteTextFile(dir.file("x.po"),
                      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                      "msgid \"批量水印\"\nmsgstr \"Watermark\"\n\n"
                      "msgid \"Line\\nbreak\"\nmsgstr \"换行\"\n");
  // Unlike BuildMo's output, a file from msgfmt normally carries a hash table. The escaped \n of
  // the .po text has become a real line break in it.
  std::string command = "msgfmt -o '" + dir.file("x.mo") + "' '" + dir.file("x.po") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string reason;
  auto catalog = MoCatalog::Load(dir.file("x.mo"), &reason);
  ASSERT_TRUE(catalog) << reason;
  EXPECT_EQ(*catalog->Find("批量水印"), "Watermark");
  EXPECT_EQ(*catalog->Find("Line\nbreak"), "换行");
}

// Every damaged catalog is refused cleanly: translation goes off, nothing crashes.
TEST(MoCatalog, RefusesDamagedCatalogs) {
  auto good = BuildMo({{"", kUtf8Header}, {"a", "b"}}, false);
  // If the undamaged bytes did not parse, the refusals below would prove nothing.
  ASSERT_TRUE(MoCatalog::Parse(good));

  std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
  bad.push_back({"empty", {}});
  // The cuts fall inside the magic number, one byte before the end of the header, inside the table
  // of originals (28 to 43) and before the last translation, "b".
  for (size_t cut : {size_t(3), size_t(27), size_t(40), good.size() - 3}) {
    bad.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
  }
  auto badMagic = good;
  badMagic[0] = 0x12;
  bad.push_back({"bad magic", badMagic});
  auto badRevision = good;
  // The revision is the word at 4. In little-endian order byte 6 is the low byte of its upper
  // half, the major number, so the word becomes 0x00020000.
  badRevision[6] = 2;
  bad.push_back({"major revision 2", badRevision});
  auto hugeCount = good;
  // A count of 0xffffffff. Eight times that does not fit in 32 bits, so a table size computed in
  // 32 bits would wrap round.
  hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xff;
  bad.push_back({"count past the end", hugeCount});
  auto farOffset = good;
  // Entry 0 starts at 28 and its offset word at 32; byte 35 is the highest one, which turns offset
  // 60 into 0x7f00003c.
  farOffset[28 + 4 + 3] = 0x7f;  // first original string's offset
  bad.push_back({"string offset past the end", farOffset});
  auto longLength = good;
  // Entry 1 starts at 36 with its length; setting byte 39 turns the length 1 of "a" into
  // 0xff000001.
  longLength[28 + 8 + 3] = 0xff;  // second original string's length
  bad.push_back({"string length past the end", longLength});
  bad.push_back({"latin-1 header",
                 BuildMo({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"a", "b"}},
                         false)});
  bad.push_back({"no header", BuildMo({{"a", "b"}}, false)});
  for (const auto& [name, data] : bad) {
    std::string reason;
    EXPECT_FALSE(MoCatalog::Parse(data, &reason)) << name;
    // A refusal must also say why, whatever the damage was.
    EXPECT_FALSE(reason.empty()) << name;
  }
}

// Random damage to a good catalog either parses or is refused; it never reads past the data
// (run under the sanitizers this catches any stray read).
TEST(MoCatalog, RandomDamageIsHandled) {
  auto good = BuildMo({{"", kUtf8Header}, {"搜索", "Search"}, {"Stop", "停止"}, {"x", "y"}}, false);
  // A fixed seed, so a failing round comes back on the next run.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> data = good;
    int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i) data[random() % data.size()] = uint8_t(random());
    // About one round in three is also cut short, to anything from no bytes to one less than the
    // full size.
    if (random() % 3 == 0) data.resize(random() % data.size());
    auto catalog = MoCatalog::Parse(data);
    // What Find returns is of no interest here; the call makes a surviving catalog go through its
    // damaged entries.
    if (catalog) catalog->Find("Stop");
  }
}

TEST(MoCatalog, MissingFileIsRefused) {
  test::TempDir dir;
  EXPECT_FALSE(MoCatalog::Load(dir.file("none.mo")));
}

}  // namespace
}  // namespace tessaly
