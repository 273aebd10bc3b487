// Colour profiles and photo data across formats: read from every format that holds them, written
// into every one, byte for byte; JPEG profiles in parts; profiles that no longer fit the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "imaging/extended_xmp.h"
#include "imaging/image_file.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "imaging/photo_data.h"
#include "platform/entry_warnings.h"
#include "platform/file_write.h"
#include "platform/heif_codec.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/orient.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"
#include <exiv2/exiv2.hpp>

#include "support/colour_fixtures.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;
using test::TempDir;

// Saves in these tests get their pixels from here and their metadata from the source's path, so
// loading and metadata copying are exercised separately.
Bitmap Load(const std::string& path) {
  Bitmap b;
  LoadBitmapByExt(path, b, OutputOptions{});
  return b;
}

// Writes the tags and profile of `spec` into the file at `path`: JPEG and PNG through the
// metadata library, WebP chunks through libwebp, a TIFF's profile through libtiff.
void Tag(const std::string& path, const test::PhotoTagsSpec& spec) {
  if (LowerExt(path) == ".webp") {
    test::PhotoTagsSpec none;
    const std::string carrier = path + ".jpg";  // the tags as a camera's JPEG holds them
    // Only the metadata of this 4 × 4 carrier is used; its pixels never reach the WebP.
    WriteJpegFile(test::MakePhoto(4, 4), carrier);
    test::WritePhotoTags(carrier, spec);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(carrier);
    image->readMetadata();
    ContainerMetadata metadata;
    metadata.icc = spec.icc;
    Exiv2::Blob exif;
    // The null pointer and zero size mean there is no earlier EXIF block to update, so the library
    // builds the whole block from the tag list.
    Exiv2::ExifParser::encode(exif, nullptr, 0, Exiv2::littleEndian, image->exifData());
    metadata.exif.assign(exif.begin(), exif.end());
    Exiv2::XmpParser::encode(metadata.xmp, image->xmpData());
    Bytes webp = ReadWholeFile(path);
    // A failed ASSERT here leaves Tag but not the test that called it, so callers check the tagged
    // file with ReadPhotoData before relying on it.
    ASSERT_TRUE(AddWebpMetadata(webp, metadata));
    WriteFileAtomic(path, webp);
    return;
  }
  test::PhotoTagsSpec tags = spec;
  // Both fields are cleared in the copy, joined by the comma under the one `if`, so that the
  // metadata library does not write them; AddTiffFields adds them below from the untouched `spec`.
  if (LowerExt(path) == ".tif") tags.icc.clear(), tags.orientation = 0;
  test::WritePhotoTags(path, tags);
  if (LowerExt(path) == ".tif" && (!spec.icc.empty() || spec.orientation)) {
    // Read only after WritePhotoTags has rewritten the file: bytes taken earlier would put back a
    // TIFF without the tags.
    Bytes tiff = ReadWholeFile(path);
    TiffFields fields;
    fields.icc = spec.icc;
    fields.orientation = uint16_t(spec.orientation);
    ASSERT_TRUE(AddTiffFields(tiff, fields));
    WriteFileAtomic(path, tiff);
  }
}

// The largest difference of the three channels, not their sum, so a tolerance limits each channel
// on its own: (0, 255, 255) against (10, 250, 255) gives 10.
int Distance(Color a, Color b) {
  return std::max({std::abs(RedOf(a) - RedOf(b)), std::abs(GreenOf(a) - GreenOf(b)),
                   std::abs(BlueOf(a) - BlueOf(b))});
}

