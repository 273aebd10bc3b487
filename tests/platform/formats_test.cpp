// WebP, TIFF, GIF, HEIC and AVIF: round trips through our codecs in every pixel format, fixtures
// written by Pillow read as Pillow reads them, our files opened by Pillow and by each format's
// reference tool, and the kit's content check.
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include "support/colour_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "platform/decoded_picture.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/gif_codec.h"
#include "platform/heif_codec.h"
#include "platform/kit_image.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"
#include "support/frame_fixtures.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// The command's output is thrown away and only its exit status counts, so true means that it ran
// and ended with 0. The redirection is added at the end: in a pipeline it applies to the last
// command, whose status is also the one returned.
bool Have(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
// Asks the same interpreter path that the fixture script is run with below, so another python3 on
// the PATH cannot give a different answer.
bool HavePillow() { return Have("/usr/bin/python3 -c 'import PIL.Image'"); }

std::string Fixtures() { return std::string(TESSALY_SOURCE_DIR) + "/tests/support/pillow_fixtures.py"; }

// A picture decoded by Pillow (pillow_fixtures.py's dump form).
struct Dump {
  // Both stay 0 when a dump is too short to hold its header, so the size checks in the tests fail
  // before a pixel is looked up.
  int width = 0, height = 0;
  Bytes rgba;
  // Rows follow each other without padding, four bytes a pixel. In a picture 3 wide, pixel (2, 1)
  // starts at byte (1 * 3 + 2) * 4 = 20. The position is not checked, so x and y must lie inside
  // the picture.
  const uint8_t* at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

// A dump is two 32-bit words, width and height with the low byte first, followed by the RGBA
// bytes. A file shorter than 8 bytes gives an empty Dump, while a missing one makes ReadWholeFile
// throw FileError.
Dump ReadDump(const std::string& path) {
  const Bytes data = ReadWholeFile(path);
  Dump d;
  if (data.size() < 8) return d;
  auto word = [&](size_t at) {
    // The bytes 64, 1, 0, 0 give 64 + 256 = 320. The top byte is widened to unsigned before its
    // shift, because a value of 128 or more would otherwise be shifted into the sign bit of an
    // int.
    return int(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24);
  };
  d.width = word(0);
  d.height = word(4);
  d.rgba.assign(data.begin() + 8, data.end());
  return d;
}

// Every call in a folder writes to the same output name. The old dump is removed first, so when
// the script fails ReadDump throws for a missing file and cannot return the picture of an earlier
// call. The check is an EXPECT because gtest's ASSERT macros only work in functions returning
// void.
Dump PillowDecode(const std::string& path, const test::TempDir& dir) {
  const std::string out = dir.file("pillow.rgba");
  std::filesystem::remove(out);
  const std::string command = "/usr/bin/python3 " + Fixtures() + " dump '" + path + "' '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadDump(out);
}

// Converts a copy, so the source keeps its format. One-bit pictures get two colours that are
// neither black nor white: a codec that lost the palette and fell back to black and white would
// then fail the palette and pixel comparisons.
Bitmap InFormat(const Bitmap& source, PixelFormat format) {
  Bitmap b = source;
  if (format == PixelFormat::pf1bit) b.palette = {RGB(10, 20, 30), RGB(240, 230, 220)};
  b.SetPixelFormat(format);
  return b;
}

// ---- round trips ----

struct RoundTrip {
  const char* ext;
  PixelFormat in;
  PixelFormat out;  // the format read back; pf8bit for GIF: a palette format as small as the colours allow
  bool sameColours;  // false: the colours of `in` mapped onto a palette
};

TEST(FormatRoundTripTest, EveryPixelFormatComesBackInTheFormatOfTheTable) {
  using P = PixelFormat;
  // TIFF keeps the three palette formats and reads the deeper ones back as 24 bit, and WebP gives
  // 24 bit for every source. For GIF rows with a deeper source the test asks only for some palette
  // format, not for the exact one in the third column.
  const RoundTrip cases[] = {
      {".tif", P::pf1bit, P::pf1bit, true},   {".tif", P::pf4bit, P::pf4bit, true},
      {".tif", P::pf8bit, P::pf8bit, true},   {".tiff", P::pf15bit, P::pf24bit, true},
      {".tif", P::pf24bit, P::pf24bit, true}, {".tif", P::pf32bit, P::pf24bit, true},
      {".gif", P::pf1bit, P::pf1bit, true},   {".gif", P::pf4bit, P::pf4bit, true},
      {".gif", P::pf8bit, P::pf8bit, true},   {".gif", P::pf15bit, P::pf8bit, true},
      {".gif", P::pf24bit, P::pf8bit, true},  {".gif", P::pf32bit, P::pf8bit, true},
      {".webp", P::pf1bit, P::pf24bit, true}, {".webp", P::pf4bit, P::pf24bit, true},
      {".webp", P::pf8bit, P::pf24bit, true}, {".webp", P::pf15bit, P::pf24bit, true},
      {".webp", P::pf24bit, P::pf24bit, true}, {".webp", P::pf32bit, P::pf24bit, true},
  };
  test::TempDir dir;
  // Neither width is a multiple of 8, so one-bit rows end inside a byte: 35 pixels fill four bytes
  // and use three bits of a fifth. The sizes also fall on both sides of the 256 colours a GIF
  // palette can hold, with 6 and 315 pixels.
  for (const Bitmap& base : {test::MakePattern(3, 2), test::MakePattern(35, 9)}) {
    for (const RoundTrip& c : cases) {
      SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(int(c.in)) + " bit, " +
                   std::to_string(base.width()) + " wide");
      const Bitmap source = InFormat(base, c.in);
      const std::string path = dir.file(std::string("p") + c.ext);
      WriteOptions options;
      options.lossless = true;  // WebP: exact
      SaveBitmapByExt(source, c.ext, path, options);
      Bitmap back;
      LoadBitmapByExt(path, back, OutputOptions{});
      // A deeper picture's few colours make a GIF palette of their own, as small as they allow.
      if (std::string(c.ext) == ".gif" && !HasPalette(c.in)) {
        EXPECT_TRUE(HasPalette(back.format()));
      } else {
        EXPECT_EQ(back.format(), c.out);
      }
      // Compared only where both sides have a palette. A WebP made from a palette picture comes
      // back as 24 bit, so its colours are checked through the pixels alone.
      if (HasPalette(c.in) && HasPalette(c.out)) {
        EXPECT_EQ(back.palette, source.palette);
      }
      // The pixel count stands in for the number of colours. The 3 × 2 picture has at most 6
      // colours and goes on to the exact comparison below, while 35 × 9 = 315 pixels take this
      // branch.
      if (std::string(c.ext) == ".gif" && !HasPalette(c.in) && base.width() * base.height() > 256) {
        // More colours than a palette holds: an adaptive palette comes near every one.
        for (int y = 0; y < base.height(); ++y)
          for (int x = 0; x < base.width(); ++x) {
            const Color a = PixelColor(back, x, y), b = PixelColor(source, x, y);
            // Takes the largest of the three channel differences for each pixel, not an average
            // over the picture, so a single badly matched pixel fails the test.
            EXPECT_LE(std::max({std::abs(RedOf(a) - RedOf(b)), std::abs(GreenOf(a) - GreenOf(b)),
                                std::abs(BlueOf(a) - BlueOf(b))}),
                      40)
                << x << "," << y;
          }
        // Leaves out the exact comparison below, which a picture reduced to a palette need not
        // pass.
        continue;
      }
      EXPECT_TRUE(test::SamePixels(back, c.sameColours ? source : InFormat(source, P::pf8bit)));
    }
  }
}

TEST(FormatRoundTripTest, GifKeepsTheTransparentColourOfPaletteAndColourPictures) {
  test::TempDir dir;
  Bitmap palette = InFormat(test::MakePattern(3, 2), PixelFormat::pf8bit);
  palette.transparent = true;
  // The transparent colour is taken from a pixel of the picture after its conversion to 8 bit, so
  // it is a colour that really occurs in what is saved.
  palette.transparentColor = PixelColor(palette, 1, 0);
  SaveBitmapByExt(palette, ".gif", dir.file("p.gif"));
  Bitmap back;
  LoadBitmapByExt(dir.file("p.gif"), back, OutputOptions{});
  EXPECT_TRUE(back.transparent);
  EXPECT_EQ(back.transparentColor, palette.transparentColor);
  EXPECT_TRUE(test::SamePixels(back, palette));

  // A colour picture's transparent pixels get an index of their own: no other pixel turns clear.
  Bitmap colour = test::MakePattern(3, 2);
  colour.transparent = true;
  colour.transparentColor = PixelColor(colour, 2, 1);
  SaveBitmapByExt(colour, ".gif", dir.file("c.gif"));
  // Read through the kit because IsTransparentPixel answers for each pixel, where the Bitmap has
  // one transparent colour for the whole picture. The loop below checks both directions: (2, 1)
  // must be clear and the other five pixels must not be.
  KitImage kit;
  ASSERT_TRUE(kit.Load(dir.file("c.gif"), kKitGif));
  ASSERT_TRUE(kit.transparent);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(kit.IsTransparentPixel(x, y), x == 2 && y == 1) << x << "," << y;
}

// R, G, B, A pixels of a 3 × 2 picture, every alpha level of interest.
Bytes RgbaPixels() {
  // The alphas are 255, 0, 128 in the first row and 200, 64, 255 in the second. 64 and 128 fall on
  // either side of the GIF limit tested below, and the clear pixel has a colour of its own beneath
  // it.
  return {255, 0, 0, 255, 0, 200, 30, 0,  20, 40, 250, 128,
          250, 250, 0, 200, 0, 0, 0, 64,  128, 64, 32, 255};
}

// Expects width * height * 4 bytes in `rgba`. The colours go into a 24-bit picture and the alpha
// into a separate plane, which AddAlpha has to make before AlphaRow is written.
KitImage KitFromRgba(const Bytes& rgba, int width, int height) {
  KitImage kit = KitImage::Create(width, height, 24);
  kit.AddAlpha();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      uint8_t* row = kit.Row(y) + 3 * x;
      // The kit's rows hold blue, green, red, so the first and third bytes change places: the red
      // pixel 255, 0, 0 is stored as 0, 0, 255.
      row[0] = p[2], row[1] = p[1], row[2] = p[0];
      kit.AlphaRow(y)[x] = p[3];
    }
  return kit;
}

