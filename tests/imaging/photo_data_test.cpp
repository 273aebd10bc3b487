/*
 * Checks what a picture file carries besides its pixels (orientation, tags, colour profile,
 * resolution, file date) on its way from a source to an output, and what happens when the output's
 * name is taken. The tests write a source into a temporary folder, tag it, load it, save it
 * directly or through a batch job, and read the output back. The savers get the photo data through
 * the source's path, not through the Bitmap, so the source has to be tagged before the save and
 * still be there during it. OutputOptions decides what is carried over.
 */
#include "imaging/photo_data.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "imaging/image_file.h"
#include "operations/colour.h"
#include "operations/combine.h"
#include "operations/crop.h"
#include "operations/filesize.h"
#include "operations/outline.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "operations/straighten.h"
#include "operations/watermark.h"
#include "platform/bmp_codec.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/orient.h"
#include "platform/png_codec.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::MakePhoto;
using test::PhotoTagsSpec;
using test::ReadPhotoTags;
using test::TempDir;
using Bytes = std::vector<uint8_t>;

// A JPEG of a photo-like picture with the tags of `spec`.
std::string WriteTaggedJpeg(const TempDir& dir, const std::string& name, int width, int height,
                            const PhotoTagsSpec& spec) {
  // The picture has to be on disk first, because WritePhotoTags puts the tags into an existing
  // file.
  const std::string path = dir.file(name);
  WriteJpegFile(MakePhoto(width, height), path);
  test::WritePhotoTags(path, spec);
  return path;
}

// With the default options the picture comes back already turned upright; pass options with
// uprightOnLoad off to get the pixels as stored.
Bitmap Load(const std::string& path, const OutputOptions& options = {}) {
  Bitmap b;
  LoadBitmapByExt(path, b, options);
  return b;
}

TEST(UprightOnLoad, EveryOrientationIsAppliedByEveryLoader) {
  TempDir dir;
  const std::string plain = dir.file("plain.jpg");
  WriteJpegFile(test::MakePattern(3, 2), plain);
  // JPEG loses detail, so the reference is the decoded file and not the pattern itself. The loop
  // copies this same file and changes only its tags, which lets the pixels be compared exactly.
  const Bitmap stored = Load(plain);
  for (int v = 1; v <= 8; ++v) {
    SCOPED_TRACE(v);
    const std::string path = dir.file("o" + std::to_string(v) + ".jpg");
    std::filesystem::copy_file(plain, path);
    PhotoTagsSpec spec;
    spec.orientation = v;
    test::WritePhotoTags(path, spec);
    EXPECT_EQ(ReadPhotoData(path).orientation, v);

    Bitmap expected = stored;
    OrientBitmap(expected, v);
    const Bitmap loaded = Load(path);
    EXPECT_TRUE(test::SamePixels(loaded, expected));
    // Orientations 5 to 8 swap the sides, so the 3x2 picture becomes 2 wide. Its unequal sides are
    // what make a missed quarter turn show here.
    EXPECT_EQ(loaded.width(), v >= 5 ? 2 : 3);
    KitImage kit;
    ASSERT_TRUE(LoadKitByExt(path, kit, OutputOptions{}));
    EXPECT_TRUE(test::SamePixels(ToBitmap(kit), expected));
    // Orientation 1 is already upright, so it is the one value that reports no turn.
    EXPECT_EQ(TurnedOnLoad(path, OutputOptions{}), v != 1);

    // Written again, the file says it is upright.
    const std::string out = dir.file("out" + std::to_string(v) + ".jpg");
    SaveBitmapByExt(loaded, ".jpg", out, path, OutputOptions{});
    // The pixels were turned when loaded. A tag left at v would make the next loader turn them a
    // second time.
    EXPECT_EQ(ReadPhotoTags(out).orientation, 1);
    EXPECT_EQ(Load(out).width(), loaded.width());

    OutputOptions off;
    off.uprightOnLoad = false;
    EXPECT_TRUE(test::SamePixels(Load(path, off), stored));
  }
}

