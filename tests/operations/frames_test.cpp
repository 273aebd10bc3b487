// Every frame of an animated GIF or WebP and every page of a TIFF goes through the tabs whose
// operation makes sense per frame, with the frames' delays and the looping kept; a result in a
// format of one picture keeps the first and says so. The results are read back with giflib,
// libwebp's demuxer and libtiff themselves, not with our readers.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame_file.h"
#include "imaging/image_file.h"
#include "operations/colour.h"
#include "operations/crop.h"
#include "operations/filesize.h"
#include "operations/recipe_job.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "operations/sharpen.h"
#include "operations/straighten.h"
#include "operations/watermark.h"
#include "platform/entry_warnings.h"
#include "platform/file_write.h"
#include "platform/gif_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// The sides differ so that a quarter turn shows in the size: 4 × 2 becomes 2 × 4.
constexpr int kWidth = 4, kHeight = 2;
// Three frames of one colour each, the top-left pixel clear in every one.
constexpr Color kColours[3] = {RGB(200, 30, 30), RGB(30, 200, 30), RGB(30, 30, 200)};
// All are multiples of 10 ms because GIF stores hundredths of a second, so no delay is rounded.
// They differ from each other so that swapped or merged frames would show.
constexpr int kDelays[3] = {100, 200, 300};
// Played four times: a GIF's looping block says 3 (the plays after the first), a WebP's 4.
constexpr int kPlays = 4;
int StoredLoops(const std::string& ext) { return ext == ".gif" ? kPlays - 1 : kPlays; }

// Fills the frame row by row from the top left, four bytes per pixel in the order red, green,
// blue, alpha. A clear corner keeps its colour and only gets alpha 0. The index must be 0 to 2, as
// it picks both the colour and the delay.
Frame MakeFrame(int index, bool clearCorner) {
  Frame frame;
  frame.width = kWidth, frame.height = kHeight, frame.delayMs = kDelays[index];
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const bool clear = clearCorner && i == 0;
    const Color c = kColours[index];
    frame.rgba.insert(frame.rgba.end(), {RedOf(c), GreenOf(c), BlueOf(c), uint8_t(clear ? 0 : 255)});
  }
  return frame;
}

// A source of three frames (pages), made by our writers: read back independently below.
void WriteSource(const std::string& path) {
  const std::string ext = LowerExt(path);
  // Without loss the colours come back exactly, which lets the tests compare them for equality.
  WriteOptions lossless;
  lossless.lossless = true;
  std::unique_ptr<FrameWriter> writer = FrameWriterByExt(ext, FrameTiming{kPlays}, lossless);
  // Frames go in by order of display, and Finish gives the bytes of the whole file, so it has to
  // follow the last Add.
  for (int i = 0; i < 3; ++i) writer->Add(MakeFrame(i, true));
  WriteFileAtomic(path, writer->Finish());
}

// What an outside reader finds in a file of frames.
struct Found {
  // The readers return early with this 0 when a file cannot be opened, so a check of the frame
  // count also catches an unreadable result.
  int frames = 0;
  std::vector<int> delaysMs;
  int loops = -1;  // -1: no looping block (a GIF played once, a TIFF)
  // Only the WebP reader changes this. For GIF and TIFF it stays true and says nothing.
  bool lossless = true;
  bool anyClear = false;
  std::vector<Color> centres;  // the colour of each frame at (width − 1, height − 1)
  int width = 0, height = 0;
};

