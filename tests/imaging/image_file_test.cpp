/*
 * Checks how pictures are read, named and written according to their file extension. The first
 * tests work on text alone: they take the extension and name from a path and build the output path
 * from a folder, a source and the chosen format. The fixture then writes encoded pictures into a
 * temporary folder and loads them through LoadBitmapByExt, or saves them with SaveBitmapByExt and
 * reads them back. An extension that is not handled is passed over in silence, while wrong content
 * and files that cannot be opened or written raise separate errors.
 */
#include "imaging/image_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::MakePattern;
using test::MakePhoto;
using test::TempDir;

// Compared character for character with the exception's text, so the spelling must stay as it is.
const char kInvalidPngHeader[] =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it "
    "contains an invalid header. This file may be corruped, try obtaining it again.";

struct NameCase {
  const char* path;
  const char* ext;
  const char* name;
  bool known;
  // The number is 0 exactly in the rows whose extension is not known, and spellings of one format
  // share a number: .jpg, .jpeg, .jpe and .jfif all give 3.
  int kitType;
};

TEST(ImageFileNames, ExtensionNameAndKitTypeFollowTheLastDotAndSlash) {
  const NameCase cases[] = {
      {"/pics/photo.JPG", ".JPG", "photo.JPG", true, 3},
      {"/pics/photo.JPEG", ".JPEG", "photo.JPEG", true, 3},
      {"photo.jpeg", ".jpeg", "photo.jpeg", true, 3},
      {"/a/p.png", ".png", "p.png", true, 4},
      {"/a/p.Bmp", ".Bmp", "p.Bmp", true, 1},
      {"/a/p.jpe", ".jpe", "p.jpe", true, 3},  // the rarer spellings of JPEG
      {"/a/p.JFIF", ".JFIF", "p.JFIF", true, 3},
      {"/a/p.gif", ".gif", "p.gif", true, 6},
      {"/a/p.tif", ".tif", "p.tif", true, 5},
      {"/a/p.TIFF", ".TIFF", "p.TIFF", true, 5},
      {"/a/p.WebP", ".WebP", "p.WebP", true, 7},
      {"/a/p.heic", ".heic", "p.heic", true, 8},
      {"/a/p.heif", ".heif", "p.heif", true, 8},
      {"/a/p.avif", ".avif", "p.avif", true, 8},
      {"/a/p.pcx", ".pcx", "p.pcx", false, 0},
      {"/a/p.jp2", ".jp2", "p.jp2", false, 0},
      {"/a/x.y/file", "", "file", false, 0},  // the only dot is in a folder name
      {"noext", "", "noext", false, 0},
      {"/a/.png", ".png", ".png", true, 4},
      {"/a/x.tar.png", ".png", "x.tar.png", true, 4},
      {"/a/disk:p.png", ".png", "disk:p.png", true, 4},  // ":" is an ordinary character
      {"/a/file.", ".", "file.", false, 0},
      {"/a/x.y/", "", "", false, 0},
      {"", "", "", false, 0},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    std::string lower = c.ext;
    for (char& ch : lower) ch = char(std::tolower(ch));
    // Only these two spellings are replaced; ".jpeg" and ".tiff" keep their own lower-case form.
    if (lower == ".jpe" || lower == ".jfif") lower = ".jpg";  // the format they name
    EXPECT_EQ(LowerExt(c.path), lower) << c.path;
    EXPECT_EQ(IsKnownExt(ExtractFileExt(c.path)), c.known) << c.path;
    EXPECT_EQ(KitTypeByExt(ExtractFileExt(c.path)), c.kitType) << c.path;
  }
}