TEST(ProfilesAcrossFormats, EverySourceFormatGivesItsProfileAndTagsToEveryOutputFormat) {
  TempDir dir;
  test::PhotoTagsSpec spec;
  spec.icc = test::MakeIccProfile("Wide gamut RGB");
  spec.dateTaken = "2024:05:06 07:08:09";
  spec.xmpTitle = "Harbour";
  const char* const sources[] = {".jpg", ".png", ".webp", ".tif"};
  const char* const outputs[] = {".jpg", ".png", ".webp", ".tif"};
  for (const char* from : sources) {
    const std::string source = dir.file(std::string("source") + from);
    SaveBitmapByExt(test::MakePhoto(24, 16), from, source);
    Tag(source, spec);
    // Checks the fixture before any conversion, so a mismatch further down points at the save and
    // not at the tagging.
    ASSERT_EQ(ReadPhotoData(source).icc, spec.icc) << from;
    for (const char* to : outputs) {
      SCOPED_TRACE(std::string(from) + " to " + to);
      // `from + 1` skips the dot, so JPEG to PNG writes out-jpg.png and each pair of formats has a
      // file of its own.
      const std::string out = dir.file(std::string("out-") + (from + 1) + to);
      SaveBitmapByExt(Load(source), to, out, source, OutputOptions{});
      const PhotoData written = ReadPhotoData(out);
      EXPECT_EQ(written.icc, spec.icc);
      // Reads the same file a second time through the test support's reader, so the result does
      // not rest on ReadPhotoData alone.
      const test::PhotoTagsRead tags = test::ReadPhotoTags(out);
      EXPECT_EQ(tags.icc, spec.icc);
      EXPECT_EQ(tags.dateTaken, spec.dateTaken);
      EXPECT_EQ(tags.xmpTitle, spec.xmpTitle);
      EXPECT_EQ(Load(out).width(), 24);
    }
  }
}

TEST(ProfilesAcrossFormats, ATiffSourceKeepsItsResolutionAndCameraTagsButNotItsLayout) {
  TempDir dir;
  const std::string source = dir.file("scan.tif");
  SaveBitmapByExt(test::MakePhoto(20, 10), ".tif", source);
  test::PhotoTagsSpec spec;
  spec.dateTaken = "2023:01:02 03:04:05";
  test::WritePhotoTags(source, spec);
  // The date has to be in the file before its bytes are read, since the write below replaces the
  // whole file with these bytes plus the resolution.
  Bytes tiff = ReadWholeFile(source);
  TiffFields fields;  // 300 pixels per inch, as scanners write it
  fields.xResolution = fields.yResolution = 300;
  // 2 is TIFF's code for the inch; the check below expects it back as kPerInch.
  fields.resolutionUnit = 2;
  ASSERT_TRUE(AddTiffFields(tiff, fields));
  WriteFileAtomic(source, tiff);
  const PhotoData data = ReadPhotoData(source);
  EXPECT_EQ(data.resolution.unit, Resolution::kPerInch);
  EXPECT_EQ(data.resolution.x, 300u);
  for (const char* to : {".jpg", ".png", ".tif"}) {
    SCOPED_TRACE(to);
    const std::string out = dir.file(std::string("out") + to);
    // The pixels are a new 10 × 5 photo, so whatever the output has of the scan can only have come
    // through the `source` path.
    SaveBitmapByExt(test::MakePhoto(10, 5), to, out, source, OutputOptions{});
    const PhotoData written = ReadPhotoData(out);
    EXPECT_TRUE(written.resolution.known());
    // PNG stores whole pixels per metre: 300 per inch becomes 11811, and 11811 × 0.0254 is
    // 299.9994, hence a tolerance where equality would fail.
    EXPECT_NEAR(double(written.resolution.x) * (written.resolution.unit == Resolution::kPerMetre ? 0.0254 : 1.0),
                300.0, 1.0);
    EXPECT_EQ(test::ReadPhotoTags(out).dateTaken, spec.dateTaken);
    EXPECT_EQ(Load(out).width(), 10);  // the source's own width and strips stayed behind
  }
}