TEST(KeepPhotoData, APortraitPhotoResizedByHalfComesOutPortraitWithItsDateTaken) {
  TempDir dir;
  PhotoTagsSpec spec;
  spec.orientation = 6;
  spec.dateTaken = "2024:05:06 07:08:09";
  spec.thumbnail = true;
  spec.pixelDimensions = true;
  spec.xmpTitle = "Harbour";
  spec.iptcCaption = "Harbour at dawn";
  const std::string source = WriteTaggedJpeg(dir, "phone.jpg", 64, 48, spec);
  // Makes sure the thumbnail was there to begin with; otherwise its absence from the output would
  // prove nothing.
  ASSERT_TRUE(ReadPhotoTags(source).thumbnail);
  std::filesystem::create_directory(dir.file("out"));

  // Stored as 64x48, orientation 6 makes the photo 48x64 upright, and half of that is 24x32. The
  // pixel dimensions in the tags have to follow the new size, and the thumbnail, which still shows
  // the old picture, has to go.
  ResizeParams params;
  params.percent = 50;
  ResizeJob(params).HandleFile(source, dir.file("out"));

  const std::string out = dir.file("out/phone.jpg");
  const Bitmap written = Load(out);
  EXPECT_EQ(written.width(), 24);
  EXPECT_EQ(written.height(), 32);
  const test::PhotoTagsRead tags = ReadPhotoTags(out);
  EXPECT_EQ(tags.orientation, 1);
  EXPECT_EQ(tags.dateTaken, "2024:05:06 07:08:09");
  EXPECT_EQ(tags.pixelX, 24);
  EXPECT_EQ(tags.pixelY, 32);
  EXPECT_FALSE(tags.thumbnail);
  EXPECT_EQ(tags.xmpTitle, "Harbour");
  EXPECT_EQ(tags.iptcCaption, "Harbour at dawn");
}

// The header's segments decide whether the tags are read at all: each kind alone still comes
// over, and a file without any comes out without any.
TEST(KeepPhotoData, EachKindOfTagAloneIsFoundAndAFileWithoutTagsHasNone) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("out"));
  PhotoTagsSpec exif, xmp, iptc;
  exif.dateTaken = "2023:01:02 03:04:05";
  xmp.xmpTitle = "Only XMP";
  iptc.iptcCaption = "Only IPTC";
  const std::pair<const char*, PhotoTagsSpec> cases[] = {
      {"exif", exif}, {"xmp", xmp}, {"iptc", iptc}, {"none", PhotoTagsSpec{}}};
  for (const auto& [name, spec] : cases) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name) + ".jpg";
    const std::string source = WriteTaggedJpeg(dir, file, 32, 24, spec);
    // `tags` is a null pointer when the source has none of the three kinds, so code that uses it
    // has to test it first.
    EXPECT_EQ(SourcePhotoData(source)->tags != nullptr, std::string(name) != "none");
    ResizeParams params;
    params.percent = 50;
    ResizeJob(params).HandleFile(source, dir.file("out"));
    const test::PhotoTagsRead tags = ReadPhotoTags(dir.file("out/" + file));
    // Fields the spec leaves unset are compared too, so a kind of tag that the source did not have
    // must not turn up in the output either.
    EXPECT_EQ(tags.dateTaken, spec.dateTaken);
    EXPECT_EQ(tags.xmpTitle, spec.xmpTitle);
    EXPECT_EQ(tags.iptcCaption, spec.iptcCaption);
    EXPECT_EQ(tags.exif || tags.xmp || tags.iptc, std::string(name) != "none");
  }
}

TEST(KeepPhotoData, StripLeavesNoTagsButKeepsTheProfile) {
  TempDir dir;
  PhotoTagsSpec spec;
  spec.dateTaken = "2024:05:06 07:08:09";
  spec.gps = "N";
  spec.xmpTitle = "Home";
  spec.iptcCaption = "Our street";
  spec.icc = test::MakeIccProfile("Adobe RGB (1998)");
  const std::string source = WriteTaggedJpeg(dir, "home.jpg", 32, 16, spec);
  // The location must be in the source before its removal can mean anything.
  ASSERT_EQ(ReadPhotoTags(source).gps, "N");

  OutputOptions strip;
  strip.keepPhotoData = false;
  // The profile stays because it says how the pixel values are to be read as colours; without it
  // the same numbers would be shown differently. Both formats are tried since each stores its
  // metadata in its own way.
  for (const char* ext : {".jpg", ".png"}) {
    const std::string out = dir.file(std::string("shared") + ext);
    SaveBitmapByExt(Load(source), ext, out, source, strip);
    const test::PhotoTagsRead tags = ReadPhotoTags(out);
    EXPECT_FALSE(tags.exif) << ext;
    EXPECT_FALSE(tags.xmp) << ext;
    EXPECT_FALSE(tags.iptc) << ext;
    EXPECT_EQ(tags.icc, spec.icc) << ext;
  }
}