// The result is the folder text, one "/" and the file name, with nothing tidied: an empty folder
// gives "/file", at the root.
TEST(ImageFileNames, OutputPathIsTheFolderTextAsTypedPlusTheFileName) {
  const char* cases[][3] = {
      {"/out", "/in/p.png", "/out/p.png"},
      {"/out/", "/in/p.png", "/out//p.png"},  // trailing "/" doubles, naming the same file
      {" /out ", "/in/a b.jpg", " /out /a b.jpg"},  // not trimmed
      {"/out", "p.bmp", "/out/p.bmp"},
      {"", "/in/x.y/file", "/file"},
      // Formats that are never written go out as JPEG under the name with ".jpg".
      {"/out", "/in/p.HEIC", "/out/p.jpg"},
      {"/out", "/in/a.b.avif", "/out/a.b.jpg"},
      {"/out", "/in/p.heif", "/out/p.jpg"},
      {"/out", "/in/p.webp", "/out/p.webp"},
      {"/out", "/in/p.TIF", "/out/p.TIF"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputPath(c[0], c[1], OutputOptions{}), c[2]) << c[0] << " + " << c[1];
}

// A chosen format replaces just the last extension, so "a.b.heic" becomes "a.b.webp", and a name
// without one gets it appended. With kSame the source's own extension stays, except where that
// format is not written.
TEST(ImageFileNames, AChosenOutputFormatGivesEveryOutputItsExtension) {
  const struct {
    OutputFormat format;
    const char* source;
    const char* output;
  } cases[] = {{OutputFormat::kSame, "/in/p.png", "/out/p.png"},
               {OutputFormat::kSame, "/in/p.heic", "/out/p.jpg"},
               {OutputFormat::kWebp, "/in/p.JPG", "/out/p.webp"},
               {OutputFormat::kWebp, "/in/a.b.heic", "/out/a.b.webp"},
               {OutputFormat::kTiff, "/in/p.png", "/out/p.tif"},
               {OutputFormat::kPng, "/in/noext", "/out/noext.png"},
               {OutputFormat::kJpeg, "/in/p.bmp", "/out/p.jpg"}};
  for (const auto& c : cases) {
    OutputOptions options;
    options.outputFormat = c.format;
    EXPECT_EQ(OutputPath("/out", c.source, options), c.output) << c.source;
    // OutputExt and OutputPath must agree, or a file would be encoded in another format than its
    // name says.
    EXPECT_EQ(OutputExt(c.source, options), LowerExt(c.output)) << c.source;
  }
}

// Compares sizes and colours but not pixel formats. As the ASSERTs leave only this helper, a
// caller goes on after a mismatch.
void ExpectSamePixels(const Bitmap& a, const Bitmap& b) {
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) ASSERT_EQ(PixelColor(a, x, y), PixelColor(b, x, y)) << x << "," << y;
  }
}

class ImageFileTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::vector<uint8_t>& data) {
    const std::string path = dir.file(name);
    // Names such as "x.y/file" need their folder made before the write.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileAtomic(path, data);
    return path;
  }
  TempDir dir;
  // A row of 9 pixels takes 27 bytes, which BMP pads to 28, so an error in the padding would show.
  Bitmap pattern = MakePattern(9, 5);
};

TEST_F(ImageFileTest, LoadsByExtensionOnly) {
  const std::vector<uint8_t> jpeg = EncodeJpeg(MakePhoto(9, 5));
  const std::vector<uint8_t> png = EncodePng(pattern);
  const std::vector<uint8_t> bmp = WriteBmp(pattern);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* data;
    bool read;
  };
  // The unread rows hold valid PNG, BMP or JPEG data, which shows that the extension alone decides
  // and the content is not looked at.
  const Case cases[] = {
      {"a.jpg", &jpeg, true},   {"b.JPEG", &jpeg, true},  {"c.Jpg", &jpeg, true},
      {"d.png", &png, true},    {"e.PNG", &png, true},    {"f.bmp", &bmp, true},
      {"g.BMP", &bmp, true},    {"h.jpe", &jpeg, true},   {"i.pcx", &png, false},
      {"k.JFIF", &jpeg, true},
      {"j.jp2", &bmp, false},   {"x.y/file", &png, false}, {"noext", &jpeg, false},
  };
  for (const Case& c : cases) {
    const std::string path = Put(c.name, *c.data);
    Bitmap fresh;
    LoadBitmapByExt(path, fresh, OutputOptions{});
    EXPECT_EQ(fresh.empty(), !c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(fresh.width(), 9) << c.name;
      EXPECT_EQ(fresh.format(), PixelFormat::pf24bit) << c.name;
    }
    // A picture of another size shows whether the load touched it: the width becomes 9 after a
    // read and stays 3 otherwise.
    Bitmap kept = MakePattern(3, 2);
    LoadBitmapByExt(path, kept, OutputOptions{});
    EXPECT_EQ(kept.width(), c.read ? 9 : 3) << c.name << ": an unread file leaves the picture as it was";
  }
  // PNG and BMP lose nothing, so their pixels can be compared exactly; for the JPEG files only the
  // size and format are checked.
  ExpectSamePixels(pattern, [&] { Bitmap b; LoadBitmapByExt(dir.file("d.png"), b, OutputOptions{}); return b; }());
  ExpectSamePixels(pattern, [&] { Bitmap b; LoadBitmapByExt(dir.file("f.bmp"), b, OutputOptions{}); return b; }());
}