TEST(ProfilesAcrossFormats, HeifSourcesGiveTheirProfileExifAndXmpToJpeg) {
  if (!HeifInstalled()) GTEST_SKIP() << "libheif is not installed";
  TempDir dir;
  // EXIF and XMP as a camera writes them, taken from a tagged JPEG.
  const std::string tagged = dir.file("tagged.jpg");
  WriteJpegFile(test::MakePhoto(8, 8), tagged);
  test::PhotoTagsSpec spec;
  spec.dateTaken = "2022:02:03 04:05:06";
  spec.xmpTitle = "Market";
  test::WritePhotoTags(tagged, spec);
  test::HeifExtras extras;
  // The profile goes only into the HEIF extras, not into the tagged JPEG, so the output is
  // compared with `extras.icc` while the date and title are compared with `spec`.
  extras.icc = test::MakeIccProfile("Display P3");
  {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(tagged);
    image->readMetadata();
    Exiv2::Blob exif;
    Exiv2::ExifParser::encode(exif, nullptr, 0, Exiv2::littleEndian, image->exifData());
    extras.exif.assign(exif.begin(), exif.end());
    Exiv2::XmpParser::encode(extras.xmp, image->xmpData());
  }
  const Bytes heic = test::EncodeHeif(test::MakePhoto(32, 16), heif_compression_HEVC, false, extras);
  // libheif can be present without an HEVC encoder; the empty result tells that case apart, which
  // the check at the top of the test does not cover.
  if (heic.empty()) GTEST_SKIP() << "no HEVC encoder";
  const std::string source = dir.file("phone.heic");
  WriteFileAtomic(source, heic);
  EXPECT_EQ(ReadPhotoData(source).icc, extras.icc);
  const std::string out = dir.file("phone.jpg");
  SaveBitmapByExt(Load(source), ".jpg", out, source, OutputOptions{});
  const test::PhotoTagsRead tags = test::ReadPhotoTags(out);
  EXPECT_EQ(tags.icc, extras.icc);
  EXPECT_EQ(tags.dateTaken, spec.dateTaken);
  EXPECT_EQ(tags.xmpTitle, spec.xmpTitle);
}