TEST(KeepPhotoData, APngOutputHoldsTheExifAndXmpOfAJpegSource) {
  TempDir dir;
  PhotoTagsSpec spec;
  spec.dateTaken = "2023:01:02 03:04:05";
  spec.xmpTitle = "Kite";
  const std::string source = WriteTaggedJpeg(dir, "kite.jpg", 20, 10, spec);
  const std::string out = dir.file("kite.png");
  SaveBitmapByExt(Load(source), ".png", out, source, OutputOptions{});
  const test::PhotoTagsRead tags = ReadPhotoTags(out);
  EXPECT_EQ(tags.dateTaken, "2023:01:02 03:04:05");
  EXPECT_EQ(tags.xmpTitle, "Kite");
  // PNG is lossless, so the output must decode to exactly the pixels loaded from the JPEG; adding
  // the tags may not touch them.
  EXPECT_TRUE(test::SamePixels(DecodePng(ReadWholeFile(out)).bitmap, Load(source)));
}

TEST(KeepPhotoData, AFileWithoutPhotoDataIsWrittenAsBefore) {
  TempDir dir;
  const Bitmap picture = MakePhoto(40, 30);
  struct Case {
    const char* ext;
    std::function<void(const Bitmap&, const std::string&)> write;
  };
  const Case cases[] = {
      {".jpg", [](const Bitmap& b, const std::string& p) { WriteJpegFile(b, p); }},
      {".png", [](const Bitmap& b, const std::string& p) { WritePngFile(b, p); }},
      {".bmp", [](const Bitmap& b, const std::string& p) { WriteBmpFile(b, p); }},
  };
  // The same picture is saved once without a source and once with one that has nothing to carry.
  // The bytes must be equal, so not even an empty metadata block may be added.
  for (const Case& c : cases) {
    const std::string source = dir.file(std::string("source") + c.ext);
    c.write(picture, source);
    const std::string plain = dir.file(std::string("plain") + c.ext);
    const std::string carried = dir.file(std::string("carried") + c.ext);
    SaveBitmapByExt(picture, c.ext, plain);
    SaveBitmapByExt(picture, c.ext, carried, source, OutputOptions{});
    EXPECT_EQ(ReadWholeFile(carried), ReadWholeFile(plain)) << c.ext;
  }
}

