// A picture passed between processes as packed pixels comes back pixel for pixel, and bytes that
// do not make the picture they claim to are refused before anything is allocated.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/packed_pixels.h"
#include "support/support.h"

namespace tessaly {
namespace {

TEST(PackedPixels, ComeBackAsTheSamePictureInAnyFormat) {
  const Bitmap pattern = test::MakePattern(5, 3);  // a row of 15 bytes: padding left out
  const std::string bytes = PackedPixels(pattern);
  EXPECT_EQ(bytes.size(), 5u * 3u * 3u);
  EXPECT_TRUE(test::SamePixels(FromPackedPixels(5, 3, bytes), pattern));
  Bitmap palette = pattern;
  palette.SetPixelFormat(PixelFormat::pf8bit);
  Bitmap expected = palette;
  expected.SetPixelFormat(PixelFormat::pf24bit);
  EXPECT_TRUE(test::SamePixels(FromPackedPixels(5, 3, PackedPixels(palette)), expected));
  EXPECT_TRUE(FromPackedPixels(0, 0, "").empty());
}

TEST(PackedPixels, BytesThatAreNotTheClaimedPictureAreRefused) {
  const std::string nine(9, '\x7f');
  struct Case {
    int64_t width, height;
    std::string bytes;
  } const cases[] = {
      {3, 1, nine.substr(0, 8)},  // one byte short
      {3, 1, nine + "x"},         // one byte over
      {-3, -1, nine},             // no size
      {0, 1, nine},               // an empty picture with pixels
      {int64_t(1) << 40, 1, nine},  // beyond the decoders' limit: refused before any allocation
      {1 << 20, 1 << 20, nine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_THROW(FromPackedPixels(c.width, c.height, c.bytes), ImageReadError);
  }
}

}  // namespace
}  // namespace tessaly
