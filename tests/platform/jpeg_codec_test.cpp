/*
 * Checks the JPEG codec from both sides: pictures made in memory, or raw samples, are encoded,
 * decoded again and compared, and damaged data has to end in the right exception. As JPEG loses
 * detail, round trips are judged by Compare's mean and largest channel difference, or by
 * InteriorMax where block edges would blur the result. Exact equality is asked where one file is
 * decoded in two ways, such as whole against part. The tests share no state: those that need files
 * make their own temporary directory, and the tool test is skipped where djpeg or cjpeg is absent.
 */
#include "platform/jpeg_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <jpeglib.h>

#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/png_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::MakePhoto;
using test::TempDir;

// A 2 × 1 picture with one channel off by 12 has mean 12 / 6 = 2 and max 12, so a small mean can
// hide a bad pixel that max shows.
struct Difference {
  double mean = 0;
  int max = 0;
};

// Per-channel difference of two pictures of the same size, through their pixel colours.
Difference Compare(const Bitmap& a, const Bitmap& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  Difference d;
  // Pictures of unequal size have failed the checks above; going on could read outside the smaller
  // one, and an empty picture would divide by zero. The zeros returned here are no sign of a
  // match.
  if (a.width() != b.width() || a.height() != b.height() || a.empty()) return d;
  long total = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Color ca = PixelColor(a, x, y), cb = PixelColor(b, x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        const int diff = std::abs(int((ca >> shift) & 0xFF) - int((cb >> shift) & 0xFF));
        total += diff;
        d.max = std::max(d.max, diff);
      }
    }
  }
  d.mean = double(total) / (3.0 * a.width() * a.height());
  return d;
}

using test::WriteRawJpeg;

// Builds a palette picture of `format` from raw indices (one per pixel).
Bitmap MakeIndexed(PixelFormat format, const std::vector<Color>& palette, int width, int height,
                   int (*indexAt)(int x, int y)) {
  Bitmap b;
  b.palette = palette;
  b.SetFormatRaw(format);
  b.SetSize(width, height);
  // The packing below takes the enum's value as the number of bits per pixel.
  const int bits = int(format);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    std::fill(row, row + b.stride(), 0);
    for (int x = 0; x < width; ++x) {
      const size_t bit = size_t(x) * bits;
      // The first pixel sits in the highest bits: with 1 bit, x = 10 lands in byte 1 at shift 8 -
      // 1 - 2 = 5. The index is not masked, so indexAt has to stay below 2^bits or it would spill
      // into the pixel on its left.
      row[bit / 8] |= uint8_t(indexAt(x, y) << (8 - bits - int(bit % 8)));
    }
  }
  return b;
}

// Blocks large enough that chroma subsampling only touches their edges.
int Blocks(int x, int y) { return ((x / 16) + (y / 16)) % 2; }
// On the 48 × 32 pictures used here this gives 0, 3 and 6 in the upper blocks and 1, 4 and 7 in
// the lower, so neighbours differ.
int Blocks16(int x, int y) { return ((x / 16) * 3 + (y / 16)) % 16; }

// Largest channel difference inside the 16 × 16 blocks, away from their edges.
int InteriorMax(const Bitmap& a, const Bitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      // Keeps columns and rows 4 … 11 of every block, the middle 8 × 8 pixels.
      if (x % 16 < 4 || x % 16 > 11 || y % 16 < 4 || y % 16 > 11) continue;
      const Color ca = PixelColor(a, x, y), cb = PixelColor(b, x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        worst = std::max(worst, std::abs(int((ca >> shift) & 0xFF) - int((cb >> shift) & 0xFF)));
      }
    }
  }
  return worst;
}

TEST(JpegCodec, ColourRoundTripKeepsSizeAndStaysClose) {
  // 17 and 1 leave a 16 × 16 coding block partly filled, so the padding has to be cut off again;
  // 64 × 48 fills its blocks exactly.
  const int sizes[][2] = {{1, 1}, {35, 39}, {17, 1}, {1, 17}, {64, 48}};
  for (const auto& s : sizes) {
    const Bitmap photo = MakePhoto(s[0], s[1]);
    const Bitmap back = DecodeJpeg(EncodeJpeg(photo));
    EXPECT_EQ(back.format(), PixelFormat::pf24bit);
    const Difference d = Compare(photo, back);
    EXPECT_LT(d.mean, 3.0) << s[0] << "x" << s[1];
    EXPECT_LT(d.max, 48) << s[0] << "x" << s[1];
  }
}