TEST_F(ImageFileTest, WrongContentAndMissingFilesRaiseErrors) {
  const std::string jpegAsPng = Put("photo.png", EncodeJpeg(pattern));
  const std::string pngAsJpeg = Put("photo.jpg", EncodePng(pattern));
  const std::string pngAsBmp = Put("photo.bmp", EncodePng(pattern));
  Bitmap b;
  try {
    LoadBitmapByExt(jpegAsPng, b, OutputOptions{});
    // Reached only if the load did not throw.
    FAIL();
  } catch (const ImageReadError& e) {
    EXPECT_STREQ(e.what(), kInvalidPngHeader);
  }
  EXPECT_THROW(LoadBitmapByExt(pngAsJpeg, b, OutputOptions{}), ImageReadError);
  EXPECT_THROW(LoadBitmapByExt(pngAsBmp, b, OutputOptions{}), ImageReadError);
  // The failed loads so far must have left the picture empty.
  EXPECT_TRUE(b.empty());
  for (const char* name : {"none.png", "none.jpg", "none.bmp"}) {
    try {
      LoadBitmapByExt(dir.file(name), b, OutputOptions{});
      // Records the failure and goes on to the next name, where FAIL would end the test.
      ADD_FAILURE() << name;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(dir.file(name)), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(LoadBitmapByExt(dir.file("none.pcx"), b, OutputOptions{}));  // not read, so not opened
  // The new formats refuse other content and missing files alike.
  for (const char* name : {"photo.webp", "photo.tif", "photo.gif", "photo.heic", "photo.avif"}) {
    // The two errors keep the causes apart: content of another format is an ImageReadError, a
    // missing file a FileError.
    EXPECT_THROW(LoadBitmapByExt(Put(name, EncodePng(pattern)), b, OutputOptions{}), ImageReadError) << name;
    EXPECT_THROW(LoadBitmapByExt(dir.file(std::string("none-") + name), b, OutputOptions{}), FileError) << name;
  }
}

TEST_F(ImageFileTest, SavesInTheFormatTheExtensionNames) {
  Bitmap back;
  SaveBitmapByExt(pattern, ".png", dir.file("o.png"));
  LoadBitmapByExt(dir.file("o.png"), back, OutputOptions{});
  ExpectSamePixels(pattern, back);

  SaveBitmapByExt(pattern, ".BMP", dir.file("o.bmp"));
  LoadBitmapByExt(dir.file("o.bmp"), back, OutputOptions{});
  ExpectSamePixels(pattern, back);

  // The extension names the format, whatever the file is called.
  SaveBitmapByExt(pattern, ".jpeg", dir.file("o.png"));
  const std::vector<uint8_t> written = ReadWholeFile(dir.file("o.png"));
  ASSERT_GE(written.size(), 3u);
  // FF D8 opens every JPEG stream. The file held a PNG until this save, so the bytes also show
  // that it was replaced.
  EXPECT_EQ(written[0], 0xFF);
  EXPECT_EQ(written[1], 0xD8);
  EXPECT_EQ(DecodeJpeg(written).width(), 9);

  // For these extensions nothing is written and no error is raised. "png" is among them because
  // the leading dot is part of the extension.
  for (const char* ext : {".pcx", ".ppm", "", "png"}) {
    SaveBitmapByExt(pattern, ext, dir.file("skip.out"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("skip.out"))) << ext;
  }
  EXPECT_EQ(std::vector<std::string>{}, [&] {
    std::vector<std::string> temporaries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      // A name that begins with a dot counts as a temporary file left behind by a save; none may
      // remain.
      if (e.path().filename().string()[0] == '.') temporaries.push_back(e.path().filename());
    }
    return temporaries;
  }());
}

TEST_F(ImageFileTest, SavedFilesLoadInTheFormatOfTheTable) {
  // A grey 8-bit picture saved as JPEG gives a colour file with equal channels.
  Bitmap grey;
  grey.palette.resize(256);
  for (int i = 0; i < 256; ++i) grey.palette[i] = RGB(uint8_t(i), uint8_t(i), uint8_t(i));
  grey.SetFormatRaw(PixelFormat::pf8bit);
  grey.SetSize(16, 16);
  for (int y = 0; y < 16; ++y) {
    // Over the 16 × 16 pixels, x * 16 + y gives each value from 0 to 255 once, so the whole
    // palette is in use.
    for (int x = 0; x < 16; ++x) grey.ScanLine(y)[x] = uint8_t(x * 16 + y);
  }
  SaveBitmapByExt(grey, ".jpg", dir.file("g.jpg"));
  Bitmap back;
  LoadBitmapByExt(dir.file("g.jpg"), back, OutputOptions{});
  ASSERT_EQ(back.format(), PixelFormat::pf24bit);
  // Points at pixel (7, 7), with three bytes to a pixel. JPEG may shift the grey a little, so only
  // the equality of the channels is checked.
  const uint8_t* p = back.ScanLine(7) + 3 * 7;
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);

  // Palette pictures come back from PNG with their depth, palette and transparent colour.
  grey.transparent = true;
  // Index 17 occurs in the picture, at x = 1, y = 1, so the transparent colour belongs to a real
  // pixel.
  grey.transparentColor = grey.palette[17];
  SaveBitmapByExt(grey, ".png", dir.file("g.png"));
  LoadBitmapByExt(dir.file("g.png"), back, OutputOptions{});
  EXPECT_EQ(back.format(), PixelFormat::pf8bit);
  EXPECT_EQ(back.palette, grey.palette);
  EXPECT_TRUE(back.transparent);
  EXPECT_EQ(back.transparentColor, grey.palette[17]);
  ExpectSamePixels(grey, back);
}

