#include "operations/combine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "imaging/image_file.h"
#include "imaging/memory_budget.h"
#include "operations/batch_engine.h"
#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::TempDir;

using test::FirstBytes;
using test::kJpegMagic;
using test::kPngMagic;

class CombineRun : public testing::Test {
 protected:
  // HandleFile throws FileError when the output folder does not exist, so it must be there before
  // any run.
  void SetUp() override { std::filesystem::create_directory(dir.file("out")); }
  // Runs the job over `sources` with the background at `background` and the position (x, y).
  void Run(const std::string& background, int x, int y, std::initializer_list<std::string> sources) {
    // One job serves the whole list, so anything it carried over from one source to the next would
    // show in the later outputs.
    CombineJob job({background, x, y});
    job.Prepare();
    for (const std::string& s : sources) job.HandleFile(s, dir.file("out"));
  }
  Bitmap Out(const std::string& name) {
    Bitmap b;
    KitImage k;
    // With kKitNone the load is not tied to the extension, which lets tests read JPEG data stored
    // under a .png name. A failed load is recorded but does not stop the test.
    EXPECT_TRUE(k.Load(dir.file("out/" + name), kKitNone)) << name;
    return ToBitmap(k);
  }
  // Inputs lie directly in this folder and results in its "out" subfolder, so an output can share
  // its source's name without overwriting it.
  TempDir dir;
};