// The JPEG writers that encode as they go put the same photo data into the header as embedding
// it into an encoded file does, byte for byte: whole pictures (also the kit's), rows from a file,
// rows resized in bands and the file-size tab's re-encoding.
TEST(KeepPhotoData, JpegsWrittenAsTheyAreEncodedHoldWhatEmbeddingPutsIn) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("out"));
  // A profile of more than one segment (65519 bytes each), its size field saying so.
  Bytes wide = test::MakeIccProfile("Wide gamut");
  wide.resize(70000, 0x5A);
  // An ICC profile starts with its size as four bytes, highest first: 0x00011170 is 70000. At
  // 65519 bytes a segment that takes two, the second holding 4481.
  wide[0] = 0, wide[1] = 0x01, wide[2] = 0x11, wide[3] = 0x70;
  PhotoTagsSpec everything;
  everything.dateTaken = "2024:05:06 07:08:09";
  everything.thumbnail = true;
  everything.pixelDimensions = true;
  everything.gps = "N";
  everything.xmpTitle = "Harbour";
  everything.iptcCaption = "Boats at dawn";
  everything.icc = wide;
  struct Case {
    const char* name;
    PhotoTagsSpec spec;
    bool dpi300;
    bool keepTags;
  };
  const Case cases[] = {
      {"everything", everything, true, true},
      {"stripped", everything, true, false},
      {"resolution", PhotoTagsSpec{}, true, true},
      {"nothing", PhotoTagsSpec{}, false, true},
  };
  const Bitmap picture = MakePhoto(48, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.file(std::string(c.name) + ".jpg");
    Bytes jpeg = EncodeJpeg(picture);
    // In a JFIF file byte 13 is the density unit, 1 for dots per inch, and bytes 14 to 17 are the
    // two densities, high byte first: 0x012C is 300. The fixed offsets hold for the encoder's own
    // output, so this is done before tags are added.
    if (c.dpi300) jpeg[13] = 1, jpeg[14] = 0x01, jpeg[15] = 0x2C, jpeg[16] = 0x01, jpeg[17] = 0x2C;
    WriteFileAtomic(source, jpeg);
    // The "resolution" and "nothing" cases skip the tagging, so those sources hold only what the
    // encoder and the line above put there.
    if (c.spec.thumbnail || !c.spec.icc.empty()) test::WritePhotoTags(source, c.spec);
    OutputOptions options;
    options.keepPhotoData = c.keepTags;
    options.jpegQuality = 85;
    const PhotoData data = ReadPhotoData(source);
    const Bitmap decoded = Load(source);
    // The reference way: encode the whole picture, then insert the photo data into the finished
    // bytes. The writers below put the data in while encoding and have to arrive at the same file.
    auto embedded = [&](const Bitmap& pixels, int quality) {
      Bytes bytes = EncodeJpeg(pixels, quality);
      EmbedPhotoData(bytes, PhotoFormat::kJpeg, data, pixels.width(), pixels.height(), options);
      return bytes;
    };
    const Bytes expected = embedded(picture, 85);
    // Guards against an empty comparison: if the embedding dropped the profile, writers that
    // dropped it too would still match.
    if (c.keepTags && c.spec.thumbnail) {
      ASSERT_GT(expected.size(), jpeg.size() + wide.size());
    }

    SaveJpegFrom(picture, dir.file("out/whole.jpg"), 85, source, options);
    EXPECT_EQ(ReadWholeFile(dir.file("out/whole.jpg")), expected);
    SaveBitmapByExt(picture, ".jpg", dir.file("out/by-ext.jpg"), source, options);
    EXPECT_EQ(ReadWholeFile(dir.file("out/by-ext.jpg")), expected);
    KitImage kit;
    ASSERT_TRUE(LoadKitByExt(source, kit, options));
    // The kit was decoded from the JPEG and so differs slightly from `picture`. Putting the
    // original pixels back lets its output be compared with `expected`.
    kit.ReplacePixels(Bitmap(picture));
    EXPECT_TRUE(SaveKitPicture(kit, dir.file("out/kit.jpg"), kKitJpeg, source, options));
    EXPECT_EQ(ReadWholeFile(dir.file("out/kit.jpg")), expected);
    {
      // The header is built from the photo data alone, before a row is encoded. It is declared
      // ahead of the writer, which is given its address, and so outlives it.
      const JpegHeaderData header = JpegPhotoHeader(data, picture.width(), picture.height(), options);
      Bitmap rows = picture;
      JpegRowWriter writer(dir.file("out/rows.jpg"), rows.width(), rows.height(), 85, &header);
      for (int y = 0; y < rows.height(); ++y) {
        const uint8_t* row = rows.ScanLine(y);
        writer.WriteRows(&row, 1);
      }
      // The file is compared only after Commit, once all rows have been handed over.
      writer.Commit();
      EXPECT_EQ(ReadWholeFile(dir.file("out/rows.jpg")), expected);
    }
    ResizeParams half;
    half.percent = 50;
    test::WithOutput(ResizeJob(half), options).HandleFile(source, dir.file("out"));
    // The job works from the file in bands, while this resizes the decoded picture in one go; both
    // must give the same pixels and so the same bytes.
    Bitmap halved;
    ZoomByPercent(decoded, halved, 50);
    EXPECT_EQ(ReadWholeFile(dir.file("out/") + c.name + ".jpg"), embedded(halved, 85));
    // The next job writes to the same name. With the file gone, the last check cannot read the
    // resized picture by mistake.
    std::filesystem::remove(dir.file("out/") + c.name + ".jpg");
    // The tab's own quality of 70 must win over the 85 in the options, as the expected bytes are
    // encoded at 70.
    test::WithOutput(FileSizeJob(FileSizeParams{70}), options).HandleFile(source, dir.file("out"));
    EXPECT_EQ(ReadWholeFile(dir.file("out/") + c.name + ".jpg"), embedded(decoded, 70));
  }
}