TEST(JpegProfileParts, ArePutTogetherByNumberAndAnIncompleteSetIsLeftOutWithAWarning) {
  TempDir dir;
  // A JPEG segment holds at most 65533 bytes after its length field, 14 of them taken by the
  // profile's identifier and part numbers. That leaves 65519 a part, so 150000 bytes need three.
  const Bytes icc = test::MakeLargeRgbProfile(150000);
  const std::vector<JpegSegment> parts = test::ProfileSegments(icc);
  // The cases below index parts 0 to 2, so any other count must end the test here.
  ASSERT_EQ(parts.size(), 3u);
  const Bytes plain = EncodeJpeg(test::MakePhoto(16, 8), 90);
  // The last case has three segments, as many as the set announces, yet lacks part 2: counting
  // segments is not enough, each number has to be there.
  const struct {
    const char* name;
    std::vector<JpegSegment> segments;
    bool whole;
  } cases[] = {
      {"in order", parts, true},
      {"shuffled", {parts[2], parts[0], parts[1]}, true},
      {"part 2 of 3 only", {parts[1]}, false},
      {"part 1 twice", {parts[0], parts[0], parts[2]}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.file("source.jpg");
    WriteFileAtomic(source, test::WithSegments(plain, c.segments));
    const PhotoData data = ReadPhotoData(source);
    // An incomplete set gives an empty profile, never the parts that were found.
    EXPECT_EQ(data.icc, c.whole ? icc : Bytes());
    EXPECT_EQ(data.warnings.empty(), c.whole);
    for (const char* to : {".jpg", ".png"}) {
      const std::string out = dir.file(std::string("out") + to);
      // Not passed to the save: it gathers the messages raised while it is in scope, so it has to
      // exist before the call. A new one for each output makes the count start from zero.
      EntryWarnings warnings;
      SaveBitmapByExt(Load(source), to, out, source, OutputOptions{});
      EXPECT_EQ(ReadPhotoData(out).icc, c.whole ? icc : Bytes()) << to;
      EXPECT_EQ(warnings.messages().size(), c.whole ? 0u : 1u) << to;
      if (!c.whole) {
        // The EXPECT on the count lets the test go on, so this stops it before message 0 of an
        // empty list is read.
        ASSERT_FALSE(warnings.messages().empty());
        EXPECT_NE(warnings.messages()[0].find("colour profile"), std::string::npos);
      }
    }
  }
}

TEST(ProfilesThatNoLongerFit, CmykSourcesAreConvertedThroughTheirProfileAndWrittenWithoutIt) {
  TempDir dir;
  const Bytes cmyk = test::MakeCmykProfile();
  // Full cyan ink: the ink model gives cyan, the swapped profile yellow.
  const Bytes inks = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  std::vector<uint8_t> stored(inks.size());
  for (size_t i = 0; i < inks.size(); ++i) stored[i] = uint8_t(255 - inks[i]);  // Adobe's inverted inks
  // 2 × 2 pixels of four components take the 16 bytes of `stored`.
  const Bytes jpeg = test::WriteRawJpeg(2, 2, 4, JCS_CMYK, JCS_CMYK, true, stored);
  const std::string plainSource = dir.file("plain.jpg");
  WriteFileAtomic(plainSource, jpeg);
  const std::string profiled = dir.file("profiled.jpg");
  WriteFileAtomic(profiled, test::WithSegments(jpeg, test::ProfileSegments(cmyk)));
  // Reading reports the CMYK profile as the file holds it; leaving it out is the save's decision,
  // tested in the loop below.
  ASSERT_EQ(ReadPhotoData(profiled).icc, cmyk);
  EXPECT_LE(Distance(PixelColor(Load(plainSource), 0, 0), RGB(0, 255, 255)), 12);
  // Cyan and yellow are 255 apart by Distance, so with a tolerance of 24 a load that ignored the
  // profile cannot pass.
  EXPECT_LE(Distance(PixelColor(Load(profiled), 0, 0), RGB(255, 255, 0)), 24);
  for (const char* to : {".jpg", ".png", ".webp", ".tif"}) {
    const std::string out = dir.file(std::string("out") + to);
    SaveBitmapByExt(Load(profiled), to, out, profiled, OutputOptions{});
    // The loaded pixels are already RGB, so a CMYK profile attached to them would describe the
    // wrong kind of data.
    EXPECT_TRUE(ReadPhotoData(out).icc.empty()) << to;
    // Wider than the 24 above because lossy outputs such as JPEG add an encoding error of their
    // own.
    EXPECT_LE(Distance(PixelColor(Load(out), 0, 0), RGB(255, 255, 0)), 30) << to;
  }
}

TEST(ProfilesThatNoLongerFit, AGreySourceProfileStaysOffItsColourOutputs) {
  TempDir dir;
  const Bytes grey = test::MakeGreyProfile();
  // The parentheses matter: this is 128 samples of value 100, while braces would make a list of
  // the two values 128 and 100.
  const Bytes samples(16 * 8, 100);
  const std::string source = dir.file("grey.jpg");
  WriteFileAtomic(source, test::WithSegments(test::WriteRawJpeg(16, 8, 1, JCS_GRAYSCALE, JCS_GRAYSCALE,
                                                                false, samples),
                                             test::ProfileSegments(grey)));
  ASSERT_EQ(ReadPhotoData(source).icc, grey);
  for (const char* to : {".jpg", ".png", ".webp", ".tif"}) {
    const std::string out = dir.file(std::string("out") + to);
    SaveBitmapByExt(Load(source), to, out, source, OutputOptions{});
    EXPECT_TRUE(ReadPhotoData(out).icc.empty()) << to;
    EXPECT_EQ(Load(out).width(), 16) << to;  // libpng reads it back: no misfit profile in it
  }
}

TEST(OrientationEverywhere, EveryTaggedFormatIsTurnedUprightOrKeepsItsTagWhenUprightIsOff) {
  TempDir dir;
  // Unequal sides let the width alone show a quarter turn: 3 × 2 as stored, 2 × 3 upright.
  const Bitmap pattern = test::MakePattern(3, 2);
  Bitmap upright = pattern;
  // Orientation 6 means the stored picture needs a clockwise quarter turn to stand upright.
  OrientBitmap(upright, 6);
  for (const char* from : {".jpg", ".png", ".tif", ".webp"}) {
    const std::string source = dir.file(std::string("side") + from);
    // WebP is encoded here directly because the pixel comparison below is exact for every format
    // but JPEG.
    if (LowerExt(source) == ".webp") {
      WriteFileAtomic(source, EncodeWebp(pattern, WebpWriteOptions{90, true}));  // exact pixels
    } else {
      SaveBitmapByExt(pattern, from, source);
    }
    test::PhotoTagsSpec spec;
    spec.orientation = 6;
    Tag(source, spec);
    ASSERT_EQ(ReadPhotoData(source).orientation, 6) << from;
    for (const bool on : {true, false}) {
      OutputOptions options;
      options.uprightOnLoad = on;
      Bitmap loaded;
      LoadBitmapByExt(source, loaded, options);
      EXPECT_EQ(loaded.width(), on ? 2 : 3) << from << on;
      KitImage kit;
      // The second loader has to follow the same option as LoadBitmapByExt, or the runs built on
      // it would turn pictures differently.
      ASSERT_TRUE(LoadKitByExt(source, kit, options));
      EXPECT_EQ(kit.width(), on ? 2 : 3) << from << on;
      if (LowerExt(source) != ".jpg") {  // exact pixels where the format keeps them
        EXPECT_TRUE(test::SamePixels(loaded, on ? upright : pattern)) << from << on;
      }
      for (const char* to : {".jpg", ".png", ".tif", ".webp"}) {
        const std::string out = dir.file(std::string("out") + (from + 1) + to);
        // Load and save get the same options: the pixels are turned only when uprightOnLoad is
        // set, and the orientation written has to match what was done to them.
        SaveBitmapByExt(loaded, to, out, source, options);
        // Upright pixels say 1; pixels left as stored say how they are stored.
        EXPECT_EQ(ReadPhotoData(out).orientation, on ? 1 : 6) << from << " to " << to << on;
      }
    }
  }
}

// The XMP of the file at `path` as the metadata library reads it.
Exiv2::XmpData XmpOf(const std::string& path) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  // Returned by value, so the data outlives `image`, which is destroyed on return.
  return image->xmpData();
}