// Where the 2 × 2 list picture lands on the 5 × 4 background, clipped; beyond the edges the
// background stays as it was.
TEST_F(CombineRun, PastesAtThePositionClipped) {
  const Bitmap background = test::MakePattern(5, 4);
  SaveBitmapByExt(background, ".png", dir.file("bg.png"));
  SaveBitmapByExt(test::MakeSolid(2, 2, clRed), ".png", dir.file("red.png"));
  // (0, 0) and (3, 0) fit whole; (4, 3) leaves one pixel in the bottom-right corner and (-1, -1)
  // one in the top-left. The other four miss the background entirely and must leave it untouched.
  const struct {
    int x, y;
  } cases[] = {{0, 0}, {4, 3}, {-1, -1}, {3, 0}, {5, 0}, {0, 4}, {100, 100}, {-2, 0}};
  for (const auto& c : cases) {
    Run(dir.file("bg.png"), c.x, c.y, {dir.file("red.png")});
    const Bitmap out = Out("red.png");
    // The sizes are asserted first because the loops below read fixed coordinates that a smaller
    // picture would not have.
    ASSERT_EQ(out.width(), 5);
    ASSERT_EQ(out.height(), 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        // Half-open ranges: for (-1, -1) the tests become x < 1 and y < 1, so just pixel (0, 0) is
        // expected red.
        const bool covered = x >= c.x && x < c.x + 2 && y >= c.y && y < c.y + 2;
        ASSERT_EQ(PixelColor(out, x, y), covered ? clRed : PixelColor(background, x, y))
            << "at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
  }
}

TEST_F(CombineRun, LargerListPictureCoversTheBackground) {
  SaveBitmapByExt(test::MakeSolid(3, 2, clWhite), ".png", dir.file("bg.png"));
  const Bitmap big = test::MakePattern(7, 6);
  SaveBitmapByExt(big, ".png", dir.file("big.png"));
  Run(dir.file("bg.png"), 0, 0, {dir.file("big.png")});
  const Bitmap out = Out("big.png");
  ASSERT_EQ(out.width(), 3);
  ASSERT_EQ(out.height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelColor(out, x, y), PixelColor(big, x, y));
}

// The output has the list file's name and the background's format: a PNG list file on a JPEG
// background gives JPEG data under the .png name.
TEST_F(CombineRun, BackgroundFormatUnderTheListFilesName) {
  SaveBitmapByExt(test::MakePhoto(20, 10), ".jpg", dir.file("bg.JPG"));
  SaveBitmapByExt(test::MakeSolid(2, 2, clRed), ".png", dir.file("a.png"));
  SaveBitmapByExt(test::MakeSolid(2, 2, clRed), ".bmp", dir.file("b.bmp"));
  Run(dir.file("bg.JPG"), 1, 1, {dir.file("a.png"), dir.file("b.bmp")});
  EXPECT_EQ(FirstBytes(dir.file("out/a.png"), 3), kJpegMagic);
  EXPECT_EQ(FirstBytes(dir.file("out/b.bmp"), 3), kJpegMagic);
  // 20 is the background's width; the list picture is 2 wide.
  EXPECT_EQ(Out("a.png").width(), 20);

  SaveBitmapByExt(test::MakePattern(4, 4), ".bmp", dir.file("bg.bmp"));
  // This run replaces the JPEG data left in out/a.png, so the "BM" check also shows that the
  // format follows the new background.
  Run(dir.file("bg.bmp"), 0, 0, {dir.file("a.png")});
  EXPECT_EQ(FirstBytes(dir.file("out/a.png"), 2), "BM");
}

TEST_F(CombineRun, JpegIsWrittenAtQuality90) {
  SaveBitmapByExt(test::MakePhoto(64, 48), ".jpg", dir.file("bg.jpg"));
  // A list file that cannot be decoded leaves nothing to paste, so the output is the background
  // re-encoded. The reference file below saves the same decoded pixels directly, which makes equal
  // sizes a sign of equal encoder settings.
  test::WriteTextFile(dir.file("none.png"), "not a picture");
  Run(dir.file("bg.jpg"), 0, 0, {dir.file("none.png")});
  KitImage bg;
  ASSERT_TRUE(bg.Load(dir.file("bg.jpg"), kKitJpeg));
  ASSERT_TRUE(bg.Save(dir.file("q90.jpg"), kKitJpeg));
  EXPECT_EQ(std::filesystem::file_size(dir.file("out/none.png")),
            std::filesystem::file_size(dir.file("q90.jpg")));
}

TEST_F(CombineRun, UnknownBackgroundExtensionKeepsTheContentsFormat) {
  const Bitmap background = test::MakePattern(5, 4);
  SaveBitmapByExt(background, ".png", dir.file("bg.dat"));
  // PNG data under a .jpg name: neither this extension nor the background's .dat may decide the
  // output format.
  SaveBitmapByExt(test::MakeSolid(1, 1, clRed), ".png", dir.file("a.jpg"));
  Run(dir.file("bg.dat"), 0, 0, {dir.file("a.jpg")});
  EXPECT_EQ(FirstBytes(dir.file("out/a.jpg"), 4), kPngMagic);
  EXPECT_EQ(PixelColor(Out("a.jpg"), 0, 0), clRed);
}

// Every file starts from a fresh copy: the first file's paste does not show on the second.
TEST_F(CombineRun, FreshBackgroundForEveryFile) {
  const Bitmap background = test::MakePattern(6, 6);
  SaveBitmapByExt(background, ".png", dir.file("bg.png"));
  // Covers all 36 pixels, so a paste left over from this file would turn (5, 5) of the second
  // output red.
  SaveBitmapByExt(test::MakeSolid(6, 6, clRed), ".png", dir.file("1.png"));
  SaveBitmapByExt(test::MakeSolid(1, 1, clBlack), ".png", dir.file("2.png"));
  Run(dir.file("bg.png"), 0, 0, {dir.file("1.png"), dir.file("2.png")});
  const Bitmap second = Out("2.png");
  EXPECT_EQ(PixelColor(second, 0, 0), clBlack);
  EXPECT_EQ(PixelColor(second, 5, 5), PixelColor(background, 5, 5));
}

// The workers' jobs share the background one of them loaded, but never a picture of a file that
// has changed since, and a job keeps the picture it was prepared with.
TEST_F(CombineRun, JobsShareTheBackgroundOnlyWhileItsFileIsUnchanged) {
  SaveBitmapByExt(test::MakeSolid(5, 4, clRed), ".png", dir.file("bg.png"));
  SaveBitmapByExt(test::MakeSolid(1, 1, clBlack), ".png", dir.file("dot.png"));
  CombineJob first({dir.file("bg.png"), 0, 0}), second({dir.file("bg.png"), 0, 0});
  first.Prepare();
  second.Prepare();
  // Both the size and the colour change, so a stale picture would show in either check. The first
  // two jobs are already prepared and must go on working from memory.
  SaveBitmapByExt(test::MakeSolid(6, 3, clWhite), ".png", dir.file("bg.png"));
  CombineJob third({dir.file("bg.png"), 0, 0});
  third.Prepare();
  const struct {
    CombineJob* job;
    int width;
    Color color;
  } cases[] = {{&first, 5, clRed}, {&second, 5, clRed}, {&third, 6, clWhite}};
  for (const auto& c : cases) {
    c.job->HandleFile(dir.file("dot.png"), dir.file("out"));
    const Bitmap out = Out("dot.png");
    ASSERT_EQ(out.width(), c.width);
    EXPECT_EQ(PixelColor(out, 0, 0), clBlack);
    // (2, 2) lies outside the 1 × 1 dot and inside both backgrounds, 5 × 4 and 6 × 3, so it shows
    // which one the job holds.
    EXPECT_EQ(PixelColor(out, 2, 2), c.color);
  }
}

// The background the workers share is reserved once for the whole run: a limit it alone exceeds
// fails every entry naming it, a file that does not fit beside it is refused (never left waiting
// for memory that does not come back), and one that fits is written. Two workers' jobs share one
// picture: held twice, the 150 000-byte case would refuse the file.
TEST_F(CombineRun, TheSharedBackgroundIsHeldOnceInTheRunsBudget) {
  SaveBitmapByExt(test::MakeSolid(200, 100, clRed), ".png", dir.file("bg.png"));  // 60 000 bytes held
  SaveBitmapByExt(test::MakeSolid(2, 2, clBlack), ".png", dir.file("dot.png"));
  const struct {
    uint64_t limit;
    bool written;
    const char* error;
  } cases[] = {
      {40000, false, "the background picture (200 \xC3\x97 100) needs"},
      {100000, false, "once the background picture (200 \xC3\x97 100)"},
      {150000, true, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir.file("out/dot.png"));
    CombineJob first({dir.file("bg.png"), 0, 0}), second({dir.file("bg.png"), 0, 0});
    first.Prepare();
    second.Prepare();
    MemoryBudget budget(c.limit);
    RunHooks hooks;
    hooks.budget = &budget;
    const std::vector<std::string> entries{dir.file("dot.png"), dir.file("dot.png")};
    const std::vector<EntryResult> results =
        RunEntries({&first, &second}, entries, {{0}, {1}}, dir.file("out"), hooks);
    for (const EntryResult& result : results) {
      EXPECT_EQ(result.status, c.written ? EntryStatus::kHandled : EntryStatus::kFailed) << c.limit;
      EXPECT_NE(result.error.find(c.error), std::string::npos) << c.limit << ": " << result.error;
    }
    EXPECT_EQ(std::filesystem::exists(dir.file("out/dot.png")), c.written) << c.limit;
    EXPECT_EQ(budget.inUse(), 0u);
    EXPECT_EQ(budget.heldForRun(), 0u);
  }
}

TEST_F(CombineRun, UnloadableListFileGivesTheBackgroundCopy) {
  const Bitmap background = test::MakePattern(5, 4);
  SaveBitmapByExt(background, ".png", dir.file("bg.png"));
  test::WriteTextFile(dir.file("broken.png"), "not a picture");
  // One source exists but cannot be decoded, the other does not exist; neither stops the run.
  Run(dir.file("bg.png"), 0, 0, {dir.file("broken.png"), dir.file("missing.bmp")});
  for (const char* name : {"broken.png", "missing.bmp"}) {
    const Bitmap out = Out(name);
    ASSERT_EQ(out.width(), 5);
    EXPECT_EQ(PixelColor(out, 0, 0), PixelColor(background, 0, 0));
    EXPECT_EQ(PixelColor(out, 4, 3), PixelColor(background, 4, 3));
  }
}

TEST_F(CombineRun, MissingBackgroundWritesNothing) {
  SaveBitmapByExt(test::MakeSolid(2, 2, clRed), ".png", dir.file("a.png"));
  test::WriteTextFile(dir.file("bad.jpg"), "not a picture");
  // Unlike a missing output folder, a background that is absent or undecodable raises no exception
  // from Prepare or HandleFile.
  EXPECT_NO_THROW(Run(dir.file("none.png"), 0, 0, {dir.file("a.png")}));
  EXPECT_NO_THROW(Run(dir.file("bad.jpg"), 0, 0, {dir.file("a.png")}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/a.png")));
}

TEST_F(CombineRun, MissingOutputFolderEndsTheRun) {
  SaveBitmapByExt(test::MakePattern(5, 4), ".png", dir.file("bg.png"));
  SaveBitmapByExt(test::MakeSolid(2, 2, clRed), ".png", dir.file("a.png"));
  CombineJob job({dir.file("bg.png"), 0, 0});
  // Prepare stays outside the EXPECT_THROW, so the exception has to come from writing into the
  // missing folder.
  job.Prepare();
  EXPECT_THROW(job.HandleFile(dir.file("a.png"), dir.file("nowhere")), FileError);
}

// Transparent areas of a PNG list picture show the JPEG background through them.
TEST(Combine, TransparentAreasShowTheBackground) {
  TempDir dir;
  SaveBitmapByExt(test::MakePhoto(8, 8), ".jpg", dir.file("bg.jpg"));
  KitImage background;
  ASSERT_TRUE(background.Load(dir.file("bg.jpg"), kKitJpeg));
  KitImage picture = KitImage::Create(2, 1);
  picture.AddAlpha(255);
  // Pixel 0 becomes fully transparent and pixel 1 stays opaque; pasted at (3, 3) they land on (3,
  // 3) and (4, 3).
  picture.AlphaRow(0)[0] = 0;
  KitImage result = background;
  CombineOnto(result, picture, 3, 3);
  EXPECT_EQ(result.PixelColor(3, 3), background.PixelColor(3, 3));
  EXPECT_EQ(result.PixelColor(4, 3), clWhite);
}

// A picture pasted onto a fully transparent PNG background shows in the written file: its pixels
// take their own colour and opacity; the rest of the background stays transparent.
TEST_F(CombineRun, PastedPictureShowsOnATransparentBackground) {
  KitImage clear = KitImage::Create(4, 3);
  clear.AddAlpha(0);
  ASSERT_TRUE(clear.Save(dir.file("clear.png"), kKitPng));
  SaveBitmapByExt(test::MakeSolid(2, 2, clRed), ".png", dir.file("red.png"));
  Run(dir.file("clear.png"), 1, 1, {dir.file("red.png")});
  KitImage out;
  // Loaded as a KitImage instead of through Out, because the checks need the alpha values.
  ASSERT_TRUE(out.Load(dir.file("out/red.png"), kKitPng));
  ASSERT_TRUE(out.hasAlpha());
  EXPECT_EQ(out.PixelColor(1, 1), clRed);
  EXPECT_EQ(out.PixelAlpha(1, 1), 255);
  EXPECT_EQ(out.PixelAlpha(2, 2), 255);
  // The paste covers (1, 1) to (2, 2), so (0, 0) and the last pixel, (3, 2), must keep alpha 0.
  EXPECT_EQ(out.PixelAlpha(0, 0), 0);
  EXPECT_EQ(out.PixelAlpha(3, 2), 0);
}

TEST(Combine, OutputTypeOfTheBackground) {
  TempDir dir;
  SaveBitmapByExt(test::MakePattern(2, 2), ".png", dir.file("bg.jpeg"));  // PNG data, JPEG name
  KitImage bg;
  ASSERT_TRUE(LoadKitByExt(dir.file("bg.jpeg"), bg, OutputOptions{}));
  EXPECT_EQ(CombineOutputType(dir.file("bg.jpeg"), bg, OutputOptions{}), kKitJpeg);
  EXPECT_EQ(CombineOutputType(dir.file("bg.xyz"), bg, OutputOptions{}), kKitPng);
  EXPECT_EQ(CombineOutputType(dir.file("bg.png"), KitImage(), OutputOptions{}), kKitNone);
}

}  // namespace
}  // namespace tessaly