Found ReadGif(const std::string& path) {
  Found found;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  // Opening reads only the start of the file; DGifSlurp loads all images and their extension
  // blocks, which the loop below needs.
  if (!gif || DGifSlurp(gif) != GIF_OK) return found;
  found.frames = gif->ImageCount;
  found.width = gif->SWidth, found.height = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    // No pixel index is negative, so a frame that names no transparent index never counts as
    // having clear pixels.
    int transparent = -1;
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount >= 4) {
        // Bytes 1 and 2 hold the delay in hundredths of a second, low byte first: 200 ms is stored
        // as 20, 0 and becomes 20 × 10. Bit 0 of byte 0 says whether byte 3 is a transparent
        // index.
        found.delaysMs.push_back((block.Bytes[1] | block.Bytes[2] << 8) * 10);
        if (block.Bytes[0] & 1) transparent = block.Bytes[3];
      }
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(block.Bytes), 11) == "NETSCAPE2.0" && e + 1 < image.ExtensionBlockCount) {
        // The name block is followed by a block with the count in bytes 1 and 2, low byte first.
        // The test of e + 1 above keeps this access inside the array when the name block is the
        // last one.
        const ExtensionBlock& count = image.ExtensionBlocks[e + 1];
        found.loops = count.Bytes[1] | count.Bytes[2] << 8;
      }
    }
    const GifImageDesc& desc = image.ImageDesc;
    // A frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const int w = desc.Width, h = desc.Height;
    for (int p = 0; p < w * h; ++p) found.anyClear = found.anyClear || image.RasterBits[p] == transparent;
    // The screen's bottom-right pixel: this frame's where it covers it, else the one before's.
    if (desc.Left + w == gif->SWidth && desc.Top + h == gif->SHeight) {
      const GifColorType& c = map->Colors[image.RasterBits[w * h - 1]];
      found.centres.push_back(RGB(c.Red, c.Green, c.Blue));
    } else {
      // A frame may cover just a part of the screen. Repeating the earlier colour keeps one entry
      // per frame, and clNone stands in when there is no earlier frame.
      found.centres.push_back(found.centres.empty() ? clNone : found.centres.back());
    }
  }
  DGifCloseFile(gif, &error);
  return found;
}