TEST(ExtendedXmp, APacketLargerThanASegmentComesOutWholeThroughJpeg) {
  TempDir dir;
  // The loop stops at 2911 copies of the 38-byte sentence, 110618 bytes. One JPEG segment holds at
  // most 65533, so the description has to be spread over several.
  std::string story;
  while (story.size() < 108 * 1024) story += "A long caption written by an archive. ";
  const std::string png = dir.file("archive.png");
  SaveBitmapByExt(test::MakePhoto(16, 8), ".png", png);
  {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(png);
    image->readMetadata();
    // The `lang=x-default` prefix is the library's syntax for the default language; `toString(0)`
    // below gives the text without it.
    image->xmpData()["Xmp.dc.title"] = "lang=x-default Archive";
    image->xmpData()["Xmp.dc.description"] = "lang=x-default " + story;
    image->writeMetadata();
  }
  // PNG to JPEG (split into a standard and an extended packet), JPEG to JPEG, JPEG to PNG.
  const std::string jpeg = dir.file("archive.jpg"), again = dir.file("again.jpg"), back = dir.file("back.png");
  EntryWarnings warnings;
  SaveBitmapByExt(Load(png), ".jpg", jpeg, png, OutputOptions{});
  // This step has to join the packets of the first JPEG and split them again; joining alone or
  // splitting alone would lose the description here or in the PNG.
  SaveBitmapByExt(Load(jpeg), ".jpg", again, jpeg, OutputOptions{});
  SaveBitmapByExt(Load(again), ".png", back, again, OutputOptions{});
  EXPECT_TRUE(warnings.messages().empty());
  const Exiv2::XmpData standard = XmpOf(again);
  const auto note = standard.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP"));
  // Has to stop the test, since the next line dereferences the iterator.
  ASSERT_NE(note, standard.end());
  // The note names the extended packet by its MD5 digest, written as 32 hexadecimal digits.
  EXPECT_EQ(note->toString().size(), 32u);
  EXPECT_EQ(standard.findKey(Exiv2::XmpKey("Xmp.dc.title"))->toString(0), "Archive");
  const Exiv2::XmpData whole = XmpOf(back);
  ASSERT_NE(whole.findKey(Exiv2::XmpKey("Xmp.dc.description")), whole.end());
  EXPECT_EQ(whole.findKey(Exiv2::XmpKey("Xmp.dc.description"))->toString(0), story);
  EXPECT_EQ(whole.findKey(Exiv2::XmpKey("Xmp.dc.title"))->toString(0), "Archive");
  // The PNG holds everything in one packet, so a note left over would refer to an extension that
  // is not there.
  EXPECT_EQ(whole.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP")), whole.end());

  // A part of the extension missing: the main packet is kept, with a warning.
  Bytes cut = ReadWholeFile(again);
  const std::string id = kExtendedXmpId;
  const auto part = std::search(cut.begin(), cut.end(), id.begin(), id.end());
  ASSERT_NE(part, cut.end());
  const size_t at = size_t(part - cut.begin()) - 4;  // the segment's marker and length
  // The length is big-endian and counts its own two bytes but not the marker's two, hence the
  // extra 2: length bytes 0x12 0x34 give 4660, and 4662 bytes are removed. Cutting the exact
  // segment leaves the rest of the JPEG well formed.
  cut.erase(cut.begin() + long(at), cut.begin() + long(at + 2 + (size_t(cut[at + 2]) << 8 | cut[at + 3])));
  const std::string damaged = dir.file("damaged.jpg");
  WriteFileAtomic(damaged, cut);
  const PhotoData data = ReadPhotoData(damaged);
  ASSERT_EQ(data.warnings.size(), 1u);
  EXPECT_NE(data.warnings[0].find("extended XMP"), std::string::npos);
}

TEST(GifPalettes, AFewColourLogoKeepsItsColoursAndAPhotoGetsAnAdaptivePalette) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("out"));
  // A five-colour logo, turned a quarter: every colour exactly as it was.
  Bitmap logo = test::MakeSolid(10, 6, RGB(0x1E, 0x90, 0xFF));
  const Color colours[] = {RGB(0xFF, 0xFF, 0xFF), RGB(0x20, 0x20, 0x20), RGB(0xE0, 0x40, 0x30), RGB(0x30, 0xB0, 0x50)};
  // Four pixels on the diagonal from the top-left corner make five colours with the background,
  // and their uneven placing shows a turn in the wrong direction.
  for (int i = 0; i < 4; ++i) SetPixelColor(logo, i, i, colours[i]);
  const std::string source = dir.file("logo.gif");
  SaveBitmapByExt(logo, ".gif", source);
  RotateParams turn;
  turn.index = 1;
  // The result keeps its source's name, so it goes to the separate folder and the source stays as
  // it was.
  RotateJob(turn).HandleFile(source, dir.file("out"));
  const Bitmap turned = Load(dir.file("out/logo.gif"));
  Bitmap expected = logo;
  OrientBitmap(expected, 6);  // a clockwise quarter turn
  EXPECT_TRUE(test::SamePixels(turned, expected));

  // A photo of more colours than a palette holds, resized by half: near the exact average.
  const Bitmap photo = test::MakePhoto(96, 64);
  const std::string photoGif = dir.file("photo.gif");
  SaveBitmapByExt(photo, ".gif", photoGif);
  ResizeParams half;
  half.percent = 50;
  ResizeJob(half).HandleFile(photoGif, dir.file("out"));
  // The reference is made from the decoded GIF and not from `photo`, so the colours lost in
  // writing the source GIF do not count against the resize.
  Bitmap decoded = Load(photoGif), reference;
  // Averaging needs real colours: the mean of two palette indexes can be an unrelated entry.
  decoded.SetPixelFormat(PixelFormat::pf24bit);
  ZoomByPercent(decoded, reference, 50);
  const Bitmap written = Load(dir.file("out/photo.gif"));
  // The loop takes its bounds from `written` and reads `reference` at the same places, so
  // differing sizes must stop the test first.
  ASSERT_EQ(written.width(), reference.width());
  double error = 0;
  for (int y = 0; y < written.height(); ++y)
    for (int x = 0; x < written.width(); ++x) {
      const Color a = PixelColor(written, x, y), b = PixelColor(reference, x, y);
      error += std::abs(RedOf(a) - RedOf(b)) + std::abs(GreenOf(a) - GreenOf(b)) + std::abs(BlueOf(a) - BlueOf(b));
    }
  // The mean error per channel: 48 × 32 pixels of three channels make 4608 values, so the summed
  // differences must stay below 27648.
  EXPECT_LT(error / (3.0 * written.width() * written.height()), 6.0);
}

}  // namespace
}  // namespace tessaly