TEST(JpegCodec, WritesBaselineColour420) {
  const std::vector<uint8_t> data = EncodeJpeg(MakePhoto(40, 30));
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), data.size());
  jpeg_read_header(&cinfo, TRUE);
  EXPECT_EQ(cinfo.jpeg_color_space, JCS_YCbCr);
  EXPECT_EQ(cinfo.num_components, 3);
  EXPECT_FALSE(cinfo.progressive_mode);
  EXPECT_FALSE(cinfo.arith_code);
  // Luma at 2 × 2 against chroma at 1 × 1 is 4:2:0, one chroma sample for four pixels. comp_info
  // belongs to cinfo, so it is read before the destroy call.
  EXPECT_EQ(cinfo.comp_info[0].h_samp_factor, 2);
  EXPECT_EQ(cinfo.comp_info[0].v_samp_factor, 2);
  EXPECT_EQ(cinfo.comp_info[1].h_samp_factor, 1);
  jpeg_destroy_decompress(&cinfo);
  // SOF0 marks a baseline frame.
  bool sof0 = false;
  // In the coded data a 0xFF byte is followed by a stuffed zero or a restart marker, so 0xFF 0xC0
  // cannot turn up there by chance. The marker tells baseline from extended sequential, which
  // progressive_mode does not.
  for (size_t i = 0; i + 1 < data.size(); ++i) sof0 |= data[i] == 0xFF && data[i + 1] == 0xC0;
  EXPECT_TRUE(sof0);
}

TEST(JpegCodec, HigherQualityGivesLargerFiles) {
  const Bitmap photo = MakePhoto(200, 150);
  size_t previous = 0;
  for (int quality : {1, 10, 30, 50, 70, 90, 100}) {
    const size_t size = EncodeJpeg(photo, quality).size();
    EXPECT_GT(size, previous) << "quality " << quality;
    previous = size;
  }
  // Outside 1 … 100 the nearest end of the scale is used.
  EXPECT_EQ(EncodeJpeg(photo, 0), EncodeJpeg(photo, 1));
  EXPECT_EQ(EncodeJpeg(photo, 250), EncodeJpeg(photo, 100));
  EXPECT_EQ(EncodeJpeg(photo), EncodeJpeg(photo, 90));
}

TEST(JpegCodec, EncodesEveryPixelFormat) {
  const std::vector<Color> two = {RGB(20, 40, 200), RGB(250, 240, 10)};
  std::vector<Color> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(RGB(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)));
  std::vector<Color> many(256);
  for (int i = 0; i < 256; ++i) many[i] = RGB(uint8_t(i), uint8_t(i * 3), uint8_t(255 - i));

  std::vector<Bitmap> pictures = {MakeIndexed(PixelFormat::pf1bit, two, 48, 32, Blocks),
                                  MakeIndexed(PixelFormat::pf4bit, sixteen, 48, 32, Blocks16),
                                  MakeIndexed(PixelFormat::pf8bit, many, 48, 32, Blocks16)};
  Bitmap fifteen;
  fifteen.SetFormatRaw(PixelFormat::pf15bit);
  fifteen.SetSize(48, 32);
  Bitmap thirtyTwo;
  thirtyTwo.SetFormatRaw(PixelFormat::pf32bit);
  thirtyTwo.SetSize(48, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) {
      // Five bits a channel, the top bit unused: 31, 20 and 3 make 0x7E83, stored low byte first
      // as 0x83 0x7E.
      const unsigned word = Blocks(x, y) ? (31u << 10) | (20u << 5) | 3u : (2u << 10) | (9u << 5) | 30u;
      fifteen.ScanLine(y)[2 * x] = uint8_t(word);
      fifteen.ScanLine(y)[2 * x + 1] = uint8_t(word >> 8);
      uint8_t* p = thirtyTwo.ScanLine(y) + 4 * x;
      p[0] = Blocks(x, y) ? 200 : 10;
      p[1] = 100;
      p[2] = Blocks(x, y) ? 30 : 220;
      p[3] = 0x5A;  // the unused byte must not leak into the colours
    }
  }
  pictures.push_back(fifteen);
  pictures.push_back(thirtyTwo);
  for (const Bitmap& picture : pictures) {
    // Quality 100 keeps the rounding of coefficients small, so that a wrong channel order or
    // palette lookup stands out against the limit of 8.
    const Bitmap back = DecodeJpeg(EncodeJpeg(picture, 100));
    // InteriorMax walks the first picture's size, so a narrower result has to stop the test before
    // pixels outside it are read.
    ASSERT_EQ(back.width(), picture.width());
    EXPECT_LE(InteriorMax(picture, back), 8) << "format " << int(picture.format());
  }
}