// Every tab's start button, as a job that writes `out/<name>` from a source.
struct TabCase {
  const char* name;
  // Gets the test's folder so that a job needing a second file can put it there; only "combine"
  // does, the others ignore it.
  std::function<std::unique_ptr<BatchJob>(const std::string& folder)> make;
  const char* outputName;  // for a source "photo.jpg"
};

// Small but working settings for each job, all suited to a 40x30 photo. A new kind of job is
// covered by the profile test only once it has an entry here.
std::vector<TabCase> EveryTab() {
  return {
      {"watermark",
       [](const std::string&) {
         WatermarkParams p;
         p.text = "T";
         p.font = MakeFontDescription("DejaVu Sans", 9);
         return std::unique_ptr<BatchJob>(new WatermarkJob(p));
       },
       "photo.jpg"},
      {"filesize", [](const std::string&) { return std::unique_ptr<BatchJob>(new FileSizeJob({60})); },
       "photo.jpg"},
      {"combine",
       [](const std::string& folder) {
         // The background is written when the job is made, so it exists before the job runs. At
         // 50x40 it has room for the 40x30 photo placed at 2,2, which reaches to 42x32.
         const std::string background = folder + "/background.jpg";
         WriteJpegFile(test::MakeSolid(50, 40, clWhite), background);
         CombineParams p;
         p.background = background;
         p.x = p.y = 2;
         return std::unique_ptr<BatchJob>(new CombineJob(p));
       },
       "photo.jpg"},
      {"resize",
       [](const std::string&) {
         ResizeParams p;
         p.percent = 50;
         return std::unique_ptr<BatchJob>(new ResizeJob(p));
       },
       "photo.jpg"},
      {"crop",
       [](const std::string&) {
         // The 10x10 cut lies well inside the 40x30 photo.
         CropParams p;
         p.cutWidth = p.cutHeight = 10;
         return std::unique_ptr<BatchJob>(new CropJob(p));
       },
       "photo.jpg"},
      {"rotate",
       [](const std::string&) {
         // RotateJob and StraightenJob take the same RotateParams; the first value picks what is
         // done.
         return std::unique_ptr<BatchJob>(new RotateJob(RotateParams{kTurnRight, {}}));
       },
       "photo.jpg"},
      {"straighten",
       [](const std::string&) {
         return std::unique_ptr<BatchJob>(new StraightenJob(RotateParams{kCorrectHorizontal, {}}));
       },
       "photo.jpg"},
      {"colour",
       [](const std::string&) {
         ColourParams p;
         p.mode = ColourMode::kReplace;
         p.from = clWhite;
         p.to = clBlack;
         return std::unique_ptr<BatchJob>(new ColourJob(p));
       },
       "photo.jpg"},
      {"outline", [](const std::string&) { return std::unique_ptr<BatchJob>(new OutlineJob({})); },
       "photo.jpg"},
  };
}

TEST(KeepColourProfile, AnAdobeRgbJpegKeepsItsProfileThroughEveryTab) {
  TempDir dir;
  PhotoTagsSpec spec;
  spec.icc = test::MakeIccProfile("Adobe RGB (1998)");
  spec.dateTaken = "2022:02:02 02:02:02";
  const std::string source = WriteTaggedJpeg(dir, "photo.jpg", 40, 30, spec);
  // Checks the input first, so that a failure further down points at a tab and not at the tagging.
  ASSERT_EQ(ReadPhotoData(source).icc, spec.icc);
  for (const TabCase& tab : EveryTab()) {
    SCOPED_TRACE(tab.name);
    // Each tab gets a folder of its own, since all of them write a "photo.jpg" and would otherwise
    // meet.
    const std::string out = dir.file(tab.name);
    std::filesystem::create_directory(out);
    auto job = tab.make(dir.path());
    // Prepare comes before the first file. Other tests here run resize and file-size jobs without
    // it, but this list holds all kinds of job.
    job->Prepare();
    job->HandleFile(source, out);
    const test::PhotoTagsRead tags = ReadPhotoTags(out + "/" + tab.outputName);
    EXPECT_EQ(tags.icc, spec.icc);
    EXPECT_EQ(tags.dateTaken, spec.dateTaken);
  }
}