TEST(FormatRoundTripTest, TheKitKeepsAlphaThroughLosslessWebpAndTiffAndClearPixelsThroughGif) {
  test::TempDir dir;
  KitImage source = KitFromRgba(RgbaPixels(), 3, 2);
  source.webpLossless = true;
  for (int code : {int(kKitWebp), int(kKitTiff)}) {
    SCOPED_TRACE(code);
    // The name has no extension and Load is given no type, so only the file's content can tell it
    // which decoder to use.
    const std::string path = dir.file("a" + std::to_string(code));
    ASSERT_TRUE(source.Save(path, code));
    KitImage back;
    ASSERT_TRUE(back.Load(path, kKitNone));  // found by its content
    EXPECT_EQ(back.sourceType(), code);
    ASSERT_TRUE(back.hasAlpha());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(back.PixelAlpha(x, y), source.PixelAlpha(x, y)) << x << "," << y;
        // The colour beneath a fully clear pixel cannot be seen and a codec may change it, so at
        // (1, 0), with alpha 0, only the alpha has to match.
        if (source.PixelAlpha(x, y) != 0) {
          EXPECT_EQ(back.PixelColor(x, y), source.PixelColor(x, y));
        }
      }
  }
  ASSERT_TRUE(source.Save(dir.file("a.gif"), kKitGif));
  KitImage gif;
  ASSERT_TRUE(gif.Load(dir.file("a.gif"), kKitNone));
  EXPECT_EQ(gif.sourceType(), kKitGif);
  EXPECT_LE(gif.bitsPerPixel(), 8);  // a palette of the picture's own colours
  // A GIF pixel is either clear or solid, so the alpha is cut at 128. The pixels with alpha 0 and
  // 64 become clear, and the one with exactly 128 stays solid.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(gif.IsTransparentPixel(x, y), source.PixelAlpha(x, y) < 128) << x << "," << y;
}