TEST(JpegCodec, GreyPicturesGiveEqualChannelsAndGreyFilesGiveEightBits) {
  // An 8-bit grey-palette picture is written in colour with three equal channels.
  std::vector<Color> grey(256);
  for (int i = 0; i < 256; ++i) grey[i] = RGB(uint8_t(i), uint8_t(i), uint8_t(i));
  // Climbs to 39 * 6 + 21 = 255 and wraps at the foot of the last column: y = 23 gives 257, stored
  // as 1.
  const Bitmap ramp = MakeIndexed(PixelFormat::pf8bit, grey, 40, 24, [](int x, int y) { return (x * 6 + y) % 256; });
  const Bitmap colour = DecodeJpeg(EncodeJpeg(ramp));
  ASSERT_EQ(colour.format(), PixelFormat::pf24bit);
  for (int y = 0; y < colour.height(); ++y) {
    for (int x = 0; x < colour.width(); ++x) {
      const uint8_t* p = colour.ScanLine(y) + 3 * x;
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
    }
  }
  EXPECT_LT(Compare(ramp, colour).mean, 3.0);

  // A greyscale file decodes to 8 bits with the grey palette.
  std::vector<uint8_t> samples(40 * 24);
  // Each row climbs by 6 a column, so column 10 holds 60, the value checked at the end.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t((i % 40) * 6);
  const Bitmap back = DecodeJpeg(WriteRawJpeg(40, 24, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, samples));
  ASSERT_EQ(back.format(), PixelFormat::pf8bit);
  ASSERT_EQ(back.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(back.palette[i], RGB(uint8_t(i), uint8_t(i), uint8_t(i)));
  EXPECT_NEAR(int(back.ScanLine(5)[10]), 60, 3);
}

TEST(JpegCodec, CmykAndYcckBecomeColour) {
  // A red patch: inks C 0, M 255, Y 255, K 0, stored inverted as Adobe's writers do; a file
  // without the Adobe marker is read the same way (every other reader does so).
  struct Case {
    const char* name;
    J_COLOR_SPACE stored;
    bool adobe;
    uint8_t sample[4];
  };
  // In the stored form 255 means no ink, and a colour channel is its sample times the black sample
  // over 255. For {0, 0, 255, 128} that is red 0, green 0 and blue 255 * 128 / 255 = 128.
  const Case cases[] = {
      {"CMYK, Adobe (inverted)", JCS_CMYK, true, {255, 0, 0, 255}},
      {"CMYK, no Adobe marker", JCS_CMYK, false, {255, 0, 0, 255}},
      {"CMYK, no Adobe marker, half black", JCS_CMYK, false, {0, 0, 255, 128}},
      {"YCCK, Adobe (inverted)", JCS_YCCK, true, {255, 0, 0, 255}},
      {"CMYK, Adobe, half black", JCS_CMYK, true, {0, 0, 255, 128}},  // blue at half
  };
  const Color expected[] = {RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 128), RGB(255, 0, 0),
                            RGB(0, 0, 128)};
  // expected runs in step with cases, so a new case needs its colour at the same place.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::vector<uint8_t> samples;
    for (int p = 0; p < 16 * 16; ++p) samples.insert(samples.end(), c.sample, c.sample + 4);
    const Bitmap b = DecodeJpeg(WriteRawJpeg(16, 16, 4, JCS_CMYK, c.stored, c.adobe, samples));
    ASSERT_EQ(b.format(), PixelFormat::pf24bit) << c.name;
    const Color got = PixelColor(b, 8, 8);
    EXPECT_NEAR(RedOf(got), RedOf(expected[i]), 6) << c.name;
    EXPECT_NEAR(GreenOf(got), GreenOf(expected[i]), 6) << c.name;
    EXPECT_NEAR(BlueOf(got), BlueOf(expected[i]), 6) << c.name;
  }
}

