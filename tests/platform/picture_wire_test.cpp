// Pictures between processes: every format, palette and transparency comes back as it went, and
// bytes that hold no picture are refused before anything is allocated.
#include "platform/picture_wire.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

// The message sits between "ahead" and "behind". The reader starts at 5, just past "ahead", and
// must move `at` by exactly the bitmap's own bytes, or the remainder is not "behind".
TEST(PictureWireTest, BitmapsOfEveryFormatComeBackAsTheyWent) {
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                             PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    SCOPED_TRACE(int(format));
    Bitmap sent = test::MakePattern(7, 3);  // rows with padding in every format
    sent.SetPixelFormat(format);
    // Palette formats are sent with the flag set and the others with it clear; the colour must
    // arrive in both cases.
    sent.transparent = HasPalette(format);
    sent.transparentColor = 0x123456;
    std::string bytes = "ahead";
    AppendBitmap(bytes, sent);
    bytes += "behind";
    size_t at = 5;
    const Bitmap got = ReadBitmapAt(bytes, at);
    EXPECT_EQ(bytes.substr(at), "behind");
    EXPECT_EQ(got.format(), format);
    EXPECT_EQ(got.palette, sent.palette);
    EXPECT_EQ(got.transparent, sent.transparent);
    EXPECT_EQ(got.transparentColor, sent.transparentColor);
    EXPECT_TRUE(test::SamePixels(got, sent));
  }
  // An empty bitmap is also a message, and reads back as empty rather than being refused.
  std::string bytes;
  AppendBitmap(bytes, Bitmap());
  size_t at = 0;
  EXPECT_TRUE(ReadBitmapAt(bytes, at).empty());
}

TEST(PictureWireTest, KitPicturesKeepAlphaPaletteAndWhereTheyCameFrom) {
  KitImage sent = KitImage::FromBitmap(test::MakePattern(5, 4));
  sent.AddAlpha(200);
  // The last pixel of the 5 × 4 picture, so its alpha is byte 19 of the 20 compared below. A copy
  // that loses the last row or column shows up there.
  sent.AlphaRow(3)[4] = 7;
  sent.webpLossless = true;
  sent.SetLoaded(kKitPng, "");
  Bitmap palette = test::MakePattern(3, 2);
  palette.SetPixelFormat(PixelFormat::pf8bit);
  KitImage indexed = KitImage::FromBitmap(palette);
  indexed.transparent = true;
  indexed.transparentColor = indexed.palette()[1];
  // This one has no pixels, just an error text, which must travel as well.
  KitImage failed;
  failed.SetLoaded(kKitNone, "not a picture");
  for (const KitImage* picture : {&sent, &indexed, &failed}) {
    std::string bytes;
    AppendKitImage(bytes, *picture);
    size_t at = 0;
    const KitImage got = ReadKitImageAt(bytes, at);
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(got.valid(), picture->valid());
    EXPECT_TRUE(test::SamePixels(got.pixels(), picture->pixels()));
    EXPECT_EQ(got.palette(), picture->palette());
    ASSERT_EQ(got.hasAlpha(), picture->hasAlpha());
    // One comparison from row 0 covers 5 × 4 alpha bytes, which relies on the alpha rows lying one
    // after another without padding.
    if (got.hasAlpha()) { EXPECT_EQ(0, std::memcmp(got.AlphaRow(0), picture->AlphaRow(0), 20)); }
    EXPECT_EQ(got.transparent, picture->transparent);
    EXPECT_EQ(got.transparentColor, picture->transparentColor);
    EXPECT_EQ(got.webpLossless, picture->webpLossless);
    EXPECT_EQ(got.sourceType(), picture->sourceType());
    EXPECT_EQ(got.loadError(), picture->loadError());
  }
}

// Each case spoils a good message in one way.
TEST(PictureWireTest, BytesThatHoldNoPictureAreRefused) {
  std::string good;
  AppendBitmap(good, test::MakePattern(4, 4));
  // Works on its own copy, so `good` stays intact for the next case. The value goes in with its
  // lowest byte first.
  auto set32 = [](std::string bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in the header", good.substr(0, 10)},
      {"cut in the rows", good.substr(0, good.size() - 1)},
      {"unknown format", set32(good, 0, 12)},
      {"huge width", set32(good, 4, 0xFFFFFFFF)},
      {"size not matching the rows", set32(good, 8, 5)},
      {"palette too long", set32(good, 20, 257)},
      {"palette longer than the bytes", set32(good, 20, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t at = 0;
    EXPECT_THROW(ReadBitmapAt(c.bytes, at), ImageReadError);
  }
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  // A message for an empty picture gets its size patched to 100000 × 100000. At four bytes a pixel
  // that claims 40 GB, with no pixel bytes behind it, and the pixel count alone no longer fits in
  // 32 bits.
  std::string huge;
  AppendRgba(huge, {}, 0, 0);
  huge = set32(huge, 0, 100000);
  huge = set32(huge, 4, 100000);
  size_t at = 0;
  EXPECT_THROW(ReadRgbaAt(huge, at, rgba, width, height), ImageReadError);
}

}  // namespace
}  // namespace tessaly