Found ReadWebp(const std::string& path) {
  Found found;
  const Bytes bytes = ReadWholeFile(path);
  // This only points at the bytes, so the vector has to outlive both the demuxer and the decoder
  // below.
  const WebPData data{bytes.data(), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return found;
  found.frames = int(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
  found.loops = int(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
  found.width = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  found.height = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  WebPIterator frame;
  // The demuxer counts frames from 1. This pass collects what is stored for each frame, its
  // duration and compression, which the animation decoder further down does not report.
  if (WebPDemuxGetFrame(demux, 1, &frame)) {
    do {
      found.delaysMs.push_back(frame.duration);
      WebPBitstreamFeatures features;
      WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features);
      // libwebp reports 2 for lossless data, and a single frame of another kind makes the result
      // false for good.
      found.lossless = found.lossless && features.format == 2;
    } while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
  }
  WebPDemuxDelete(demux);
  // The frames as shown: libwebp's own animation decoder puts them together.
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  const size_t pixels = size_t(found.width) * size_t(found.height);
  // The canvas belongs to the decoder and changes with the next call, so its pixels are examined
  // at once. If no decoder could be made, the loop is skipped and no colours are recorded.
  while (decoder && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
    for (size_t i = 0; i < pixels; ++i) found.anyClear = found.anyClear || canvas[i * 4 + 3] == 0;
    // The last pixel of a 4 × 2 canvas starts at byte (8 − 1) × 4 = 28.
    const uint8_t* last = canvas + (pixels - 1) * 4;
    found.centres.push_back(RGB(last[0], last[1], last[2]));
  }
  WebPAnimDecoderDelete(decoder);
  return found;
}

Found ReadTiff(const std::string& path) {
  Found found;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return found;
  // TIFFOpen has already loaded the first page, so it is counted before TIFFReadDirectory moves
  // on. That call returns 0 after the last page and ends the loop.
  do {
    ++found.frames;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    // Asking for the top-left orientation makes the last raster element the bottom-right pixel.
    // libtiff's default starts at the bottom left, where the last element would be the top-right
    // one.
    TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    const uint32_t last = raster.back();
    found.centres.push_back(RGB(TIFFGetR(last), TIFFGetG(last), TIFFGetB(last)));
    for (const uint32_t p : raster) found.anyClear = found.anyClear || TIFFGetA(p) == 0;
    found.width = int(w), found.height = int(h);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return found;
}

Found ReadFrames(const std::string& path) {
  const std::string ext = LowerExt(path);
  // Every extension other than .gif and .webp goes to the TIFF reader, so callers must pass files
  // of these three formats only.
  return ext == ".gif" ? ReadGif(path) : ext == ".webp" ? ReadWebp(path) : ReadTiff(path);
}

struct Tab {
  const char* name;
  // Builds a new job at each call, so output options set for one combination do not carry over to
  // the next.
  std::function<std::unique_ptr<BatchJob>()> make;
  int width, height;  // of each result frame
  bool sameColours;   // the frames keep their colours (the bottom-right pixel's)
  bool keepsClear;    // a GIF's clear pixel is still there, and with "keep layout" any source's
  bool averages;      // it mixes or changes colours: a clear pixel stays clear with "keep layout" only
};

// The recipe test picks its steps by position, resize at 0 and rotate at 2, so new entries belong
// at the end.
std::vector<Tab> Tabs() {
  return {
      {"resize",
       [] {
         ResizeParams p;
         p.usePercent = false, p.useExact = true, p.width = 8, p.height = 4;
         return std::make_unique<ResizeJob>(p);
       },
       8, 4, true, false, true},
      {"crop",
       [] {
         CropParams p;
         // The cut starts at the top left and so includes the clear pixel. It drops the rightmost
         // column, but each frame has one colour, so the bottom-right pixel of the result still
         // shows that colour.
         p.fixedSize = true, p.cutX = 0, p.cutY = 0, p.cutWidth = 3, p.cutHeight = 2, p.scale = 1;
         return std::make_unique<CropJob>(p);
       },
       3, 2, true, true, false},
      {"rotate",
       [] {
         RotateParams p;
         p.index = 1;
         return std::make_unique<RotateJob>(p);
       },
       2, 4, true, true, false},
      {"flip",
       [] {
         RotateParams p;
         p.index = kFlipHorizontal;
         return std::make_unique<RotateJob>(p);
       },
       4, 2, true, true, false},
      {"watermark",
       [] {
         WatermarkParams p;
         p.text = "";
         return std::make_unique<WatermarkJob>(p);
       },
       4, 2, true, true, false},
      {"colour",
       [] {
         ColourParams p;
         // Replaces the first frame's colour only. The other two frames must pass unchanged, which
         // shows that each frame is treated by its own content.
         p.mode = ColourMode::kReplace, p.from = kColours[0], p.to = RGB(1, 2, 3);
         return std::make_unique<ColourJob>(p);
       },
       4, 2, false, false, true},
      {"straighten",
       [] {
         RotateParams p;
         p.index = 1;
         return std::make_unique<StraightenJob>(p);
       },
       2, 4, true, true, false},
  };
}

// Runs 2 layout settings × 3 source formats × 5 output formats × 7 tabs, which is 210
// combinations. SCOPED_TRACE names the one that failed.
TEST(Frames, EveryFrameAndPageGoesThroughEachTabWithItsTimingAndLoops) {
  test::TempDir dir;
  for (const bool keepLayout : {true, false}) {
    for (const char* from : {".gif", ".webp", ".tif"}) {
      const std::string source = dir.file(std::string("anim") + from);
      WriteSource(source);
      const Found original = ReadFrames(source);
      // The source is first read by the outside library, so a fault in our writers stops the test
      // here and is not blamed on a tab.
      ASSERT_EQ(original.frames, 3) << from;
      for (const OutputFormat to : {OutputFormat::kSame, OutputFormat::kWebp, OutputFormat::kTiff,
                                    OutputFormat::kPng, OutputFormat::kJpeg}) {
        OutputOptions options;
        options.keepLayout = keepLayout;
        options.outputFormat = to;
        const std::string outExt = OutputExt(source, options);
        for (const Tab& tab : Tabs()) {
          SCOPED_TRACE(std::string(tab.name) + " " + from + " to " + outExt + (keepLayout ? " on" : " off"));
          // All formats and tabs write under the same stem. Emptying the folder keeps a result of
          // an earlier combination from passing the check that the file exists.
          std::filesystem::remove_all(dir.file("out"));
          std::filesystem::create_directory(dir.file("out"));
          std::unique_ptr<BatchJob> job = tab.make();
          job->SetOutputOptions(options);
          // The job is not given this object, yet its messages are read from it afterwards, so it
          // has to exist before HandleFile runs.
          EntryWarnings warnings;
          job->HandleFile(source, dir.file("out"));
          const std::string result = OutputPath(dir.file("out"), source, options);
          ASSERT_TRUE(std::filesystem::exists(result));
          if (!HoldsFrames(outExt)) {
            const std::string lost = std::string(from) == ".tif" ? "only the first page was kept"
                                                                 : "only the first frame was kept";
            EXPECT_EQ(warnings.messages(), std::vector<std::string>{lost});
            continue;
          }
          // The text after << is evaluated only when the check fails, so front() is reached only
          // if there is a message.
          EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
          const Found found = ReadFrames(result);
          ASSERT_EQ(found.frames, 3);
          EXPECT_EQ(found.width, tab.width);
          EXPECT_EQ(found.height, tab.height);
          // Delays and loops where both formats hold them; a TIFF holds neither.
          if (outExt != ".tif" && std::string(from) != ".tif") {
            EXPECT_EQ(found.delaysMs, std::vector<int>(std::begin(kDelays), std::end(kDelays)));
            EXPECT_EQ(found.loops, StoredLoops(outExt));
          }
          if (outExt == ".webp") {
            EXPECT_TRUE(found.lossless);  // every source here is lossless
          }
          // Clear pixels: a GIF's as in its one picture; with "keep layout" every source's, also
          // through the resize; else composited over white.
          const bool gif = std::string(from) == ".gif";
          // Traced: a GIF through crop keeps its clear pixel with either setting, while a WebP
          // through crop keeps it only with "keep layout". Through resize, even a GIF's is lost
          // without that setting.
          EXPECT_EQ(found.anyClear, (tab.keepsClear && (gif || keepLayout)) || (tab.averages && keepLayout));
          {
            // An ASSERT, because the loop below indexes three entries and must not run on a
            // shorter list.
            ASSERT_EQ(found.centres.size(), 3u);
            for (int i = 0; i < 3; ++i) {
              // The colour tab changes frame 0 alone, so for frames 1 and 2 the original colour is
              // expected from every tab.
              if (tab.sameColours || i > 0) {
                EXPECT_EQ(found.centres[size_t(i)], kColours[i]) << i;
              } else {
                EXPECT_EQ(found.centres[0], RGB(1, 2, 3));
              }
            }
          }
        }
      }
    }
  }
}

TEST(Frames, WithKeepLayoutPartialAlphaOfEveryFrameSurvivesTurnsCutsAndResizing) {
  test::TempDir dir;
  const std::string source = dir.file("soft.webp");
  {
    WriteOptions lossless;
    lossless.lossless = true;
    std::unique_ptr<FrameWriter> writer = FrameWriterByExt(".webp", FrameTiming{0}, lossless);
    for (int i = 0; i < 2; ++i) {
      Frame frame = MakeFrame(i, false);
      // Each pixel takes four bytes with alpha last, so index 3 is the alpha of the first pixel.
      // All the other pixels stay opaque.
      frame.rgba[3] = 128;  // the top-left pixel half clear
      writer->Add(frame);
    }
    WriteFileAtomic(source, writer->Finish());
  }
  OutputOptions options;
  options.keepLayout = true;
  for (const Tab& tab : Tabs()) {
    if (!tab.sameColours) continue;  // the colour tab works on the 24-bit picture
    SCOPED_TRACE(tab.name);
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directory(dir.file("out"));
    std::unique_ptr<BatchJob> job = tab.make();
    job->SetOutputOptions(options);
    job->HandleFile(source, dir.file("out"));
    const Bytes bytes = ReadWholeFile(dir.file("out/soft.webp"));
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions decoding;
    WebPAnimDecoderOptionsInit(&decoding);
    decoding.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &decoding);
    // Stops before the calls below use the decoder, which they need to be valid.
    ASSERT_NE(decoder, nullptr);
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    EXPECT_EQ(info.frame_count, 2u);
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
      // The half-clear pixel, wherever the tab put it, is still half clear (the watermark's kit
      // keeps only clear or opaque).
      int half = 0;
      for (size_t i = 0; i < size_t(info.canvas_width) * info.canvas_height; ++i) {
        // The band from 101 to 159 around 128 leaves room for blending in the resize, while fully
        // clear (0) and opaque (255) pixels stay outside. More than one pixel may match, since
        // enlarging can spread the soft corner.
        half += canvas[i * 4 + 3] > 100 && canvas[i * 4 + 3] < 160;
      }
      if (std::string(tab.name) != "watermark") { EXPECT_GE(half, 1) << timestamp; }
    }
    WebPAnimDecoderDelete(decoder);
  }
}

TEST(Frames, ARecipeTakesEveryFrameThroughItsSteps) {
  test::TempDir dir;
  const std::string source = dir.file("anim.gif");
  WriteSource(source);
  std::filesystem::create_directory(dir.file("out"));
  std::vector<RecipeStepJob> steps;
  std::vector<Tab> tabs = Tabs();
  steps.push_back({"resize", tabs[0].make()});  // to 8 × 4
  steps.push_back({"rotate", tabs[2].make()});  // a quarter turn: 4 × 8
  // The steps run in list order, 4 × 2 to 8 × 4 to 4 × 8. Reversed, the fixed size of the resize
  // would come last and give 8 × 4, so the size checks also prove the order.
  RecipeJob recipe(std::move(steps));
  EntryWarnings warnings;
  recipe.HandleFile(source, dir.file("out"));
  EXPECT_TRUE(warnings.messages().empty());
  const Found found = ReadGif(dir.file("out/anim.gif"));
  EXPECT_EQ(found.frames, 3);
  EXPECT_EQ(found.width, 4);
  EXPECT_EQ(found.height, 8);
  EXPECT_EQ(found.delaysMs, std::vector<int>(std::begin(kDelays), std::end(kDelays)));
  EXPECT_EQ(found.loops, StoredLoops(".gif"));
}

TEST(Frames, TabsWithoutAFormForEachFrameKeepTheFirstAndSaySo) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("out"));
  for (const char* from : {".gif", ".webp", ".tif"}) {
    const std::string source = dir.file(std::string("anim") + from);
    WriteSource(source);
    const std::string lost = std::string(from) == ".tif" ? "only the first page was kept"
                                                         : "only the first frame was kept";
    for (const bool fileSize : {false, true}) {
      SCOPED_TRACE(std::string(from) + (fileSize ? " file size" : " sharpen"));
      std::unique_ptr<BatchJob> job;
      if (fileSize) {
        job = std::make_unique<FileSizeJob>(FileSizeParams{});
      } else {
        job = std::make_unique<SharpenJob>(SharpenParams{});
      }
      EntryWarnings warnings;
      job->HandleFile(source, dir.file("out"));
      EXPECT_EQ(warnings.messages(), std::vector<std::string>{lost});
      // The file size tab writes a JPEG, which ReadFrames cannot read, so only the sharpened file
      // is opened again to confirm that it holds a single frame.
      if (!fileSize) {
        EXPECT_EQ(ReadFrames(OutputPath(dir.file("out"), source, OutputOptions{})).frames, 1);
      }
    }
  }
}