TEST(JpegCodec, BadDataRaisesImageReadError) {
  const std::vector<uint8_t> good = EncodeJpeg(MakePhoto(64, 64));
  std::vector<uint8_t> garbage(16 << 20);
  std::mt19937 random(7);
  for (auto& b : garbage) b = uint8_t(random());
  std::vector<uint8_t> garbageAfterSoi = garbage;
  // With a valid start marker the data gets past a check of the first bytes, so the garbage
  // reaches the marker parser.
  garbageAfterSoi[0] = 0xFF;
  garbageAfterSoi[1] = 0xD8;
  Bitmap pngPicture = MakePhoto(4, 4);

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* message;  // exact message, or null for any
  };
  // The huge frame would take 65000 * 65000 * 3 bytes, about 12.7 GB, so it has to run into the
  // size limit. Its message holds the multiplication sign as UTF-8 bytes.
  const Case cases[] = {
      {"empty", {}, nullptr},
      {"16 MB of garbage", garbage, nullptr},
      {"garbage after a start marker", garbageAfterSoi, nullptr},
      {"only the start marker", {0xFF, 0xD8}, nullptr},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100), nullptr},
      {"PNG data", EncodePng(pngPicture), nullptr},
      {"huge frame", test::JpegWithFrameSize(good, 65000, 65000), "the picture is too large (65000 \xC3\x97 65000): more than the limit of 1.0 GB on a decoded picture"},
  };
  for (const Case& c : cases) {
    Bitmap target = MakePhoto(3, 2);
    try {
      DecodeJpeg(c.data.data(), c.data.size(), target);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ImageReadError& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message) << c.name;
      }
      EXPECT_GT(std::string(e.what()).size(), 10u) << c.name;
    }
    // A failure of this kind keeps the target's size as it was, unlike damage inside the scan,
    // which in the next test leaves the target empty.
    EXPECT_EQ(target.width(), 3) << c.name << ": the caller's picture was changed";
  }
}

// Data that ends early or is damaged inside the scan is an error, never a picture padded with
// grey that looks whole; the caller's picture is left empty.
TEST(JpegCodec, DataEndingEarlyOrDamagedScansAreErrors) {
  const Bitmap photo = MakePhoto(256, 256);
  const std::vector<uint8_t> good = EncodeJpeg(photo);
  const std::vector<uint8_t> progressive = test::EncodeProgressiveJpeg(photo);
  // The first byte after the start-of-scan header, where the entropy-coded data begins.
  auto scanStart = [](const std::vector<uint8_t>& jpeg) {
    for (size_t i = 0; i + 3 < jpeg.size(); ++i) {
      // The two bytes after the marker are the header's length, high byte first, which counts
      // itself but not the marker. For three components it is 12, so the data begins at i + 14.
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
    }
    return size_t(0);
  };
  std::vector<uint8_t> markerInScan = good;
  const size_t start = scanStart(good);
  markerInScan[start + 200] = 0xFF;  // a restart marker where none belongs
  markerInScan[start + 201] = 0xD3;
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"cut before the end marker", std::vector<uint8_t>(good.begin(), good.end() - 2)},
      {"progressive, cut in half",
       std::vector<uint8_t>(progressive.begin(), progressive.begin() + progressive.size() / 2)},
      {"marker inside the scan", markerInScan},
  };
  for (const auto& c : cases) {
    Bitmap target = MakePhoto(3, 2);
    try {
      DecodeJpeg(c.data.data(), c.data.size(), target);
      ADD_FAILURE() << c.name << ": decoded without an error";
    } catch (const ImageReadError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot read the JPEG picture: "), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_TRUE(target.empty()) << c.name;
  }
  // The undamaged sources must decode, or the cases above would prove nothing about the damage.
  EXPECT_EQ(DecodeJpeg(good).width(), 256);
  EXPECT_EQ(DecodeJpeg(progressive).width(), 256);
}