TEST(FormatRoundTripTest, LossyWebpFollowsTheQualityAndLosslessFollowsTheSource) {
  test::TempDir dir;
  const Bitmap photo = test::MakePhoto(64, 48);
  const Bytes low = EncodeWebp(photo, {30, false});
  const Bytes high = EncodeWebp(photo, {95, false});
  EXPECT_LT(low.size(), high.size());
  EXPECT_FALSE(IsLosslessWebp(high.data(), high.size()));
  const DecodedPicture decoded = DecodeWebp(high.data(), high.size());
  EXPECT_FALSE(decoded.lossless);
  // Holds the largest difference of any channel of any pixel, so the limit below applies to the
  // worst spot of the picture and not to its mean. The shifts 0, 8 and 16 pick the three colour
  // bytes of a Color.
  int worst = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const Color a = PixelColor(photo, x, y), b = PixelColor(decoded.bitmap, x, y);
      for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    }
  EXPECT_LE(worst, 24);

  // Which sources give lossless WebP output.
  WriteFileAtomic(dir.file("lossy.webp"), high);
  WriteFileAtomic(dir.file("exact.webp"), EncodeWebp(photo, {90, true}));
  // Animations: their first frame tells.
  WriteFileAtomic(dir.file("anim-exact.webp"), test::TwoFrameWebp(6, 4));
  {
    const std::unique_ptr<FrameWriter> lossy = WriteWebpFrames(FrameTiming{}, WebpWriteOptions{80, false});
    for (const uint8_t red : {200, 20}) {
      // A new Frame for each pass starts with empty pixels. The loop below appends 6 * 4 = 24
      // pixels of four bytes, and with a shared Frame the second pass would add its 96 bytes to
      // those of the first.
      Frame frame;
      frame.width = 6, frame.height = 4, frame.delayMs = 100;
      for (int i = 0; i < 24; ++i) frame.rgba.insert(frame.rgba.end(), {red, 90, 60, 255});
      lossy->Add(frame);
    }
    WriteFileAtomic(dir.file("anim-lossy.webp"), lossy->Finish());
  }
  // The four WebP files were written above, since a WebP can be either kind and its content has to
  // be read. The other names are never created, so their answer must come from the extension, in
  // capitals too, as "a.BMP" shows.
  const struct {
    const char* name;
    bool lossless;
  } sources[] = {{"lossy.webp", false}, {"exact.webp", true}, {"a.png", true},   {"a.BMP", true},
                 {"a.gif", true},       {"a.tif", true},      {"a.jpg", false},  {"a.heic", false},
                 {"a.avif", false},     {"anim-exact.webp", true}, {"anim-lossy.webp", false}};
  for (const auto& s : sources) EXPECT_EQ(WriteOptionsFor(dir.file(s.name)).lossless, s.lossless) << s.name;
  // One kit does both loads, the lossless file first, so the second load must also set
  // webpLossless back to false.
  KitImage kit;
  ASSERT_TRUE(kit.Load(dir.file("exact.webp"), kKitWebp));
  EXPECT_TRUE(kit.webpLossless);
  ASSERT_TRUE(kit.Load(dir.file("lossy.webp"), kKitWebp));
  EXPECT_FALSE(kit.webpLossless);
}

// ---- TIFF pages Pillow does not write ----

