#include "operations/rotate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A picture whose rows are given as letters, "abc/def": each letter is a pixel whose red value is
// the letter, so a result reads back as the same kind of text.
Bitmap Letters(const std::string& rows) {
  std::vector<std::string> lines(1);
  for (char ch : rows) {
    if (ch == '/') lines.emplace_back(); else lines.back() += ch;
  }
  Bitmap b;
  b.SetSize(int(lines[0].size()), int(lines.size()));
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) SetPixelColor(b, x, y, RGB(uint8_t(lines[y][x]), 0, 0));
  }
  return b;
}

std::string ReadLetters(const Bitmap& b) {
  std::string text;
  for (int y = 0; y < b.height(); ++y) {
    if (y) text += '/';
    for (int x = 0; x < b.width(); ++x) text += char(RedOf(PixelColor(b, x, y)));
  }
  return text;
}

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (PixelColor(a, x, y) != PixelColor(b, x, y)) return false;
    }
  }
  return true;
}

struct TransformCase {
  int index;
  const char* expected;  // rows of the result of "abc/def"
};

// The quarter turns are true turns: the text of a picture reads the same way after them.
const TransformCase kTransformCases[] = {
    {kTurnLeft, "cf/be/ad"},       {kTurnRight, "da/eb/fc"},      {kTurnHalf, "fed/cba"},
    {kFlipHorizontal, "cba/fed"},  {kFlipVertical, "def/abc"},
};

class TransformTest : public testing::TestWithParam<TransformCase> {};

TEST_P(TransformTest, MovesEveryPixelOfTheThreeByTwoPicture) {
  const Bitmap source = Letters("abc/def");
  const Bitmap result = TransformPicture(source, GetParam().index);
  EXPECT_EQ(result.format(), PixelFormat::pf24bit);
  EXPECT_EQ(ReadLetters(result), GetParam().expected);
  EXPECT_EQ(ReadLetters(source), "abc/def");  // the source is left as it was
}

TEST_P(TransformTest, LeavesASinglePixelAsItIs) {
  EXPECT_EQ(ReadLetters(TransformPicture(Letters("q"), GetParam().index)), "q");
}