TEST(JpegCodec, FilesRoundTripAndMissingFilesNameThePath) {
  TempDir dir;
  const Bitmap photo = MakePhoto(30, 20);
  WriteJpegFile(photo, dir.file("a.jpg"), 95);
  Bitmap back;
  ReadJpegFile(dir.file("a.jpg"), back);
  EXPECT_LT(Compare(photo, back).mean, 3.0);
  try {
    ReadJpegFile(dir.file("none.jpg"), back);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.file("none.jpg")), std::string::npos);
  }
  // The directory "no" was not created, so the file cannot be opened for writing. An empty picture
  // is a FileError too, though no file is involved.
  EXPECT_THROW(WriteJpegFile(photo, dir.file("no/a.jpg")), FileError);
  EXPECT_THROW(EncodeJpeg(Bitmap()), FileError);
}

// ---- interoperation with the libjpeg-turbo tools ----

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

void WritePpm(const Bitmap& b, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << b.width() << " " << b.height() << "\n255\n";
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const uint8_t* p = b.ScanLine(y) + 3 * x;
      // PPM wants red first, while the bitmap's rows hold blue first. The step of 3 bytes a pixel
      // makes this right for 24-bit pictures only.
      out.put(char(p[2])).put(char(p[1])).put(char(p[0]));
    }
  }
}

Bitmap ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  // Reading maxValue stops before the one whitespace byte that ends the header; left there, it
  // would shift every sample by one.
  in.get();
  Bitmap b;
  // A missing or different file gives an empty bitmap, which Compare then reports as a size
  // mismatch.
  if (magic != "P6" || maxValue != 255) return b;
  // No format is set, so the 3 bytes written per pixel rely on a new Bitmap being 24-bit.
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[2] = uint8_t(in.get());
      p[1] = uint8_t(in.get());
      p[0] = uint8_t(in.get());
    }
  }
  return b;
}