TEST(TiffReadTest, SixteenBitSamplesKeepTheirHighByteAndCmykInksBecomeColour) {
  test::TempDir dir;
  if (!HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  // The script's "make" mode writes the fixtures into the folder, each with a ".rgba" dump beside
  // it that holds the pixels Pillow sees.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + Fixtures() + " make " + dir.path()).c_str()), 0);
  for (const char* name : {"tiff-grey16.tif", "tiff-cmyk.tif"}) {
    SCOPED_TRACE(name);
    const Dump expected = ReadDump(dir.file(std::string(name) + ".rgba"));
    Bitmap ours;
    LoadBitmapByExt(dir.file(name), ours, OutputOptions{});
    // Asserted before the loops, which take their range from Pillow's size and would otherwise ask
    // for pixels outside our picture.
    ASSERT_EQ(ours.width(), expected.width);
    for (int y = 0; y < expected.height; ++y)
      for (int x = 0; x < expected.width; ++x) {
        const uint8_t* p = expected.at(x, y);
        EXPECT_EQ(PixelColor(ours, x, y), RGB(p[0], p[1], p[2])) << x << "," << y;
      }
  }
}

// ---- Pillow's fixtures read by us ----

TEST(PillowFixtureTest, EveryFixtureReadsAsPillowDecodesIt) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  test::TempDir dir;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + Fixtures() + " make " + dir.path()).c_str()), 0);
  // Layouts Pillow does not write, made from its files by libtiff's own copier.
  std::vector<std::string> names = {
      "webp-lossless.webp", "webp-lossy.webp", "webp-alpha.webp", "webp-lossy-alpha.webp",
      "tiff-rgb.tif",       "tiff-rgb-plain.tif", "tiff-rgba.tif", "tiff-grey.tif",
      "tiff-bilevel.tif",   "tiff-palette.tif", "tiff-cmyk.tif",  "tiff-lzw.tif",
      "tiff-pages.tif",     "gif-palette.gif",  "gif-four.gif",   "gif-transparent.gif"};
  // tiffcp is optional. Its files join `names` only after they have been made, so without the tool
  // the test covers fewer layouts but does not fail.
  if (Have("command -v tiffcp")) {
    const struct {
      const char *name, *options, *from;
    } made[] = {{"tiff-planar.tif", "-p separate", "tiff-rgba.tif"},
                {"tiff-rgb-planar.tif", "-p separate", "tiff-rgb.tif"},
                {"tiff-tiled.tif", "-t -w 16 -l 16", "tiff-rgba.tif"},
                {"tiff-packbits.tif", "-c packbits", "tiff-rgba.tif"}};
    for (const auto& m : made) {
      const std::string path = dir.file(m.name);
      ASSERT_TRUE(Have(std::string("tiffcp ") + m.options + " " + dir.file(m.from) + " " + path));
      // Changing the layout or the compression leaves the pixels alone, so the dump of the file
      // copied from serves as the expected picture of the new one.
      std::filesystem::copy_file(dir.file(std::string(m.from) + ".rgba"), path + ".rgba");
      names.push_back(m.name);
    }
  }
  struct Expect {
    const char* name;
    PixelFormat format;
    bool alpha;
  };
  // Not every fixture has a row: "tiff-lzw.tif", for example, is compared by its pixels only. A
  // row whose file was not made is simply never matched.
  const Expect formats[] = {
      {"webp-lossless.webp", PixelFormat::pf24bit, false}, {"webp-alpha.webp", PixelFormat::pf24bit, true},
      {"tiff-rgb.tif", PixelFormat::pf24bit, false},       {"tiff-rgba.tif", PixelFormat::pf24bit, true},
      {"tiff-grey.tif", PixelFormat::pf24bit, false},      {"tiff-bilevel.tif", PixelFormat::pf1bit, false},
      {"tiff-palette.tif", PixelFormat::pf8bit, false},    {"tiff-cmyk.tif", PixelFormat::pf24bit, false},
      {"gif-palette.gif", PixelFormat::pf4bit, false},     {"gif-four.gif", PixelFormat::pf4bit, false},
      {"gif-transparent.gif", PixelFormat::pf4bit, false}, {"tiff-planar.tif", PixelFormat::pf24bit, true},
      {"tiff-tiled.tif", PixelFormat::pf24bit, true},      {"tiff-rgb-planar.tif", PixelFormat::pf24bit, false},
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Dump expected = ReadDump(dir.file(name + ".rgba"));
    ASSERT_EQ(expected.width, 3);
    ASSERT_EQ(expected.height, 2);
    // Each fixture is loaded twice because the two readers differ: the kit keeps the alpha
    // channel, while the Bitmap has the picture already laid over white.
    KitImage kit;
    ASSERT_TRUE(kit.Load(dir.file(name), KitTypeByExt(LowerExt(name))));
    Bitmap bitmap;
    LoadBitmapByExt(dir.file(name), bitmap, OutputOptions{});
    ASSERT_EQ(bitmap.width(), 3);
    ASSERT_EQ(bitmap.height(), 2);
    for (const Expect& e : formats) {
      if (name != e.name) continue;
      EXPECT_EQ(bitmap.format(), e.format);
      EXPECT_EQ(kit.hasAlpha(), e.alpha);
    }
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint8_t* p = expected.at(x, y);
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // Three cases: a real alpha channel, a clear pixel without such a channel, which is a
        // GIF's transparent index, and a solid pixel, where both readers must give Pillow's colour
        // exactly.
        if (kit.hasAlpha()) {
          EXPECT_EQ(kit.PixelAlpha(x, y), p[3]);
          if (p[3] != 0) {
            EXPECT_EQ(kit.PixelColor(x, y), RGB(p[0], p[1], p[2]));
          }
          // The bitmap shows the picture over white.
          const unsigned a = p[3];
          // Mixes the channel with white by its alpha; the 127 rounds to the nearest value. With c
          // = 200 and a = 128 this is (25600 + 32385 + 127) / 255 = 227. Alpha 0 gives 255 and
          // alpha 255 gives c unchanged.
          auto over = [&](unsigned c) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
          EXPECT_EQ(PixelColor(bitmap, x, y), RGB(over(p[0]), over(p[1]), over(p[2])));
        } else if (p[3] == 0) {
          EXPECT_TRUE(kit.IsTransparentPixel(x, y));  // a GIF's transparent index
          EXPECT_TRUE(bitmap.transparent);
        } else {
          EXPECT_EQ(PixelColor(bitmap, x, y), RGB(p[0], p[1], p[2]));
          EXPECT_EQ(kit.PixelColor(x, y), RGB(p[0], p[1], p[2]));
        }
      }
  }
}

