/*
 * Takes a KitImage along its whole path: built from a Bitmap, saved under a format code, loaded
 * back, and drawn onto or turned into a Bitmap again. The tests build small pictures in memory,
 * put their files in a test::TempDir and compare pixels afterwards. The code given to Save picks
 * the encoder, while Load goes by the file's content when the two disagree. Failure has two forms
 * that callers must tell apart: a false return for an unusable code, picture or file, and a
 * FileError when the writing itself fails.
 */
#include "platform/kit_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// The two-entry palette has to be set before SetPixelFormat, so that it is in place when the
// pixels become one bit deep. The default width is odd on purpose of the packed depths: 13 pixels
// take 13 bits at 1 bit and 52 bits at 4 bits, so a row ends in a partly used byte.
Bitmap PatternAt(PixelFormat format, int w = 13, int h = 7) {
  Bitmap b = test::MakePattern(w, h);
  if (format == PixelFormat::pf1bit) b.palette = {clBlack, clWhite};
  b.SetPixelFormat(format);
  return b;
}

void ExpectSamePixels(const KitImage& a, const KitImage& b, int tolerance = 0) {
  // An ASSERT here leaves this helper, not the calling test. The size checks come first because
  // the loops read b at coordinates taken from a.
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const Color p = a.PixelColor(x, y), q = b.PixelColor(x, y);
      // Keeps the largest difference found in a single channel, so the tolerance applies per
      // channel: (10, 20, 30) against (12, 20, 25) gives 5. Comparing once after the loops yields
      // one failure per picture instead of one per pixel.
      worst = std::max({worst, std::abs(RedOf(p) - RedOf(q)), std::abs(GreenOf(p) - GreenOf(q)),
                        std::abs(BlueOf(p) - BlueOf(q))});
    }
  EXPECT_LE(worst, tolerance);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the caller loads it. Opening truncates, which lets a test reuse one path, and an
  // empty vector leaves a file of length 0.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

TEST(KitImageTest, NewPictureIsEmptyWithJpegQuality90) {
  KitImage p;
  EXPECT_FALSE(p.valid());
  EXPECT_EQ(p.width(), 0);
  EXPECT_EQ(p.height(), 0);
  EXPECT_EQ(p.jpegQuality, 90);
  EXPECT_FALSE(p.hasAlpha());
  EXPECT_FALSE(p.transparent);
}

TEST(KitImageTest, FromBitmapKeepsPaletteDepthsAndMakesDeeperOnes24Bit) {
  const struct { PixelFormat format; int bits; } cases[] = {
      {PixelFormat::pf1bit, 1},   {PixelFormat::pf4bit, 4},   {PixelFormat::pf8bit, 8},
      {PixelFormat::pf15bit, 24}, {PixelFormat::pf24bit, 24}, {PixelFormat::pf32bit, 24},
  };
  for (const auto& c : cases) {
    Bitmap b = PatternAt(c.format);
    b.transparent = true;
    // Read after the conversion in PatternAt, so the colour is one that occurs in the picture at
    // this depth.
    b.transparentColor = PixelColor(b, 1, 1);
    const KitImage p = KitImage::FromBitmap(b);
    EXPECT_EQ(p.bitsPerPixel(), c.bits) << int(c.format);
    EXPECT_TRUE(p.transparent);
    EXPECT_EQ(p.transparentColor, b.transparentColor);
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x) ASSERT_EQ(p.PixelColor(x, y), PixelColor(b, x, y)) << int(c.format);
    // Passing false gives up the palette: even a 1-bit source becomes 24 bits deep, with the same
    // colours.
    const KitImage flat = KitImage::FromBitmap(b, false);
    EXPECT_EQ(flat.bitsPerPixel(), 24);
    EXPECT_TRUE(flat.palette().empty());
    ExpectSamePixels(flat, p);
  }
  EXPECT_FALSE(KitImage::FromBitmap(Bitmap()).valid());
}

TEST(KitImageTest, EmptyFreesPixelsButKeepsTheReportedSize) {
  KitImage p = KitImage::FromBitmap(test::MakePattern(5, 3));
  p.AddAlpha(9);
  p.Empty();
  EXPECT_FALSE(p.valid());
  EXPECT_FALSE(p.hasAlpha());
  EXPECT_EQ(p.width(), 5);
  EXPECT_EQ(p.height(), 3);
  test::TempDir dir;
  // Empty left the size at 5 × 3. Even a load that fails must reset it, so a stale size cannot
  // outlast a Load.
  EXPECT_FALSE(p.Load(dir.file("missing.png"), kKitPng));
  EXPECT_EQ(p.width(), 0) << "the next load sets the size";
}