TEST(KeepColourProfile, APngProfileGoesIntoTheJpegOfTheFileSizeTab) {
  TempDir dir;
  const std::string source = dir.file("scan.png");
  WritePngFile(MakePhoto(30, 20), source);
  PhotoTagsSpec spec;
  spec.icc = test::MakeIccProfile("Display P3");
  test::WritePhotoTags(source, spec);
  ASSERT_EQ(ReadPhotoData(source).icc, spec.icc);
  // The source is a PNG but the output is scan.jpg, so the profile has to move from the PNG's iCCP
  // chunk into JPEG segments.
  FileSizeJob({75}).HandleFile(source, dir.path());
  EXPECT_EQ(ReadPhotoTags(dir.file("scan.jpg")).icc, spec.icc);
  // and a PNG written from it has an iCCP chunk again
  SaveBitmapByExt(Load(source), ".png", dir.file("again.png"), source, OutputOptions{});
  EXPECT_EQ(ReadPhotoData(dir.file("again.png")).icc, spec.icc);
}

// A file's stated resolution as ReadPhotoData sees it.
std::tuple<int, uint32_t, uint32_t> ResolutionOf(const std::string& path) {
  const Resolution r = ReadPhotoData(path).resolution;
  // The unit is turned into an int so that the whole result can be compared with a plain tuple.
  return {int(r.unit), r.x, r.y};
}

TEST(KeepResolution, DensityGoesOverWithinAndAcrossFormats) {
  TempDir dir;
  const Bitmap picture = MakePhoto(16, 8);
  // A 300 dpi JPEG: JFIF units 1.
  Bytes jpeg = EncodeJpeg(picture);
  // Unit 0 means that no real density is stated. It shows that the 300 dpi found later can come
  // only from the bytes set next.
  ASSERT_EQ(jpeg[13], 0);
  jpeg[13] = 1, jpeg[14] = 0x01, jpeg[15] = 0x2C, jpeg[16] = 0x01, jpeg[17] = 0x2C;
  const std::string jpg = dir.file("print.jpg");
  WriteFileAtomic(jpg, jpeg);
  // A PNG of 11811 pixels per metre (300 dpi) and a BMP of 2835 (72 dpi).
  const std::string png = dir.file("print.png");
  // PNG counts per metre: 300 / 0.0254 is 11811.02, stored as 11811.
  SaveBitmapByExt(picture, ".png", png, jpg, OutputOptions{});
  EXPECT_EQ(ResolutionOf(png), std::make_tuple(int(Resolution::kPerMetre), 11811u, 11811u));
  const std::string bmpSource = dir.file("screen.bmp");
  Bytes bmp = WriteBmp(picture);
  // The BMP header keeps its horizontal and vertical pixels per metre at offsets 38 and 42, low
  // byte first: 0x0B13 is 2835.
  bmp[38] = 0x13, bmp[39] = 0x0B, bmp[42] = 0x13, bmp[43] = 0x0B;  // 2835
  WriteFileAtomic(bmpSource, bmp);

  struct Case {
    std::string source, ext;
    std::tuple<int, uint32_t, uint32_t> expected;
  };
  // Between formats the unit changes with the number. From PNG to JPEG, 11811 * 0.0254 is
  // 299.9994, which must be rounded to 300; cutting it off would give 299.
  const Case cases[] = {
      {jpg, ".jpg", {Resolution::kPerInch, 300, 300}},
      {png, ".png", {Resolution::kPerMetre, 11811, 11811}},
      {png, ".jpg", {Resolution::kPerInch, 300, 300}},
      {jpg, ".bmp", {Resolution::kPerMetre, 11811, 11811}},
      {bmpSource, ".bmp", {Resolution::kPerMetre, 2835, 2835}},
      {bmpSource, ".png", {Resolution::kPerMetre, 2835, 2835}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = dir.file("out" + std::to_string(n++) + c.ext);
    SaveBitmapByExt(Load(c.source), c.ext, out, c.source, OutputOptions{});
    EXPECT_EQ(ResolutionOf(out), c.expected) << c.source << " → " << c.ext;
  }
}

TEST(KeepFileDates, TheOutputGetsTheSourcesModificationTimeWhenChosen) {
  TempDir dir;
  const std::string source = dir.file("old.png");
  WritePngFile(MakePhoto(8, 8), source);
  // The access time comes first, the modification time second. The value lies far in the past, so
  // a file just written cannot have it by chance.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 123}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  auto mtime = [](const std::string& p) {
    struct stat st;
    stat(p.c_str(), &st);
    // Only whole seconds are compared; the 123 nanoseconds set above are not checked.
    return st.st_mtim.tv_sec;
  };
  SaveBitmapByExt(Load(source), ".png", dir.file("today.png"), source, OutputOptions{});
  // Without the option the output keeps the time at which it was written.
  EXPECT_NE(mtime(dir.file("today.png")), 1000000000);
  OutputOptions keep;
  keep.keepFileDates = true;
  SaveBitmapByExt(Load(source), ".png", dir.file("kept.png"), source, keep);
  EXPECT_EQ(mtime(dir.file("kept.png")), 1000000000);
  // JPEGs streamed to their file, whole and in bands.
  const std::string jpeg = dir.file("old.jpg");
  WriteJpegFile(MakePhoto(16, 16), jpeg);
  ASSERT_EQ(utimensat(AT_FDCWD, jpeg.c_str(), times, 0), 0);
  SaveBitmapByExt(Load(jpeg), ".jpg", dir.file("kept.jpg"), jpeg, keep);
  EXPECT_EQ(mtime(dir.file("kept.jpg")), 1000000000);
  std::filesystem::create_directory(dir.file("out"));
  ResizeParams half;
  half.percent = 50;
  test::WithOutput(ResizeJob(half), keep).HandleFile(jpeg, dir.file("out"));
  EXPECT_EQ(mtime(dir.file("out/old.jpg")), 1000000000);
}