// ---- our files opened by Pillow and the reference tools ----

TEST(ReferenceToolTest, OurFilesOpenInPillowAndInEachFormatsTool) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  test::TempDir dir;
  const Bitmap pattern = test::MakePattern(3, 2);
  struct Written {
    const char* name;
    Bitmap picture;
    const char* tool;  // run on the file; must succeed
  };
  Bitmap palette = InFormat(pattern, PixelFormat::pf4bit);
  const Written files[] = {
      {"p.webp", pattern, "dwebp -quiet -o /dev/null"},
      {"p.tif", pattern, "tiffinfo -D"},
      {"p4.tif", palette, "tiffinfo -D"},
      {"p1.tif", InFormat(pattern, PixelFormat::pf1bit), "tiffinfo -D"},
      {"p.gif", palette, "giftext"},
      {"p8.gif", pattern, "giftext"},
  };
  for (const Written& w : files) {
    SCOPED_TRACE(w.name);
    const std::string path = dir.file(w.name);
    WriteOptions exact;
    // Without this the WebP file could be lossy, and the exact comparison with Pillow's pixels
    // would not hold.
    exact.lossless = true;
    SaveBitmapByExt(w.picture, LowerExt(w.name), path, exact);
    const Dump pillow = PillowDecode(path, dir);
    const Bitmap& expected = w.picture;  // a GIF of few colours keeps them exactly
    ASSERT_EQ(pillow.width, 3);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint8_t* p = pillow.at(x, y);
        EXPECT_EQ(RGB(p[0], p[1], p[2]), PixelColor(expected, x, y)) << x << "," << y;
      }
    // The program's name is the text before the first space. "giftext" has none: find returns
    // npos, and substr then takes the whole string.
    const std::string program = std::string(w.tool).substr(0, std::string(w.tool).find(' '));
    if (!Have("command -v " + program)) continue;  // the tool's package is missing here
    EXPECT_TRUE(Have(std::string(w.tool) + " " + path)) << w.tool;
  }
  // Alpha survives into Pillow too.
  KitImage alpha = KitFromRgba(RgbaPixels(), 3, 2);
  alpha.webpLossless = true;
  for (const char* name : {"a.webp", "a.tif"}) {
    ASSERT_TRUE(alpha.Save(dir.file(name), KitTypeByExt(LowerExt(name))));
    const Dump pillow = PillowDecode(dir.file(name), dir);
    const Bytes source = RgbaPixels();
    // Starts at 3 and moves on by 4, so only the alpha bytes are compared: 3, 7 and so on up to 23
    // for the six pixels.
    for (size_t i = 3; i < source.size(); i += 4) EXPECT_EQ(pillow.rgba[i], source[i]) << name;
  }
}

// ---- HEIC and AVIF ----