TEST(Frames, TheRotationChooserIsAskedOnceForAWholeAnimation) {
  test::TempDir dir;
  const std::string source = dir.file("anim.gif");
  WriteSource(source);
  std::filesystem::create_directory(dir.file("out"));
  int asked = 0;
  RotateParams turn;
  turn.index = 0;
  // The callback captures the counter by reference, so the counter must outlive the job. Asking
  // for each frame would bring it to 3.
  turn.choose = [&](int, const std::string&) {
    ++asked;
    return 1;  // a quarter turn clockwise
  };
  RotateJob job(turn);
  EntryWarnings warnings;
  job.HandleFile(source, dir.file("out"));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(warnings.messages().empty());
  const Found found = ReadGif(dir.file("out/anim.gif"));
  EXPECT_EQ(found.frames, 3);
  // Width and height change places, which shows that the answer 1 was applied and not the index 0
  // set above.
  EXPECT_EQ(found.width, kHeight);
  EXPECT_EQ(found.height, kWidth);
}

TEST(Frames, TheCropConfirmationIsAskedOnceAndItsAnswerCutsEveryFrame) {
  test::TempDir dir;
  const std::string source = dir.file("anim.gif");
  WriteSource(source);
  std::filesystem::create_directory(dir.file("out"));
  int asked = 0;
  CropParams cut;
  // The cut proposed here covers the left half with the clear corner. If the job ignored the
  // answer for a frame, that frame would bring a clear pixel into the result.
  cut.fixedSize = true, cut.cutX = 0, cut.cutY = 0, cut.cutWidth = 2, cut.cutHeight = 2, cut.scale = 1;
  cut.confirm = [&](const CropConfirmRequest&) {
    ++asked;
    // The answer moves the left edge to column 2, and the width of 2 then takes columns 2 and 3.
    // The name replaces the one derived from the source, so the result is looked up as typed.gif.
    return CropConfirmAnswer{2, 0, "typed.gif"};  // the right half, under the name typed
  };
  CropJob job(cut);
  EntryWarnings warnings;
  job.HandleFile(source, dir.file("out"));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(warnings.messages().empty());
  const Found found = ReadGif(dir.file("out/typed.gif"));
  EXPECT_EQ(found.frames, 3);
  EXPECT_EQ(found.width, 2);
  EXPECT_EQ(found.height, 2);
  EXPECT_FALSE(found.anyClear);  // the GIF's clear corner lies in the left half, not cut
}

}  // namespace
}  // namespace tessaly