TEST(JpegInterop, DjpegReadsOurFilesAndWeReadCjpegFiles) {
  if (!HaveTool("djpeg") || !HaveTool("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs not installed";
  TempDir dir;
  const Bitmap photo = MakePhoto(57, 41);

  WriteJpegFile(photo, dir.file("ours.jpg"));
  ASSERT_EQ(std::system(("djpeg -ppm -outfile " + dir.file("ours.ppm") + " " + dir.file("ours.jpg")).c_str()), 0);
  const Difference fromDjpeg = Compare(photo, ReadPpm(dir.file("ours.ppm")));
  EXPECT_LT(fromDjpeg.mean, 3.0);

  WritePpm(photo, dir.file("in.ppm"));
  for (const char* options : {"-quality 90", "-quality 80 -progressive", "-grayscale"}) {
    ASSERT_EQ(std::system(("cjpeg " + std::string(options) + " -outfile " + dir.file("c.jpg") + " " +
                           dir.file("in.ppm")).c_str()), 0);
    Bitmap ours;
    ReadJpegFile(dir.file("c.jpg"), ours);
    ASSERT_EQ(ours.width(), photo.width()) << options;
    if (std::string(options) == "-grayscale") {
      EXPECT_EQ(ours.format(), PixelFormat::pf8bit);
      continue;
    }
    // Our decoder and djpeg give the same pixels for the same file.
    ASSERT_EQ(std::system(("djpeg -ppm -outfile " + dir.file("c.ppm") + " " + dir.file("c.jpg")).c_str()), 0);
    const Difference d = Compare(ours, ReadPpm(dir.file("c.ppm")));
    // A difference of 0 needs our decoder to use the same inverse transform and chroma upsampling
    // as djpeg does by default.
    EXPECT_EQ(d.max, 0) << options;
  }
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// Damaged copies of valid files either decode or raise ImageReadError; nothing else may happen
// (run under the sanitizers this also catches reads past the data).
TEST(JpegCodec, DamagedCopiesDecodeOrFailCleanly) {
  std::vector<uint8_t> grey(24 * 16);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 3);
  const std::vector<std::vector<uint8_t>> sources = {
      EncodeJpeg(MakePhoto(37, 29)), WriteRawJpeg(24, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, grey)};
  std::mt19937 random(5);
  for (const auto& source : sources) {
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> data = source;
      const int flips = 1 + int(random() % 4);
      // The first two bytes are left alone, so the start marker survives and the damage reaches
      // the parser.
      for (int i = 0; i < flips; ++i) data[2 + random() % (data.size() - 2)] = uint8_t(random());
      // Every fifth round also cuts the data to between 2 and size - 1 bytes.
      if (round % 5 == 0) data.resize(2 + random() % (data.size() - 2));
      Bitmap b;
      try {
        DecodeJpeg(data.data(), data.size(), b);
        EXPECT_FALSE(b.empty());
      } catch (const ImageReadError&) {
      }
    }
  }
}


// A JPEG of `photo` with the given chroma sampling (2 × 2 is what our encoder writes).
std::vector<uint8_t> WriteSampledJpeg(const Bitmap& photo, int h, int v) {
  std::vector<uint8_t> rgb(size_t(photo.width()) * photo.height() * 3);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) {
      const Color c = PixelColor(photo, x, y);
      uint8_t* p = rgb.data() + (size_t(y) * photo.width() + x) * 3;
      p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c);
    }
  return WriteRawJpeg(photo.width(), photo.height(), 3, JCS_RGB, JCS_YCbCr, false, rgb, h, v);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the caller opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A part read for a rectangle holds every pixel of it (clipped to the picture) exactly as the
// whole decode has it, for every chroma sampling, grey and CMYK files, and rectangles at every edge.
TEST(JpegPart, EveryWantedPixelIsTheWholeDecodes) {
  TempDir dir;
  const Bitmap photo = MakePhoto(203, 157);
  std::vector<uint8_t> greySamples(203 * 157), cmykSamples(203 * 157 * 4);
  for (size_t i = 0; i < greySamples.size(); ++i) greySamples[i] = uint8_t((i * 7) ^ (i / 203));
  // 812 is the 203 * 4 bytes of a CMYK row. The row number is mixed in, as in the grey samples, so
  // that a decode shifted by a row or a pixel would show.
  for (size_t i = 0; i < cmykSamples.size(); ++i) cmykSamples[i] = uint8_t((i * 13) ^ (i / 812));
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } files[] = {
      {"ours 4:2:0", EncodeJpeg(photo, 90)},
      {"4:2:2", WriteSampledJpeg(photo, 2, 1)},
      {"4:4:4", WriteSampledJpeg(photo, 1, 1)},
      {"grey", WriteRawJpeg(203, 157, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, greySamples)},
      {"Adobe CMYK", WriteRawJpeg(203, 157, 4, JCS_CMYK, JCS_CMYK, true, cmykSamples)},
  };
  // Right and bottom are exclusive. 203 × 157 does not end on a block edge; {31, 47, 33, 49} spans
  // the corner of four 16 × 16 blocks, and two rectangles reach outside the picture.
  const Rect rects[] = {
      {0, 0, 1, 1},      {0, 0, 203, 157},  {17, 33, 67, 73},   {190, 150, 203, 157},
      {100, 0, 103, 157}, {0, 80, 203, 81}, {-5, -9, 20, 20},   {150, 40, 400, 300},
      {31, 47, 33, 49},  {64, 64, 128, 128},
  };
  for (const auto& file : files) {
    const std::string path = dir.file("part.jpg");
    WriteBytes(path, file.data);
    Bitmap whole;
    ReadJpegFile(path, whole);
    // One part serves all rectangles of a file, so nothing left from the one before may show.
    JpegPart part;
    for (const Rect& r : rects) {
      ReadJpegFilePart(path, [&](int w, int h) {
        EXPECT_EQ(w, 203);
        EXPECT_EQ(h, 157);
        return r;
      }, part);
      SCOPED_TRACE(std::string(file.name) + " rect " + std::to_string(r.left) + "," +
                   std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom));
      EXPECT_EQ(part.pictureWidth, 203);
      EXPECT_EQ(part.pictureHeight, 157);
      EXPECT_EQ(part.bitmap.format(), whole.format());
      // Clips the rectangle to the picture: {-5, -9, 20, 20} becomes 0 … 20 both ways, {150, 40,
      // 400, 300} becomes 150 … 203 by 40 … 157.
      const int x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
      const int x1 = std::min(r.right, 203), y1 = std::min(r.bottom, 157);
      // The part may be larger than asked for but not smaller. These checks stop the test, since
      // the pixel loop would otherwise read outside the part.
      ASSERT_LE(part.left, x0);
      ASSERT_LE(part.top, y0);
      ASSERT_GE(part.left + part.bitmap.width(), x1);
      ASSERT_GE(part.top + part.bitmap.height(), y1);
      int differing = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          differing += PixelColor(part.bitmap, x - part.left, y - part.top) != PixelColor(whole, x, y);
      EXPECT_EQ(differing, 0);
    }
  }
}