// A WebP's metadata chunks are read alone from the file: a block within the limit is kept, one
// larger than 16 MiB is named and left out, and one that claims more than the file holds makes
// nothing at all.
TEST(WebpMetadataTest, ChunksPastTheLimitOrTheFileAreLeftOut) {
  test::TempDir dir;
  const std::vector<uint8_t> picture = EncodeWebp(test::MakePattern(8, 6), {});
  // Appends one chunk to a copy of the picture: the four-letter name, the claimed length with its
  // low byte first, then `actual` bytes of 'x'. The two lengths are separate so that a chunk can
  // claim more than it holds. The size in the RIFF header stays as it was, so the reader has to
  // find chunks beyond it. Odd lengths would need a padding byte, which is not added here.
  const auto withChunk = [&](const char* fourcc, uint32_t claimed, size_t actual) {
    std::vector<uint8_t> file = picture;
    file.insert(file.end(), fourcc, fourcc + 4);
    for (int shift = 0; shift < 32; shift += 8) file.push_back(uint8_t(claimed >> shift));
    file.resize(file.size() + actual, 'x');
    return file;
  };
  std::vector<uint8_t> xmp = withChunk("XMP ", 20, 20);
  WriteFileAtomic(dir.file("xmp.webp"), xmp);
  ContainerMetadata read = ReadWebpFileMetadata(dir.file("xmp.webp"));
  EXPECT_EQ(read.xmp, std::string(20, 'x'));
  EXPECT_TRUE(read.leftOut.empty());

  // 16777218, two bytes past the limit: the smallest even length above it, so the chunk needs no
  // padding.
  const uint32_t large = (16u << 20) + 2;
  WriteFileAtomic(dir.file("icc.webp"), withChunk("ICCP", large, large));
  read = ReadWebpFileMetadata(dir.file("icc.webp"));
  EXPECT_TRUE(read.icc.empty());
  // Asserted because the next lines use element 0, which an empty list does not have.
  ASSERT_EQ(read.leftOut.size(), 1u);
  EXPECT_EQ(read.leftOut[0].what, "the colour profile");
  EXPECT_EQ(read.leftOut[0].bytes, large);

  // Claims 2147483632 bytes where 10 follow. Such a chunk is not reported in leftOut either,
  // unlike the profile above, which was really there but too large.
  WriteFileAtomic(dir.file("claims.webp"), withChunk("EXIF", 0x7FFFFFF0u, 10));
  read = ReadWebpFileMetadata(dir.file("claims.webp"));
  EXPECT_TRUE(read.exif.empty());
  EXPECT_TRUE(read.leftOut.empty());
}

// A HEIF's metadata items are checked against the limit before they are read: an XMP packet
// within it is kept, one larger than 16 MiB is named and left out, and the picture still reads.
TEST(HeifMetadataTest, ABlockPastTheLimitIsLeftOutAndTheRestKept) {
  const Bitmap photo = test::MakePhoto(32, 16);
  test::HeifExtras small, large;
  small.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  large.xmp = std::string((16u << 20) + 2, ' ');
  const Bytes kept = test::EncodeHeif(photo, heif_compression_HEVC, false, small);
  // An empty result means that no picture could be encoded, so there is nothing to read. The test
  // is skipped here, before the large packet is built into a second file.
  if (kept.empty()) GTEST_SKIP() << "no HEVC encoder";
  ContainerMetadata read = ReadHeifMetadata(kept.data(), kept.size());
  EXPECT_EQ(read.xmp, small.xmp);
  EXPECT_TRUE(read.leftOut.empty());

  const Bytes past = test::EncodeHeif(photo, heif_compression_HEVC, false, large);
  read = ReadHeifMetadata(past.data(), past.size());
  EXPECT_TRUE(read.xmp.empty());
  ASSERT_EQ(read.leftOut.size(), 1u);
  EXPECT_EQ(read.leftOut[0].what, "a metadata block (mime)");
  EXPECT_EQ(read.leftOut[0].bytes, large.xmp.size());
  // Leaving the packet out must not cost the picture: the same bytes still decode to the full
  // width.
  const DecodedPicture decoded = DecodeHeif(past.data(), past.size(), false);
  EXPECT_EQ(decoded.bitmap.width(), 32);
}

TEST(HeifReadTest, HeicAndAvifDecodeNearTheirSourceAndAreWrittenAsJpeg) {
  test::TempDir dir;
  const Bitmap photo = test::MakePhoto(64, 48);
  const struct {
    const char* name;
    heif_compression_format format;
    bool alpha;
  } cases[] = {{"p.heic", heif_compression_HEVC, false},
               {"p.avif", heif_compression_AV1, false},
               {"a.avif", heif_compression_AV1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = test::EncodeHeif(photo, c.format, c.alpha);
    if (data.empty()) {
      // Records a failure but goes on, so one missing encoder does not keep the other formats from
      // being tested.
      ADD_FAILURE() << "libheif has no encoder for this format here";
      continue;
    }
    EXPECT_TRUE(IsHeifData(data.data(), data.size()));
    EXPECT_EQ(DetectKitType(data.data(), data.size()), kKitHeif);
    const std::string path = dir.file(c.name);
    WriteFileAtomic(path, data);
    Bitmap ours;
    LoadBitmapByExt(path, ours, OutputOptions{});
    ASSERT_EQ(ours.width(), 64);
    ASSERT_EQ(ours.height(), 48);
    EXPECT_EQ(ours.format(), PixelFormat::pf24bit);
    // Sums the differences over columns 32 to 63 only. In the case with alpha, pixel (0, 0) on the
    // left is clear and shows white, so it cannot be near the source. That leaves 48 * 32 * 3 =
    // 4608 samples, and the integer division passes while the sum is below 27648.
    long long error = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 32; x < 64; ++x) {
        const Color a = PixelColor(photo, x, y), b = PixelColor(ours, x, y);
        for (int s = 0; s < 24; s += 8) error += std::abs(int((a >> s) & 255) - int((b >> s) & 255));
      }
    EXPECT_LT(error / (48 * 32 * 3), 6) << "mean difference per sample";
    KitImage kit;
    ASSERT_TRUE(kit.Load(path, kKitNone));
    EXPECT_EQ(kit.hasAlpha(), c.alpha);
    if (c.alpha) {
      EXPECT_EQ(kit.PixelAlpha(0, 0), 0);
      EXPECT_EQ(PixelColor(ours, 0, 0), clWhite);  // clear pixels show white
    }
    // Never written in its own format: JPEG under the name with ".jpg".
    const std::string out = OutputPath(dir.path(), path, OutputOptions{});
    // The expected name is the first letter of the source's name with the new extension: "p.heic"
    // becomes "p.jpg" and "a.avif" becomes "a.jpg".
    EXPECT_EQ(ExtractFileName(out), std::string(c.name).substr(0, 1) + ".jpg");
    SaveBitmapByExt(ours, LowerExt(path), out);
    EXPECT_EQ(test::FirstBytes(out, 3), test::kJpegMagic);
    // The kit still holds the picture loaded above. Asking it for the HEIF type succeeds but
    // writes JPEG, as the first bytes show.
    ASSERT_TRUE(kit.Save(dir.file("k.jpg"), kKitHeif));
    EXPECT_EQ(test::FirstBytes(dir.file("k.jpg"), 3), test::kJpegMagic);
    // The format's own tool, where it is installed, decodes the same pixels.
    if (!c.alpha && Have("command -v heif-convert") && HavePillow()) {
      const std::string png = dir.file("tool.png");
      ASSERT_TRUE(Have("heif-convert " + path + " " + png));
      Bitmap tool;
      LoadBitmapByExt(png, tool, OutputOptions{});
      // PNG stores the tool's result without loss, so the two decoders can be compared pixel for
      // pixel with no tolerance.
      EXPECT_TRUE(test::SamePixels(tool, ours));
    }
  }
}