TEST(KitImageTest, CopiesAreFullAndIndependent) {
  KitImage a = KitImage::FromBitmap(test::MakePattern(4, 3));
  a.AddAlpha(100);
  a.transparent = true;
  a.transparentColor = RGB(1, 2, 3);
  KitImage b = a;
  // Flipping all eight bits guarantees a different colour in a. If the copy shared its pixels, b
  // would change too and the EXPECT_NE below would fail.
  a.Row(0)[0] ^= 0xFF;
  a.AlphaRow(0)[0] = 1;
  EXPECT_EQ(b.PixelAlpha(0, 0), 100);
  EXPECT_NE(b.PixelColor(0, 0), a.PixelColor(0, 0));
  EXPECT_TRUE(b.transparent);
  EXPECT_EQ(b.transparentColor, RGB(1, 2, 3));
}

// The length matters as much as the bytes: three bytes of the PNG signature are not enough, and a
// length of 0 must give kKitNone without a byte being read.
TEST(KitImageTest, DetectsFormatsByTheirFirstBytes) {
  const struct { std::vector<uint8_t> bytes; int type; } cases[] = {
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, kKitPng},
      {{0xFF, 0xD8, 0xFF, 0xE0}, kKitJpeg},
      {{'B', 'M', 0, 0}, kKitBmp},
      {{'G', 'I', 'F', '8'}, kKitNone},
      {{0x89, 'P', 'N'}, kKitNone},
      {{}, kKitNone},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectKitType(c.bytes.data(), c.bytes.size()), c.type);
}

// ---- load and save by code ----

struct RoundTrip {
  PixelFormat format;
  // Used for both Save and Load, and expected back as the source type.
  int code;
  int bits;       // depth after reading back
  int tolerance;  // JPEG is lossy
};

class KitRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(KitRoundTripTest, SavedPicturesLoadBackWithTheirCode) {
  const RoundTrip c = GetParam();
  test::TempDir dir;
  // JPEG is lossy: a smooth picture shows its small errors, a busy pattern would not.
  Bitmap bitmap = c.code == kKitJpeg ? test::MakePhoto(35, 9) : PatternAt(c.format, 35, 9);
  if (c.code == kKitJpeg) bitmap.SetPixelFormat(c.format);
  const KitImage source = KitImage::FromBitmap(bitmap);
  // The extension names no format, so the code alone has to select the encoder.
  const std::string path = dir.file("out.pic");
  ASSERT_TRUE(source.Save(path, c.code));
  KitImage back;
  ASSERT_TRUE(back.Load(path, c.code));
  EXPECT_EQ(back.sourceType(), c.code);
  EXPECT_EQ(back.bitsPerPixel(), c.bits);
  ExpectSamePixels(back, source, c.tolerance);
  if (c.bits <= 8) {
    // The palette comes back at full size for its depth, for example 1 << 4 = 16 entries.
    EXPECT_EQ(back.palette().size(), size_t(1) << c.bits);
  }
}

// BMP and PNG must return exact pixels at the same depth, hence tolerance 0. JPEG stores no
// palette, so the 8-bit source comes back at 24 bits.
INSTANTIATE_TEST_SUITE_P(
    Codes, KitRoundTripTest,
    ::testing::Values(RoundTrip{PixelFormat::pf24bit, kKitBmp, 24, 0},
                      RoundTrip{PixelFormat::pf8bit, kKitBmp, 8, 0},
                      RoundTrip{PixelFormat::pf4bit, kKitBmp, 4, 0},
                      RoundTrip{PixelFormat::pf1bit, kKitBmp, 1, 0},
                      RoundTrip{PixelFormat::pf24bit, kKitPng, 24, 0},
                      RoundTrip{PixelFormat::pf8bit, kKitPng, 8, 0},
                      RoundTrip{PixelFormat::pf4bit, kKitPng, 4, 0},
                      RoundTrip{PixelFormat::pf1bit, kKitPng, 1, 0},
                      RoundTrip{PixelFormat::pf24bit, kKitJpeg, 24, 24},
                      RoundTrip{PixelFormat::pf8bit, kKitJpeg, 24, 64}));  // palette steps blur more