TEST(NameClash, SkipKeepsTheFileAndNumberingFindsTheNextFreeName) {
  TempDir dir;
  const std::string out = dir.file("a.png");
  WritePngFile(test::MakeSolid(2, 2, clRed), out);
  const Bytes before = ReadWholeFile(out);
  {
    OutputOptions skip;
    // Skip means that nothing is written at all: the old file stays, and no numbered one appears
    // beside it.
    skip.nameClash = NameClash::kSkip;
    SaveBitmapByExt(test::MakeSolid(2, 2, RGB(0, 0, 255)), ".png", out, "", skip);
    EXPECT_EQ(ReadWholeFile(out), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a (2).png")));
  }
  OutputOptions number;
  number.nameClash = NameClash::kNumber;
  // The same target is saved twice: blue finds "a.png" taken and goes to "a (2).png", green finds
  // both taken and goes to "a (3).png". The red original stays as it was.
  SaveBitmapByExt(test::MakeSolid(2, 2, RGB(0, 0, 255)), ".png", out, "", number);
  SaveBitmapByExt(test::MakeSolid(2, 2, RGB(0, 255, 0)), ".png", out, "", number);
  EXPECT_EQ(ReadWholeFile(out), before);
  EXPECT_EQ(PixelColor(Load(dir.file("a (2).png")), 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(PixelColor(Load(dir.file("a (3).png")), 0, 0), RGB(0, 255, 0));

  // A JPEG resized in bands: kept under skip, numbered otherwise.
  const std::string photo = dir.file("photo.jpg");
  WriteJpegFile(MakePhoto(32, 16), photo);
  std::filesystem::create_directory(dir.file("out"));
  const std::string kept = dir.file("out/photo.jpg");
  WritePngFile(test::MakeSolid(2, 2, clRed), kept);  // any file of that name
  const Bytes keptBytes = ReadWholeFile(kept);
  ResizeParams half;
  half.percent = 50;
  test::WithOutput(ResizeJob(half), number).HandleFile(photo, dir.file("out"));
  // Half of 32 is 16, so this is the resized photo and not a copy of the file in the way.
  EXPECT_EQ(Load(dir.file("out/photo (2).jpg")).width(), 16);
  {
    // "photo (2).jpg" exists by now, so a skip that numbered after all would show up as "photo
    // (3).jpg".
    OutputOptions skip;
    skip.nameClash = NameClash::kSkip;
    test::WithOutput(ResizeJob(half), skip).HandleFile(photo, dir.file("out"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/photo (3).jpg")));
  }
  EXPECT_EQ(ReadWholeFile(kept), keptBytes);

  // A free name comes back unchanged. When a taken name has no extension, the number goes to its
  // very end.
  EXPECT_EQ(ResolveOutputTarget(dir.file("new.png"), NameClash::kNumber), dir.file("new.png"));
  test::WriteTextFile(dir.file("noext"), "x");
  EXPECT_EQ(ResolveOutputTarget(dir.file("noext"), NameClash::kNumber), dir.file("noext (2)"));
}

TEST(NameClash, NumberingEndingsAreTakenOffStems) {
  // Only a space and a number in brackets at the very end count as numbering, and repeated ones
  // all come off. "(2)" stays because there is no name in front of it.
  const std::pair<const char*, const char*> cases[] = {
      {"a", "a"},         {"a (2)", "a"},     {"a (2) (3)", "a"}, {"x.y (12)", "x.y"},
      {"a (x)", "a (x)"}, {"a ()", "a ()"},   {"(2)", "(2)"},     {"a(2)", "a(2)"},
      {"a (2)b", "a (2)b"}, {"", ""},
  };
  for (const auto& [stem, key] : cases) EXPECT_EQ(WithoutNumbering(stem), key) << stem;
}

// Photo data larger than the reader keeps (16 MiB a block) is left out and named, and is not
// handed to the metadata library; the picture's own data is read as before.
TEST(PhotoData, MetadataPastTheLimitIsLeftOutAndNamed) {
  TempDir dir;
  const std::vector<uint8_t> jpeg = EncodeJpeg(test::MakePattern(8, 6), 90);
  // 280 XMP segments of 64 KB: 17.5 MB of tags after the start of the picture.
  const std::string id = "http://ns.adobe.com/xap/1.0/";
  std::vector<uint8_t> body(id.begin(), id.end());
  body.push_back(0);
  // A segment's length field counts its own two bytes, so a body of 65531 gives 65533, within the
  // 65535 that two bytes can hold. 280 of them come to about 17.5 MB, past the limit of 16.
  body.resize(65533 - 2, ' ');
  // The segments have to follow the two-byte start marker, so the JPEG is split there and the rest
  // is added after them.
  std::vector<uint8_t> tagged(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < 280; ++i) {
    const size_t length = body.size() + 2;
    tagged.insert(tagged.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length & 0xFF)});
    tagged.insert(tagged.end(), body.begin(), body.end());
  }
  tagged.insert(tagged.end(), jpeg.begin() + 2, jpeg.end());
  WriteFileAtomic(dir.file("tagged.jpg"), tagged);
  const PhotoData read = ReadPhotoData(dir.file("tagged.jpg"));
  EXPECT_FALSE(read.tags);
  ASSERT_EQ(read.warnings.size(), 1u);
  EXPECT_EQ(read.warnings[0], "the EXIF, XMP and IPTC segments (17.5 MB) is larger than the 16.0 MB of "
                              "photo data this program keeps; it was left out");
  // Leaving out the tags must not cost the picture: the decoder still has to get through all those
  // segments.
  Bitmap picture;
  ReadJpegFile(dir.file("tagged.jpg"), picture);
  EXPECT_EQ(picture.width(), 8);
}

TEST(PhotoData, DamagedOrMissingFilesGiveNothing) {
  TempDir dir;
  // An APP1 segment that says Exif and then breaks off.
  static constexpr char kBadExif[] = "\xFF\xD8\xFF\xE1\x00\x10" "Exif\0\0MM\0*garbage";
  // The text holds zero bytes, so its length is passed explicitly, less the closing zero. The
  // segment's stated length of 16 ends it after "garb", with no usable tags inside.
  test::WriteTextFile(dir.file("bad.jpg"), std::string(kBadExif, sizeof kBadExif - 1));
  const PhotoData bad = ReadPhotoData(dir.file("bad.jpg"));
  // Orientation 1, upright, is what unreadable data falls back to, so the caller gets a usable
  // result and not an exception.
  EXPECT_EQ(bad.orientation, 1);
  EXPECT_TRUE(bad.icc.empty());
  EXPECT_EQ(ReadPhotoData(dir.file("missing.jpg")).orientation, 1);
  // A pipe is never opened (that would wait for a writer for ever).
  ASSERT_EQ(mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
  // Were the pipe opened for reading, the test would hang here instead of failing.
  EXPECT_EQ(SourcePhotoData(dir.file("pipe.jpg"))->orientation, 1);
  EXPECT_FALSE(TurnedOnLoad(dir.file("pipe.jpg"), OutputOptions{}));
}

}  // namespace
}  // namespace tessaly