// libheif is opened at the first HEIF file only: a start and a JPEG run never load it, and a
// system without it reads every other format and names the missing library for a HEIF file.
TEST(HeifReadTest, LibheifIsOpenedAtTheFirstHeifFileAndItsAbsenceIsNamed) {
  const std::string runner = std::string(TESSALY_BINARY_DIR) + "/tessaly-batch";
  // With LD_DEBUG=files the dynamic loader of glibc reports each library it opens on the error
  // stream, hence the 2>&1 before the pipe. grep succeeds only when libheif is among them, which
  // makes Have return true and the check fail.
  EXPECT_FALSE(Have("LD_DEBUG=files " + runner + " --version 2>&1 | grep -q 'file=libheif'"))
      << "the runner loads libheif at its start";

  test::TempDir dir;
  const std::string heic = dir.file("p.heic");
  // Both pictures are made and the HEIC bytes are read before the library is switched, so the
  // steps below test reading alone.
  WriteFileAtomic(heic, test::EncodeHeif(test::MakePhoto(8, 6), heif_compression_HEVC, false));
  const std::string jpeg = dir.file("p.jpg");
  SaveBitmapByExt(test::MakePhoto(8, 6), ".jpg", jpeg);
  const Bytes data = ReadWholeFile(heic);
  ClaimedSize claimed;

  // The name set here holds for every HEIF call that follows, until the second UseHeifLibrary
  // below puts the usual one back.
  UseHeifLibrary("libtessaly-test-no-such-heif.so.1");
  EXPECT_FALSE(HeifInstalled());
  EXPECT_FALSE(HeifClaimedSize(data.data(), data.size(), claimed));
  Bitmap picture;
  try {
    LoadBitmapByExt(heic, picture, OutputOptions{});
    // Not FAIL, which would return from the test at once and leave the missing library's name set
    // for whatever runs next in this process.
    ADD_FAILURE() << "a HEIC file read without libheif";
  } catch (const ImageReadError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot read the HEIF picture: HEIC and AVIF support (libheif) is not installed");
  }
  KitImage kit;
  // The kit reports the same lack by returning false, where LoadBitmapByExt throws.
  EXPECT_FALSE(kit.Load(heic, kKitNone));
  LoadBitmapByExt(jpeg, picture, OutputOptions{});
  EXPECT_EQ(picture.width(), 8);

  // Reading must work again in the same process, so the earlier failure may not be remembered once
  // the name is set anew.
  UseHeifLibrary("libheif.so.1");
  EXPECT_TRUE(HeifInstalled());
  ASSERT_TRUE(HeifClaimedSize(data.data(), data.size(), claimed));
  EXPECT_EQ(claimed.width, 8u);
  LoadBitmapByExt(heic, picture, OutputOptions{});
  EXPECT_EQ(picture.width(), 8);
}

// ---- content check and damaged files ----