// The table crosses codes and contents: a valid code for another format, kKitNone, and the values
// 2 and -5 that name no format here. In each row sourceType must report what the bytes are, not
// what was asked for.
TEST(KitLoadTest, ContentDecidesWhenTheCodeIsWrongOrMissing) {
  test::TempDir dir;
  const KitImage source = KitImage::FromBitmap(test::MakePattern(9, 5));
  const std::string png = dir.file("a.png"), jpg = dir.file("b.png"), bmp = dir.file("c.jpg");
  ASSERT_TRUE(source.Save(png, kKitPng));
  ASSERT_TRUE(source.Save(jpg, kKitJpeg));  // a JPEG named .png
  ASSERT_TRUE(source.Save(bmp, kKitBmp));
  const struct { std::string path; int code; int type; } cases[] = {
      {jpg, kKitPng, kKitJpeg}, {png, kKitJpeg, kKitPng}, {bmp, kKitJpeg, kKitBmp},
      {png, kKitNone, kKitPng}, {jpg, kKitNone, kKitJpeg}, {bmp, 2, kKitBmp},
      {bmp, -5, kKitBmp},      {png, kKitPng, kKitPng},
  };
  for (const auto& c : cases) {
    KitImage p;
    ASSERT_TRUE(p.Load(c.path, c.code)) << c.path << " " << c.code;
    EXPECT_EQ(p.sourceType(), c.type);
    EXPECT_EQ(p.width(), 9);
    EXPECT_EQ(p.height(), 5);
  }
}

