/*
 * Checks the batch job that turns pictures into JPEGs at a chosen quality, and the preview round
 * trip that encodes a picture and puts the decoded result in its place. The job tests share a
 * fixture with an "in" and an "out" folder: each one writes sources into the first, runs
 * HandleFile, and judges the job by the files found in the second. The preview tests control where
 * the temporary file can go by passing unusable folders and redirecting TMPDIR. The last test
 * compares our decoded pixels with those of the djpeg program and is skipped where that is not
 * installed.
 */
#include "operations/filesize.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/jpeg_codec.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Only the text after the last dot is replaced, so "x.y.png" keeps its "x.y". A name without a dot
// gains the extension, and a trailing dot counts as an empty extension: "a." becomes "a.jpg", not
// "a..jpg".
TEST(JpegOutputName, ReplacesTheLastExtension) {
  const struct {
    const char* source;
    const char* output;
  } cases[] = {
      {"x.y.png", "x.y.jpg"}, {"a.JPEG", "a.jpg"}, {"Photo.PNG", "Photo.jpg"},
      {"a.bmp", "a.jpg"},     {"a.jpg", "a.jpg"},  {"noext", "noext.jpg"},
      {"a.", "a.jpg"},        {"p.gif", "p.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(JpegOutputName(c.source), c.output) << c.source;
}

// A dot in a folder name must not be taken for the start of an extension, hence "/in/x.y/file".
// The folder is joined with a slash even when it already ends in one; POSIX reads the doubled
// slash as one.
TEST(JpegOutputPath, UsesOnlyTheFileNameOfTheSource) {
  EXPECT_EQ(JpegOutputPath("/out", "/in/Photo.PNG"), "/out/Photo.jpg");
  EXPECT_EQ(JpegOutputPath("/out", "/in/x.y/file"), "/out/file.jpg");
  EXPECT_EQ(JpegOutputPath("/out/", "/in/a.bmp"), "/out//a.jpg");
}

class FileSizeJobTest : public testing::Test {
 protected:
  test::TempDir dir;
  std::string in(const std::string& name) const { return dir.path() + "/in/" + name; }
  std::string out(const std::string& name = "") const { return dir.path() + "/out/" + name; }
  void SetUp() override {
    fs::create_directory(dir.path() + "/in");
    fs::create_directory(dir.path() + "/out");
  }
  static FileSizeJob Job(int quality) { return FileSizeJob(FileSizeParams{quality}); }
};

TEST_F(FileSizeJobTest, EveryFormatBecomesAJpegOfTheSamePicture) {
  const Bitmap photo = test::MakePhoto(48, 32);
  // The files keep their upper-case extension on disk while the encoder is picked by the
  // lower-case one, so b.BMP also shows that HandleFile ignores case.
  for (const char* name : {"p.png", "b.BMP", "j.jpeg"}) SaveBitmapByExt(photo, LowerExt(name), in(name));
  FileSizeJob job = Job(95);
  for (const char* name : {"p.png", "b.BMP", "j.jpeg"}) job.HandleFile(in(name), dir.path() + "/out");
  for (const char* name : {"p.jpg", "b.jpg", "j.jpg"}) {
    Bitmap back;
    ReadJpegFile(out(name), back);
    ASSERT_EQ(back.width(), 48) << name;
    ASSERT_EQ(back.height(), 32) << name;
    // JPEG is lossy even at quality 95, so one sample pixel is compared per channel with a margin
    // of 12 instead of for equality.
    const Color want = PixelColor(photo, 20, 10), got = PixelColor(back, 20, 10);
    EXPECT_NEAR(RedOf(got), RedOf(want), 12) << name;
    EXPECT_NEAR(GreenOf(got), GreenOf(want), 12) << name;
    EXPECT_NEAR(BlueOf(got), BlueOf(want), 12) << name;
  }
}

TEST_F(FileSizeJobTest, JpegSourcesAreEncodedAgainAtTheRunsQuality) {
  WriteJpegFile(test::MakePhoto(64, 64), in("a.jpg"), 100);
  // The source was written at quality 100. A plain copy would have the same size, so a strictly
  // smaller result shows that the picture was encoded again.
  Job(20).HandleFile(in("a.jpg"), dir.path() + "/out");
  EXPECT_LT(fs::file_size(out("a.jpg")), fs::file_size(in("a.jpg")));
}

TEST_F(FileSizeJobTest, LaterSourceOfTheSameNameReplacesTheEarlier) {
  SaveBitmapByExt(test::MakePhoto(20, 10), ".png", in("a.png"));
  SaveBitmapByExt(test::MakePhoto(30, 12), ".bmp", in("a.bmp"));
  FileSizeJob job = Job(75);
  // Both sources map to out/a.jpg. Their widths, 20 and 30, tell which of them the remaining file
  // came from.
  job.HandleFile(in("a.png"), dir.path() + "/out");
  job.HandleFile(in("a.bmp"), dir.path() + "/out");
  Bitmap back;
  ReadJpegFile(out("a.jpg"), back);
  EXPECT_EQ(back.width(), 30);
}

TEST_F(FileSizeJobTest, WritesJpegWhateverOutputFormatIsChosenAndReadsTheNewFormats) {
  OutputOptions options;
  // The job accepts this choice of WebP but still writes JPEG. The check below reads the first
  // three bytes, since the name alone would not prove the content.
  options.outputFormat = OutputFormat::kWebp;
  for (const char* name : {"p.tif", "g.gif", "w.webp"}) SaveBitmapByExt(test::MakePhoto(20, 10), LowerExt(name), in(name));
  FileSizeJob job = Job(60);
  job.SetOutputOptions(options);
  for (const char* name : {"p.tif", "g.gif", "w.webp"}) job.HandleFile(in(name), dir.path() + "/out");
  for (const char* name : {"p.jpg", "g.jpg", "w.jpg"}) {
    EXPECT_EQ(test::FirstBytes(out(name), 3), test::kJpegMagic) << name;
  }
  EXPECT_FALSE(fs::exists(out("p.webp")));
}

TEST_F(FileSizeJobTest, UnknownExtensionWritesNothing) {
  // The content starts with a GIF signature under an extension the job does not know, so the
  // extension decides and not the bytes. Neither call may throw, as that would fail the test too.
  test::WriteTextFile(in("x.pcx"), "GIF89a");
  test::WriteTextFile(in("noext"), "data");
  FileSizeJob job = Job(75);
  job.HandleFile(in("x.pcx"), dir.path() + "/out");
  job.HandleFile(in("noext"), dir.path() + "/out");
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(FileSizeJobTest, BadSourceAndMissingFolderThrow) {
  test::WriteTextFile(in("bad.jpg"), "not a jpeg at all");
  SaveBitmapByExt(test::MakePhoto(20, 10), ".png", in("a.png"));
  FileSizeJob job = Job(75);
  EXPECT_THROW(job.HandleFile(in("bad.jpg"), dir.path() + "/out"), ImageReadError);
  // a.png is readable, so only the absent folder can cause this error: the job does not create its
  // output folder.
  EXPECT_THROW(job.HandleFile(in("a.png"), dir.path() + "/missing"), FileError);
}

TEST_F(FileSizeJobTest, HigherQualityGivesLargerFiles) {
  SaveBitmapByExt(test::MakePhoto(160, 120), ".png", in("p.png"));
  // Starting at 0 makes the first pass require a file that is not empty. Each later pass
  // overwrites p.jpg and must exceed the size just before it.
  uintmax_t previous = 0;
  for (int quality : {5, 25, 50, 75, 90, 100}) {
    Job(quality).HandleFile(in("p.png"), dir.path() + "/out");
    const uintmax_t size = fs::file_size(out("p.jpg"));
    EXPECT_GT(size, previous) << "quality " << quality;
    previous = size;
  }
}

// Points the system's temporary folder at a folder of the test while it runs.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& path) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (old_) setenv("TMPDIR", old_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  // Empty means the variable was not set at all, which differs from being set to an empty text;
  // the destructor then removes it instead of setting it.
  std::optional<std::string> old_;
};

TEST(JpegPreviewRoundTrip, ShowsTheDecodedResultAndRemovesTheFile) {
  test::TempDir program;
  Bitmap picture = test::MakePhoto(40, 30);
  int64_t bytes = 0;
  JpegPreviewRoundTrip(picture, 50, program.path(), bytes);
  EXPECT_EQ(picture.width(), 40);
  EXPECT_EQ(picture.height(), 30);
  // The picture now holds the decoded result, so the expected size comes from encoding a new copy
  // of the same photo at the same quality.
  EXPECT_EQ(bytes, int64_t(EncodeJpeg(test::MakePhoto(40, 30), 50).size()));
  EXPECT_TRUE(fs::is_empty(program.path()));
}

TEST(JpegPreviewRoundTrip, FallsBackToTheTemporaryFolderWithoutReplacingAnything) {
  test::TempDir base;
  test::WriteTextFile(base.file("file"), "x");
  fs::create_directory(base.file("tmp"));
  // Occupies a name in the fallback folder, to show that a file already there is neither
  // overwritten nor deleted.
  test::WriteTextFile(base.file("tmp/jpegtmp.jpg"), "the user's own");
  ScopedTmpDir tmp(base.file("tmp"));
  Bitmap picture = test::MakePhoto(40, 30);
  int64_t bytes = 0;
  // A program folder below a regular file cannot hold any file.
  JpegPreviewRoundTrip(picture, 50, base.file("file/sub"), bytes);
  EXPECT_EQ(picture.width(), 40);
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(test::ReadTextFile(base.file("tmp/jpegtmp.jpg")), "the user's own");
  int left = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(base.file("tmp"))) ++left;
  // Only the file planted above may remain, so the round trip's own temporary file must be gone.
  EXPECT_EQ(left, 1);
}

TEST(JpegPreviewRoundTrip, NoWritableFolderRaisesFileErrorAndKeepsThePicture) {
  test::TempDir base;
  test::WriteTextFile(base.file("file"), "x");
  // Both the program folder and the fallback lie below a regular file, so no place is left to
  // write. The 7 in bytes shows that a failed call leaves the output argument alone.
  ScopedTmpDir tmp(base.file("file/none"));
  Bitmap picture = test::MakePhoto(40, 30);
  const Color before = PixelColor(picture, 3, 4);
  int64_t bytes = 7;
  EXPECT_THROW(JpegPreviewRoundTrip(picture, 50, base.file("file/sub"), bytes), FileError);
  EXPECT_EQ(PixelColor(picture, 3, 4), before);
  EXPECT_EQ(bytes, 7);
}

// Reads a binary PPM (P6) as djpeg writes it.
bool ReadPpm(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  // A maximum of 255 means one byte per sample, which the size computed below relies on.
  if (magic != "P6" || maxValue != 255) return false;
  // One whitespace byte separates the header from the samples, and >> leaves it in the stream.
  // Without this call every sample would shift by one byte.
  in.get();
  rgb.resize(size_t(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  // A file shorter than the header promises sets the stream's fail bit, so a truncated picture
  // returns false.
  return bool(in);
}

TEST(JpegReference, OurDecodeMatchesDjpegWithinJpegTolerance) {
  if (std::system("command -v djpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "djpeg not installed";
  test::TempDir dir;
  SaveBitmapByExt(test::MakePhoto(37, 23), ".png", dir.file("p.png"));
  FileSizeJob(FileSizeParams{75}).HandleFile(dir.file("p.png"), dir.path() + "/");
  const std::string command =
      "djpeg -pnm -outfile '" + dir.file("p.ppm") + "' '" + dir.file("p.jpg") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPpm(dir.file("p.ppm"), width, height, rgb));
  Bitmap ours;
  ReadJpegFile(dir.file("p.jpg"), ours);
  ASSERT_EQ(ours.width(), width);
  ASSERT_EQ(ours.height(), height);
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Color c = PixelColor(ours, x, y);
      // Three bytes per pixel, rows without padding: at width 37, pixel (2, 1) starts at (37 + 2)
      // × 3 = 117.
      const uint8_t* ref = &rgb[(size_t(y) * width + x) * 3];
      worst = std::max({worst, std::abs(RedOf(c) - ref[0]), std::abs(GreenOf(c) - ref[1]),
                        std::abs(BlueOf(c) - ref[2])});
    }
  }
  // Decoders may round differently, so the largest difference in any channel of any pixel may be
  // up to 2 levels.
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace tessaly