TEST(FormatDetectTest, TheKitRecognisesEachFormatByItsFirstBytesWhateverTheName) {
  test::TempDir dir;
  const Bitmap pattern = test::MakePattern(3, 2);
  const struct {
    Bytes data;
    int type;
  } cases[] = {{EncodeWebp(pattern, {90, true}), kKitWebp},
               {EncodeTiff(pattern), kKitTiff},
               {EncodeGif(InFormat(pattern, PixelFormat::pf8bit)), kKitGif}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(DetectKitType(c.data.data(), c.data.size()), c.type);
    WriteFileAtomic(dir.file("x.png"), c.data);  // a wrong name: the content decides
    KitImage kit;
    // Both the extension and the type passed in say PNG; sourceType must still be that of the
    // content.
    ASSERT_TRUE(kit.Load(dir.file("x.png"), kKitPng));
    EXPECT_EQ(kit.sourceType(), c.type);
    EXPECT_EQ(kit.width(), 3);
  }
  // BigTIFF has 43 where a classic TIFF has 42, so both numbers have to be accepted.
  const uint8_t bigTiff[] = {'M', 'M', 0, 43, 0, 8, 0, 0};
  EXPECT_EQ(DetectKitType(bigTiff, sizeof bigTiff), kKitTiff);
  const uint8_t avif[] = {0, 0, 0, 28, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0};
  EXPECT_EQ(DetectKitType(avif, sizeof avif), kKitHeif);
  // Differs from the AVIF header above only in the four letters after "ftyp". The box alone is
  // therefore not enough: the brand decides, and a video is not taken for a picture.
  const uint8_t mp4[] = {0, 0, 0, 28, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0};
  EXPECT_EQ(DetectKitType(mp4, sizeof mp4), kKitNone);
}

TEST(FormatDetectTest, TruncatedFilesOfEachFormatAreReadErrors) {
  const Bitmap photo = test::MakePhoto(40, 30);
  const Bytes files[] = {EncodeWebp(photo, {90, false}), EncodeWebp(photo, {90, true}), EncodeTiff(photo),
                         EncodeGif(photo)};
  for (const Bytes& whole : files) {
    // Five bytes end inside the header, and half of the file ends later on, so each decoder is
    // stopped at an early point and at a late one.
    for (size_t keep : {size_t(5), whole.size() / 2}) {
      SCOPED_TRACE(std::to_string(whole[0]) + " kept " + std::to_string(keep));
      const Bytes part(whole.begin(), whole.begin() + long(keep));
      const auto decode = [&] {
        // The decoder is chosen from the whole file, because five bytes can be too few to
        // recognise: a WebP has the letters "WEBP" only from byte 8. The default case is GIF, the
        // one kind in `files` without a label.
        switch (DetectKitType(whole.data(), whole.size())) {
          case kKitWebp: return DecodeWebp(part.data(), part.size());
          case kKitTiff: return DecodeTiff(part.data(), part.size());
          default: return DecodeGif(part.data(), part.size());
        }
      };
      EXPECT_THROW(decode(), ImageReadError);
    }
  }
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// A GIF of one frame holding one pixel of colour index 0 (LZW: clear, 0, end), with the logical
// screen and the frame's place and size as given.
std::vector<uint8_t> OnePixelGif(int screenWidth, int screenHeight, int left, int top, int width,
                                 int height) {
  // GIF stores 16-bit numbers with the low byte first: 8000 is 0x1F40 and becomes 0x40, 0x1F. The
  // values passed must lie between 0 and 65535.
  auto word = [](int value) { return std::vector<uint8_t>{uint8_t(value & 0xFF), uint8_t(value >> 8)}; };
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  auto add = [&gif](const std::vector<uint8_t>& bytes) { gif.insert(gif.end(), bytes.begin(), bytes.end()); };
  add(word(screenWidth)), add(word(screenHeight));
  add({0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0});  // a global table of 2 colours
  gif.push_back(0x2C);
  add(word(left)), add(word(top)), add(word(width)), add(word(height));
  // After the code size come five bytes: a block length of 2, the two bytes of LZW codes, the
  // block's end and the file's end. These are the 5 bytes named in the refusal below, so a change
  // to this data changes that text.
  add({0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return gif;
}

// The decoder checks a frame against its logical screen and against what the bytes left can
// hold before it allocates the picture; a frame inside the screen is read as it always was.
TEST(GifFrameCheckTest, AFrameTheDataCannotHoldIsRefusedBeforeThePictureIsMade) {
  struct Case {
    std::vector<uint8_t> gif;
    int width;            // of the picture read; 0 = refused
    const char* refusal;  // what the refusal says
  };
  // The second case puts a frame of one pixel at (2, 1), the last place on a 3 × 2 screen. The
  // picture read is 3 wide, so its size comes from the screen and not from the frame. The third
  // claims 64 million pixels, and the fourth starts at column 9 of a screen 4 wide.
  const std::vector<Case> cases = {
      {OnePixelGif(1, 1, 0, 0, 1, 1), 1, ""},
      {OnePixelGif(3, 2, 2, 1, 1, 1), 3, ""},
      {OnePixelGif(8000, 8000, 0, 0, 8000, 8000), 0,
       "the frame of 8000 × 8000 pixels is more than the 5 bytes left in the file can hold"},
      {OnePixelGif(4, 4, 9, 0, 1, 1), 0, "the frame at (9, 0) lies outside the logical screen of 4 × 4"},
  };
  for (const Case& one : cases) {
    if (one.width > 0) {
      const DecodedPicture picture = DecodeGif(one.gif.data(), one.gif.size());
      EXPECT_EQ(picture.bitmap.width(), one.width);
      continue;
    }
    try {
      DecodeGif(one.gif.data(), one.gif.size());
      ADD_FAILURE() << one.refusal;
    } catch (const ImageReadError& error) {
      // Looks for the text anywhere in the message, so words put before or after the reason do not
      // matter.
      EXPECT_NE(std::string(error.what()).find(one.refusal), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace tessaly