TEST(JpegPart, AnEmptyRectangleDecodesNothingAndBadFilesFailAsAWholeReadDoes) {
  TempDir dir;
  WriteBytes(dir.file("a.jpg"), EncodeJpeg(MakePhoto(40, 30), 90));
  JpegPart part;
  // The rectangle lies wholly outside the 40 × 30 picture, yet the picture's size is still
  // reported.
  ReadJpegFilePart(dir.file("a.jpg"), [](int, int) { return Rect{50, 50, 60, 60}; }, part);
  EXPECT_TRUE(part.bitmap.empty());
  EXPECT_EQ(part.pictureWidth, 40);

  test::WriteTextFile(dir.file("b.jpg"), "not a picture");
  auto all = [](int w, int h) { return Rect{0, 0, w, h}; };
  EXPECT_THROW(ReadJpegFilePart(dir.file("b.jpg"), all, part), ImageReadError);
  EXPECT_THROW(ReadJpegFilePart(dir.file("missing.jpg"), all, part), FileError);
}

// One bitmap decoding a large picture, then a smaller one, then a grey one, then the large one
// again gives each exactly as a fresh bitmap does, with zero row padding.
TEST(JpegCodec, DecodingIntoAUsedBitmapGivesWhatAFreshOneGives) {
  std::vector<uint8_t> greySamples(37 * 11, 90);
  const std::vector<uint8_t> files[] = {
      EncodeJpeg(MakePhoto(301, 200), 90),
      EncodeJpeg(MakePhoto(5, 3), 90),
      WriteRawJpeg(37, 11, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, greySamples),
      EncodeJpeg(MakePhoto(301, 200), 90),
  };
  Bitmap reused;
  for (const auto& data : files) {
    DecodeJpeg(data.data(), data.size(), reused);
    const Bitmap fresh = DecodeJpeg(data);
    EXPECT_TRUE(test::SamePixels(reused, fresh));
    // The grey file brings a palette of 256 entries; the colour picture after it must not keep
    // them.
    EXPECT_EQ(reused.palette, fresh.palette);
    for (int y = 0; y < reused.height(); ++y) {
      // The bytes of a row that hold pixels: 5 pixels of 24 bits take 15, and the rest up to the
      // stride is padding. Bytes of the large picture decoded before would show there if they were
      // not cleared.
      const size_t used = (size_t(reused.width()) * BitsPerPixel(reused.format()) + 7) / 8;
      for (size_t i = used; i < reused.stride(); ++i) EXPECT_EQ(reused.ScanLine(y)[i], 0) << y;
    }
  }
}

}  // namespace
}  // namespace tessaly