TEST_F(ImageFileTest, ReplacesTargetsAndReportsUnwritableOnes) {
  const std::string out = OutputPath(dir.path() + "/", "/src/p.png", OutputOptions{});  // doubled "/"
  // The first picture is 4 × 4 and the second 9 × 5, so a file that was not replaced would fail on
  // its size.
  SaveBitmapByExt(MakePattern(4, 4), ".png", out);
  SaveBitmapByExt(pattern, ".png", out);
  Bitmap back;
  LoadBitmapByExt(dir.file("p.png"), back, OutputOptions{});
  ExpectSamePixels(pattern, back);

  // Saving does not create the missing folder, and the message must give the path in quotes.
  // ".heic" raises the error too and is not passed over like ".pcx".
  for (const char* ext : {".png", ".jpg", ".bmp", ".webp", ".tif", ".gif", ".heic"}) {
    const std::string path = dir.file(std::string("missing/p") + ext);
    try {
      SaveBitmapByExt(pattern, ext, path);
      ADD_FAILURE() << ext;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
    }
  }
  // An empty picture cannot be encoded and gives the same kind of error as a failed write, so a
  // caller can handle both in one place.
  EXPECT_THROW(SaveBitmapByExt(Bitmap(), ".jpg", dir.file("empty.jpg")), FileError);
  EXPECT_THROW(SaveBitmapByExt(Bitmap(), ".png", dir.file("empty.png")), FileError);
  for (const char* ext : {".webp", ".tiff", ".gif"}) {
    EXPECT_THROW(SaveBitmapByExt(Bitmap(), ext, dir.file(std::string("empty") + ext)), FileError) << ext;
  }
}

}  // namespace
}  // namespace tessaly