// Sizes that cross the copy's tiles and leave partial tiles at the right and bottom, and a
// single row and column: every pixel lands where the transform's formula says.
TEST_P(TransformTest, FollowsTheFormulaAcrossTileEdges) {
  const int index = GetParam().index;
  for (auto [w, h] : {std::pair{130, 67}, std::pair{1, 70}, std::pair{200, 1}, std::pair{64, 64}}) {
    const Bitmap source = test::MakePattern(w, h);
    const Bitmap result = TransformPicture(source, index);
    const bool quarter = index == kTurnLeft || index == kTurnRight;
    ASSERT_EQ(result.width(), quarter ? h : w);
    ASSERT_EQ(result.height(), quarter ? w : h);
    for (int y = 0; y < result.height(); ++y) {
      for (int x = 0; x < result.width(); ++x) {
        int sx = 0, sy = 0;
        switch (index) {
          case kTurnLeft: sx = w - 1 - y; sy = x; break;
          case kTurnRight: sx = y; sy = h - 1 - x; break;
          case kTurnHalf: sx = w - 1 - x; sy = h - 1 - y; break;
          case kFlipHorizontal: sx = w - 1 - x; sy = y; break;
          case kFlipVertical: sx = x; sy = h - 1 - y; break;
        }
        ASSERT_EQ(PixelColor(result, x, y), PixelColor(source, sx, sy))
            << w << " x " << h << " at (" << x << ", " << y << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rotate, TransformTest, testing::ValuesIn(kTransformCases),
                         [](const auto& info) { return "Index" + std::to_string(info.param.index); });

TEST(TransformPicture, GivesAnEmptyPictureForAnyOtherIndex) {
  const Bitmap source = Letters("abc/def");
  for (int index : {-1, 5, 100, -2147483647 - 1}) {
    const Bitmap result = TransformPicture(source, index);
    EXPECT_TRUE(result.empty()) << index;
    EXPECT_EQ(result.width(), 0);
    EXPECT_EQ(result.height(), 0);
  }
  EXPECT_TRUE(TransformPicture(Bitmap(), kTurnLeft).empty());
}

TEST(TransformPicture, TurnsAndFlipsComeBackToTheOriginal) {
  const Bitmap source = test::MakePattern(131, 70);
  Bitmap left = source, right = source;
  for (int i = 0; i < 4; ++i) {
    left = TransformPicture(left, kTurnLeft);
    right = TransformPicture(right, kTurnRight);
  }
  EXPECT_TRUE(SamePixels(left, source));
  EXPECT_TRUE(SamePixels(right, source));
  EXPECT_TRUE(SamePixels(TransformPicture(TransformPicture(source, kTurnLeft), kTurnRight), source));
  EXPECT_TRUE(SamePixels(TransformPicture(TransformPicture(source, kTurnLeft), kTurnLeft),
                         TransformPicture(source, kTurnHalf)));
  for (int flip : {kTurnHalf, kFlipHorizontal, kFlipVertical}) {
    EXPECT_TRUE(SamePixels(TransformPicture(TransformPicture(source, flip), flip), source)) << flip;
  }
}

TEST(TransformPicture, TurnsOtherFormatsByTheirColours) {
  Bitmap source = Letters("abc/def");
  source.SetPixelFormat(PixelFormat::pf32bit);
  EXPECT_EQ(ReadLetters(TransformPicture(source, kTurnRight)), "da/eb/fc");
  Bitmap grey = test::MakePattern(5, 4);
  grey.SetPixelFormat(PixelFormat::pf8bit);
  const Bitmap turned = TransformPicture(grey, kTurnLeft);
  EXPECT_EQ(turned.format(), PixelFormat::pf24bit);
  EXPECT_EQ(PixelColor(turned, 0, 0), PixelColor(grey, 4, 0));
}

// ---- the start button's work per file ----

class RotateJobTest : public testing::Test {
 protected:
  test::TempDir dir;
  std::string out = dir.file("out");
  void SetUp() override { fs::create_directory(out); }

  std::string Write(const std::string& name, const Bitmap& picture) {
    const std::string path = dir.file(name);
    SaveBitmapByExt(picture, LowerExt(name), path);
    return path;
  }
  Bitmap Read(const std::string& name) {
    Bitmap b;
    LoadBitmapByExt(out + "/" + name, b, OutputOptions{});
    return b;
  }
};

TEST_F(RotateJobTest, WritesTheTransformInTheSourcesFormat) {
  const Bitmap letters = Letters("abc/def");
  RotateJob job({kTurnLeft, {}});
  job.HandleFile(Write("a.bmp", letters), out);
  job.HandleFile(Write("b.png", letters), out);
  EXPECT_EQ(ReadLetters(Read("a.bmp")), "cf/be/ad");
  EXPECT_EQ(ReadLetters(Read("b.png")), "cf/be/ad");
  job.HandleFile(Write("c.JPG", test::MakePhoto(40, 30)), out);
  const Bitmap jpeg = Read("c.JPG");
  EXPECT_EQ(jpeg.width(), 30);
  EXPECT_EQ(jpeg.height(), 40);
}

TEST_F(RotateJobTest, WritesNothingWithoutATransformOrACodec) {
  RotateJob none({-1, {}});
  EXPECT_NO_THROW(none.HandleFile(Write("a.bmp", Letters("ab")), out));
  test::WriteTextFile(dir.file("notes.txt"), "not a picture");
  RotateJob left({kTurnLeft, {}});
  EXPECT_NO_THROW(left.HandleFile(dir.file("notes.txt"), out));
  EXPECT_TRUE(fs::is_empty(out));
  // After a picture, a file no codec reads still writes nothing (not the picture before).
  left.HandleFile(Write("b.bmp", Letters("ab")), out);
  left.HandleFile(dir.file("notes.txt"), out);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(RotateJobTest, ReadAndWriteFailuresEndTheEntry) {
  test::WriteTextFile(dir.file("bad.png"), "not a picture");
  RotateJob job({kTurnHalf, {}});
  EXPECT_THROW(job.HandleFile(dir.file("bad.png"), out), ImageReadError);
  EXPECT_THROW(job.HandleFile(Write("a.bmp", Letters("ab")), dir.file("missing")), FileError);
}

// Three files in confirmation mode with "旋转180度" selected: the first chooser is closed
// without a choice, the second chooses "垂直翻转", the third is closed without a choice again.
TEST_F(RotateJobTest, ChoicesCarryOverFromOneFileToTheNext) {
  std::vector<int> offered;
  std::vector<std::string> paths;
  std::vector<int> answers = {-99, kFlipVertical, -99};  // -99: closed, the offered index stays
  RotateParams params{kTurnHalf, [&](int current, const std::string& path) {
                        offered.push_back(current);
                        paths.push_back(path);
                        const int answer = answers[offered.size() - 1];
                        return answer == -99 ? current : answer;
                      }};
  RotateJob job(params);
  const std::string one = Write("1.bmp", Letters("abc/def"));
  const std::string two = Write("2.bmp", Letters("abc/def"));
  const std::string three = Write("3.bmp", Letters("abc/def"));
  job.HandleFile(one, out);
  job.HandleFile(two, out);
  job.HandleFile(three, out);
  EXPECT_EQ(offered, (std::vector<int>{kTurnHalf, kTurnHalf, kFlipVertical}));
  EXPECT_EQ(paths, (std::vector<std::string>{one, two, three}));
  EXPECT_EQ(ReadLetters(Read("1.bmp")), "fed/cba");
  EXPECT_EQ(ReadLetters(Read("2.bmp")), "def/abc");
  EXPECT_EQ(ReadLetters(Read("3.bmp")), "def/abc");
  EXPECT_EQ(job.currentIndex(), kFlipVertical);
}

TEST_F(RotateJobTest, AChooserKeepingNoIndexWritesNothingAndGoesOn) {
  std::vector<int> offered;
  RotateJob job({-1, [&](int current, const std::string&) {
                   offered.push_back(current);
                   return offered.size() == 1 ? current : kTurnRight;
                 }});
  job.HandleFile(Write("1.bmp", Letters("abc/def")), out);
  EXPECT_TRUE(fs::is_empty(out));
  job.HandleFile(Write("2.bmp", Letters("abc/def")), out);
  EXPECT_EQ(ReadLetters(Read("2.bmp")), "da/eb/fc");
  EXPECT_EQ(offered, (std::vector<int>{-1, -1}));
}

// A JPEG result is encoded a band of rows at a time; the file is the one the whole turned picture
// gives, for every transform, across the bands' edges and for one job going from a wide picture
// to a small one and back (its kept rows never leak into the next file).
TEST_F(RotateJobTest, AJpegTurnedInBandsIsTheFileOfTheWholeTurnedPicture) {
  const std::vector<std::pair<int, int>> sizes = {{3, 2}, {150, 70}, {64, 129}, {3, 2}, {150, 70}};
  for (int index = kTurnLeft; index <= kFlipVertical; ++index) {
    RotateJob job({index, {}});
    for (size_t i = 0; i < sizes.size(); ++i) {
      SCOPED_TRACE(std::to_string(index) + " " + std::to_string(i));
      const std::string name = "p" + std::to_string(i) + ".jpg";
      const std::string source = Write(name, test::MakePhoto(sizes[i].first, sizes[i].second));
      job.HandleFile(source, out);
      Bitmap decoded;
      LoadBitmapByExt(source, decoded, OutputOptions{});
      const std::string whole = dir.file("whole.jpg");
      SaveJpegFrom(TransformPicture(decoded, index), whole, kDefaultJpegQuality, source, OutputOptions{});
      EXPECT_EQ(test::ReadTextFile(out + "/" + name), test::ReadTextFile(whole));
    }
  }
}

// An 8-bit palette picture of `w` × `h` whose palette holds one colour twice, a colour no pixel
// shows and a transparent colour; indices made from the position so every turn moves them.
Bitmap PaletteFixture(int w, int h, bool transparent) {
  std::vector<Color> palette = {RGB(200, 10, 10), RGB(10, 200, 10), RGB(10, 10, 200),
                                RGB(200, 10, 10), RGB(250, 250, 250), RGB(0, 0, 0), RGB(7, 7, 7)};
  for (int i = 0; palette.size() < 40; ++i) palette.push_back(RGB(uint8_t(3 * i), uint8_t(100 + i), 77));
  Bitmap b;
  b.SetPixelFormat(PixelFormat::pf8bit, palette);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = (x * 7 + y * 3 + (x * y) % 5) % 40;
      b.ScanLine(y)[x] = uint8_t(i == 6 ? 5 : i);  // entry 6 is never used
    }
  if (transparent) {
    b.transparent = true;
    b.transparentColor = RGB(10, 10, 200);
  }
  return b;
}

// A palette source turned is written from its indices where the file is the one its 24-bit
// colours turned give: as GIF, and kept on its own palette (GIF, PNG, BMP) with the layout kept.
// The expected file is made here by the 24-bit steps themselves; sizes reach across the bands of
// rows, and one job handles them all so kept storage cannot leak from one file into the next.
TEST_F(RotateJobTest, APaletteSourceTurnedByItsIndicesIsTheFileOfItsColoursTurned) {
  const std::vector<std::pair<int, int>> sizes = {{5, 3}, {1, 1}, {150, 70}, {64, 129}, {3, 2}};
  for (const char* ext : {".gif", ".png", ".bmp"}) {
    for (bool keepLayout : {false, true}) {
      for (bool transparent : {false, true}) {
        if (transparent && std::string(ext) == ".bmp") continue;  // a BMP holds no transparent colour
        // Kept, a source with a clear colour is turned as R, G, B, A pixels before either path.
        if (transparent && keepLayout) continue;
        OutputOptions options;
        options.keepLayout = keepLayout;
        for (int index = -1; index <= kFlipVertical; ++index) {
          RotateJob job({index, {}});
          job.SetOutputOptions(options);
          for (size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(std::string(ext) + (keepLayout ? " kept" : "") + (transparent ? " clear" : "") +
                         " index " + std::to_string(index) + " size " + std::to_string(i));
            const std::string name = "p" + std::to_string(i) + ext;
            const std::string source = Write(name, PaletteFixture(sizes[i].first, sizes[i].second, transparent));
            fs::remove(out + "/" + name);
            job.HandleFile(source, out);
            // The 24-bit steps.
            Bitmap loaded;
            LoadBitmapByExt(source, loaded, options);
            ASSERT_EQ(loaded.format(), PixelFormat::pf8bit);
            const std::vector<Color> palette = loaded.palette;
            Bitmap turned = TransformPicture(loaded, index);
            if (turned.empty()) {
              EXPECT_FALSE(fs::exists(out + "/" + name));
              continue;
            }
            if (keepLayout) BackOntoPalette(turned, PixelFormat::pf8bit, palette);
            const std::string whole = dir.file("whole" + std::string(ext));
            SaveBitmapByExt(turned, ext, whole, source, options);
            EXPECT_EQ(test::ReadTextFile(out + "/" + name), test::ReadTextFile(whole));
          }
        }
      }
    }
  }
}


}  // namespace
}  // namespace tessaly
