/*
 * Pins the number handling behind a picture preview. Percent text becomes a scale factor, and the
 * size tests feed that factor straight into the pixel calculation, so its float rounding counts.
 * Offsets are checked apart from this, on plain sizes. File sizes are read from real files in a
 * temporary folder and formatted from literal byte counts.
 */
#include "imaging/preview.h"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/numbers.h"
#include "support/support.h"

namespace tessaly {
namespace {

TEST(DisplayScaleTest, ClampsAndDefaults) {
  struct Case {
    const char* text;
    float scale;
  };
  const Case cases[] = {
      {"", 0.5f},   {"  ", 0.5f}, {"50", 0.5f},   {" 50 ", 0.5f}, {"0", 0.01f}, {"-5", 0.01f},
      {"0.5", 0.01f}, {"1", 0.01f}, {"150", 1.0f}, {"100", 1.0f}, {"29", 0.29f},
  };
  // Compares floats exactly, with no tolerance; blank text gives one half, while text that is no
  // number throws below.
  for (const Case& c : cases) EXPECT_EQ(DisplayScaleFromText(c.text), c.scale) << '"' << c.text << '"';
  EXPECT_THROW(DisplayScaleFromText("abc"), ConversionError);
}

TEST(ShownSizeTest, TruncatesTheExactProduct) {
  // The exact product is about 28.9999992, which a float multiplication would round up to 29.
  EXPECT_EQ(ShownSize(100, DisplayScaleFromText("29")), 28);  // 0.29f lies just below 0.29
  EXPECT_EQ(ShownSize(101, DisplayScaleFromText("50")), 50);
  EXPECT_EQ(ShownSize(150, DisplayScaleFromText("1")), 1);
  EXPECT_EQ(ShownSize(80, DisplayScaleFromText("1")), 0);
  EXPECT_EQ(ShownSize(6000, 1.0f), 6000);
  EXPECT_EQ(ShownSize(0, 0.5f), 0);
}

TEST(PictureOffsetTest, HalfTheFreeSpaceOrZero) {
  EXPECT_EQ(PictureOffset(536, 300), 118);
  // 601 exceeds 536, so the negative offset becomes 0.
  EXPECT_EQ(PictureOffset(536, 601), 0);
  EXPECT_EQ(PictureOffset(537, 301), 118);  // both halves truncate
  EXPECT_EQ(PictureOffset(536, 0), 268);
}

TEST(FormatFileSizeTest, ThresholdsAndUnits) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  // Units change just above powers of ten but divide by powers of 1024: 1000001 / 1048576 is 0.95,
  // shown as 1.0 MB.
  const Case cases[] = {
      {1000, "1000 B"},        {1001, "1.0 KB"},        {1536, "1.5 KB"},
      {1000000, "976.6 KB"},   {1000001, "1.0 MB"},     {1048576, "1.0 MB"},
      {-1, "-1 B"},            {0, "0 B"},              {1000000000, "953.7 MB"},
      {1000000001, "0.9 GB"},  {5LL << 30, "5.0 GB"},   {10LL << 40, "10240.0 GB"},
      // Quotients ending exactly in a half round away from zero.
      {1280, "1.3 KB"},        {1792, "1.8 KB"},        {2304, "2.3 KB"},
      {1310720, "1.3 MB"},     {(5LL << 30) + (1LL << 28), "5.3 GB"},
  };
  // The separator is shared state that outlives the test; EXPECT failures don't return early, so
  // the last line still restores it.
  const char saved = DecimalSeparator();
  SetDecimalSeparator('.');
  for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.bytes), c.text) << c.bytes;
  SetDecimalSeparator(',');
  EXPECT_EQ(FormatFileSize(1536), "1,5 KB");
  EXPECT_EQ(FormatFileSize(999), "999 B");
  SetDecimalSeparator(saved);
}

TEST(FileSizeBytesTest, SizeOrMinusOne) {
  test::TempDir dir;
  test::WriteTextFile(dir.file("a.jpg"), std::string(1234, 'x'));
  EXPECT_EQ(FileSizeBytes(dir.file("a.jpg")), 1234);
  EXPECT_EQ(FileSizeBytes(dir.file("missing.jpg")), -1);
  EXPECT_EQ(FileSizeBytes(dir.path()), -1);
  const int fd = ::open(dir.file("big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Cut to 32 bits, this size would read as 2 GiB.
  ASSERT_EQ(ftruncate(fd, 6LL << 30), 0);  // sparse, beyond 32 bits
  ::close(fd);
  EXPECT_EQ(FileSizeBytes(dir.file("big.bin")), 6LL << 30);
}

}  // namespace
}  // namespace tessaly