TEST(KitLoadTest, UnreadableFilesGiveFalseAndAnEmptyPicture) {
  test::TempDir dir;
  const KitImage source = KitImage::FromBitmap(test::MakePattern(40, 30));
  const std::string good = dir.file("good.png");
  ASSERT_TRUE(source.Save(good, kKitPng));
  std::vector<uint8_t> bytes = ReadWholeFile(good);
  WriteBytes(dir.file("half.png"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));
  // Just the PNG signature: enough for the format to be detected, with nothing behind it to
  // decode.
  WriteBytes(dir.file("sig.png"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
  WriteBytes(dir.file("empty.bmp"), {});
  test::WriteTextFile(dir.file("text.jpg"), "not a picture at all");
  // A BMP header claiming 1,000,000 × 1,000,000 pixels.
  std::vector<uint8_t> huge(54, 0);
  // The pixels are said to start at 54, which is the 14-byte file header plus the 40-byte info
  // header. Width and height follow at offsets 18 and 22, then one plane and 24 bits. At 3 bytes a
  // pixel the claim is 3,000,000,000,000 bytes, so Load has to refuse it from the header.
  huge[0] = 'B', huge[1] = 'M', huge[10] = 54, huge[14] = 40;
  const uint32_t side = 1000000;
  std::memcpy(&huge[18], &side, 4);
  std::memcpy(&huge[22], &side, 4);
  huge[26] = 1, huge[28] = 24;
  WriteBytes(dir.file("huge.bmp"), huge);
  const struct { std::string name; int code; } cases[] = {
      {"missing.png", kKitPng}, {"half.png", kKitPng}, {"sig.png", kKitNone},
      {"empty.bmp", kKitBmp},   {"text.jpg", kKitJpeg}, {"huge.bmp", kKitBmp},
      {"", kKitPng},
  };
  for (const auto& c : cases) {
    // Starts from a valid picture, so the checks below prove that a failed Load also drops the old
    // content.
    KitImage p = source;
    // The empty name stands for the folder itself, a path that exists but is not a file.
    EXPECT_FALSE(p.Load(c.name.empty() ? dir.path() : dir.file(c.name), c.code)) << c.name;
    EXPECT_FALSE(p.valid());
    EXPECT_EQ(p.width(), 0);
  }
}

// Every prefix of a valid file, and the file with one byte flipped at a time, loads or fails
// cleanly: no crash, no exception, and the answer matches the picture's state.
TEST(KitLoadTest, TruncatedAndDamagedFilesFailCleanly) {
  test::TempDir dir;
  const KitImage source = KitImage::FromBitmap(PatternAt(PixelFormat::pf8bit, 9, 5));
  for (int code : {int(kKitBmp), int(kKitJpeg), int(kKitPng)}) {
    const std::string good = dir.file("good");
    ASSERT_TRUE(source.Save(good, code));
    const std::vector<uint8_t> bytes = ReadWholeFile(good);
    const std::string bad = dir.file("bad");
    // The step grows with the length: 0 to 16 are all tried, then 18, 20 and so on, which keeps
    // the headers densely covered and the number of loads small.
    for (size_t n = 0; n < bytes.size(); n += 1 + n / 16) {
      WriteBytes(bad, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
      KitImage p;
      const bool ok = p.Load(bad, code);
      // A shortened file may still load, so neither answer is fixed. What must hold is that true
      // comes with a valid picture and false with an invalid one.
      EXPECT_EQ(ok, p.valid()) << code << " " << n;
    }
    for (size_t i = 0; i < bytes.size(); i += 1 + i / 8) {
      std::vector<uint8_t> damaged = bytes;
      damaged[i] ^= 0xA5;
      WriteBytes(bad, damaged);
      KitImage p;
      // Without a code, damage in the first bytes also tests the detection, since no hint is left
      // to fall back on.
      const bool ok = p.Load(bad, kKitNone);
      EXPECT_EQ(ok, p.valid()) << code << " " << i;
    }
  }
}

TEST(KitSaveTest, UnknownCodesAndEmptyPicturesWriteNothing) {
  test::TempDir dir;
  const KitImage source = KitImage::FromBitmap(test::MakePattern(3, 2));
  for (int code : {0, 2, 9, -1}) {
    // Adding 10 gives each code its own file name without a minus sign: -1 becomes x9.gif.
    const std::string path = dir.file("x" + std::to_string(code + 10) + ".gif");
    EXPECT_FALSE(source.Save(path, code));
    EXPECT_FALSE(fs::exists(path)) << code;
  }
  EXPECT_FALSE(KitImage().Save(dir.file("empty.png"), kKitPng));
  EXPECT_FALSE(fs::exists(dir.file("empty.png")));
  // An emptied picture still reports 3 × 2, so Save has to go by valid() and not by the size.
  KitImage emptied = source;
  emptied.Empty();
  EXPECT_FALSE(emptied.Save(dir.file("emptied.bmp"), kKitBmp));
  EXPECT_FALSE(fs::exists(dir.file("emptied.bmp")));
}

TEST(KitSaveTest, AFailedWriteIsAFileErrorAndKeepsTheOldFile) {
  test::TempDir dir;
  const KitImage source = KitImage::FromBitmap(test::MakePattern(3, 2));
  EXPECT_THROW(source.Save(dir.file("no/such/folder/a.png"), kKitPng), FileError);
  const std::string path = dir.file("keep.bmp");
  test::WriteTextFile(path, "old");
  // A callback that returns true makes the write fail. It stays installed until replaced, so it
  // must be cleared below or later writes would fail as well.
  SetWriteFaultForTesting([](size_t) { return true; });
  // EXPECT rather than ASSERT, because an ASSERT would leave the test before the callback is
  // cleared.
  EXPECT_THROW(source.Save(path, kKitBmp), FileError);
  SetWriteFaultForTesting({});
  EXPECT_EQ(test::ReadTextFile(path), "old");
}

TEST(KitSaveTest, JpegIsWrittenAtTheKitQuality) {
  test::TempDir dir;
  KitImage p = KitImage::FromBitmap(test::MakePhoto(64, 48));
  ASSERT_TRUE(p.Save(dir.file("q90.jpg"), kKitJpeg));
  // Comparing whole files with a direct EncodeJpeg call at a known quality shows that jpegQuality
  // reaches the encoder unchanged.
  EXPECT_EQ(ReadWholeFile(dir.file("q90.jpg")), EncodeJpeg(ToBitmap(p), 90));
  p.jpegQuality = 20;
  ASSERT_TRUE(p.Save(dir.file("q20.jpg"), kKitJpeg));
  EXPECT_EQ(ReadWholeFile(dir.file("q20.jpg")), EncodeJpeg(ToBitmap(p), 20));
}

// ---- PNG alpha and transparency ----

TEST(KitPngTest, AlphaChannelIsKeptThroughLoadAndSave) {
  test::TempDir dir;
  const int w = 4, h = 3;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    rgba[4 * i] = uint8_t(10 * i), rgba[4 * i + 1] = 200, rgba[4 * i + 2] = uint8_t(255 - i);
    rgba[4 * i + 3] = uint8_t(i * 23);  // 0 … 253
  }
  WritePngRgbaFile(w, h, rgba.data(), dir.file("alpha.png"));
  KitImage p;
  ASSERT_TRUE(p.Load(dir.file("alpha.png"), kKitPng));
  ASSERT_TRUE(p.hasAlpha());
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(p.PixelAlpha(i % w, i / w), rgba[4 * i + 3]);
    // Pixel 0 has alpha 0 and must still read as (0, 200, 255): colour and alpha are kept apart
    // until the picture is drawn.
    EXPECT_EQ(p.PixelColor(i % w, i / w), RGB(rgba[4 * i], 200, rgba[4 * i + 2])) << "not composited";
  }
  ASSERT_TRUE(p.Save(dir.file("again.png"), kKitPng));
  KitImage q;
  ASSERT_TRUE(q.Load(dir.file("again.png"), kKitNone));
  ASSERT_TRUE(q.hasAlpha());
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(q.PixelAlpha(i % w, i / w), rgba[4 * i + 3]);
}

TEST(KitPngTest, TransparentColourIsKeptWithItsOwnPixels) {
  test::TempDir dir;
  for (PixelFormat format : {PixelFormat::pf24bit, PixelFormat::pf8bit}) {
    Bitmap b = PatternAt(format, 6, 4);
    b.transparent = true;
    // Taken from a real pixel after the conversion, so at 8 bits it is an exact palette colour and
    // pixel (2, 1) must count as transparent.
    b.transparentColor = PixelColor(b, 2, 1);
    WritePngFile(b, dir.file("t.png"));
    KitImage p;
    ASSERT_TRUE(p.Load(dir.file("t.png"), kKitPng));
    EXPECT_TRUE(p.transparent) << int(format);
    EXPECT_EQ(p.transparentColor, b.transparentColor);
    EXPECT_EQ(p.PixelColor(2, 1), b.transparentColor) << "the pixel keeps its colour";
    EXPECT_TRUE(p.IsTransparentPixel(2, 1));
    EXPECT_EQ(p.bitsPerPixel(), format == PixelFormat::pf8bit ? 8 : 24);
    // Saved again, the transparency survives.
    ASSERT_TRUE(p.Save(dir.file("t2.png"), kKitPng));
    KitImage q;
    ASSERT_TRUE(q.Load(dir.file("t2.png"), kKitPng));
    EXPECT_TRUE(q.transparent);
    EXPECT_EQ(q.transparentColor, b.transparentColor);
  }
}

// ---- drawing onto a bitmap ----

TEST(KitDrawTest, DrawsOneToOneAtTheOriginWithoutTheTransparentColour) {
  KitImage p = KitImage::FromBitmap(test::MakePattern(3, 2));
  p.transparent = true;
  // Makes pixel (1, 0) transparent, so the white target has to show through there.
  p.transparentColor = p.PixelColor(1, 0);
  Bitmap target;
  target.SetSize(4, 3);  // white, larger than the picture
  DrawOnto(p, target);
  EXPECT_EQ(PixelColor(target, 0, 0), p.PixelColor(0, 0));
  EXPECT_EQ(PixelColor(target, 2, 1), p.PixelColor(2, 1));
  EXPECT_EQ(PixelColor(target, 1, 0), clWhite) << "transparent colour masked out";
  EXPECT_EQ(PixelColor(target, 3, 2), clWhite);
  // A smaller target is drawn clipped.
  Bitmap small;
  small.SetSize(2, 1);
  DrawOnto(KitImage::FromBitmap(test::MakePattern(3, 2)), small);
  EXPECT_EQ(PixelColor(small, 1, 0), PixelColor(test::MakePattern(3, 2), 1, 0));
}

TEST(KitDrawTest, AlphaBlendsOverTheTargetAndPaletteTargetsGetNearestEntries) {
  KitImage p = KitImage::Create(2, 1, 24);
  std::memset(p.Row(0), 0, 6);  // both black
  p.AddAlpha(255);
  // Black at alpha 128 leaves 127/255 of the white below, which gives the 127 expected further
  // down.
  p.AlphaRow(0)[1] = 128;
  Bitmap target;
  target.SetSize(2, 1);
  DrawOnto(p, target);
  EXPECT_EQ(PixelColor(target, 0, 0), clBlack);
  EXPECT_EQ(PixelColor(target, 1, 0), RGB(127, 127, 127));  // 255 × 127 div 255
  Bitmap palette = PatternAt(PixelFormat::pf4bit, 2, 1);
  DrawOnto(KitImage::FromBitmap(test::MakePattern(2, 1)), palette);
  EXPECT_EQ(palette.format(), PixelFormat::pf4bit);
  // Computed from the target's own palette, since a 4-bit target can hold nothing but its entries.
  const Color expected = palette.palette[size_t(NearestPaletteIndex(palette.palette, PixelColor(test::MakePattern(2, 1), 1, 0)))];
  EXPECT_EQ(PixelColor(palette, 1, 0), expected);
}

TEST(KitDrawTest, ToBitmapKeepsDepthAndPalette) {
  const Bitmap b = PatternAt(PixelFormat::pf8bit, 5, 3);
  const Bitmap back = ToBitmap(KitImage::FromBitmap(b));
  EXPECT_EQ(back.format(), PixelFormat::pf8bit);
  EXPECT_EQ(back.palette, b.palette);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelColor(back, x, y), PixelColor(b, x, y));
  EXPECT_TRUE(ToBitmap(KitImage()).empty());
}

}  // namespace
}  // namespace tessaly
