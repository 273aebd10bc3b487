// Reading the frames of an animated GIF as a viewer shows them: each frame drawn where it is
// placed over what the ones before left, as their disposal says; the decoders' limits hold for
// every frame.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/gif_codec.h"
#include "platform/webp_codec.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

int Append(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), data, data + length);
  return length;
}

struct Placed {
  int left, top, width, height;
  GifPixelType index;
  int disposal;
};

// A 4 × 2 screen (palette: red, blue, green, white; background white) with the frames given.
Bytes PlacedFramesGif(const std::vector<Placed>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  GifColorType colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 4, 2, 2, 3, map);
  for (const Placed& f : frames) {
    const GifByteType control[4] = {GifByteType(f.disposal << 2), 5, 0, 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
    std::vector<GifPixelType> row(size_t(f.width), f.index);
    for (int y = 0; y < f.height; ++y) EGifPutLine(gif, row.data(), f.width);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

// The frame's pixels as letters: r, b, g, w, and c for clear.
std::string Letters(const Frame& frame) {
  std::string text;
  for (size_t i = 0; i + 3 < frame.rgba.size(); i += 4) {
    const uint8_t* p = frame.rgba.data() + i;
    text += p[3] == 0 ? 'c' : p[0] == 255 && p[1] == 255 ? 'w' : p[0] == 255 ? 'r' : p[2] == 255 ? 'b' : 'g';
  }
  return text;
}

TEST(GifFrames, EachFrameIsDrawnOverWhatTheFramesBeforeLeft) {
  // A red screen; a blue pixel left in place; a green one whose place is cleared after it shows;
  // a last blue pixel elsewhere. The cleared place is clear, as browsers show it.
  const Bytes gif = PlacedFramesGif({{0, 0, 4, 2, 0, 1}, {2, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 2, 2}, {3, 0, 1, 1, 1, 1}});
  EXPECT_EQ(CountGifFrames(gif.data(), gif.size(), 100), 4u);
  EXPECT_EQ(CountGifFrames(gif.data(), gif.size(), 2), 2u);
  const std::unique_ptr<FrameReader> reader = ReadGifFrames(gif.data(), gif.size());
  EXPECT_EQ(reader->frameCount(), 4u);
  std::vector<std::string> shown;
  Frame frame;
  while (reader->Next(frame)) {
    EXPECT_EQ(frame.delayMs, 50);
    shown.push_back(Letters(frame));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"rrrr" "rrrr", "rrrr" "rrbr", "grrr" "rrbr", "crrb" "rrbr"}));
  EXPECT_EQ(reader->timing().plays, 1);  // no looping block: played once
}

TEST(GifFrames, ALaterFrameOutsideTheScreenIsADamagedFile) {
  const Bytes gif = PlacedFramesGif({{0, 0, 4, 2, 0, 1}, {9, 0, 1, 1, 1, 1}});
  const std::unique_ptr<FrameReader> reader = ReadGifFrames(gif.data(), gif.size());
  Frame frame;
  ASSERT_TRUE(reader->Next(frame));
  try {
    reader->Next(frame);
    FAIL() << "no error";
  } catch (const ImageReadError& error) {
    EXPECT_NE(std::string(error.what()).find("outside the logical screen"), std::string::npos) << error.what();
  }
}

TEST(GifFrames, WrittenFramesComeBackWithTheirDelaysAndLoops) {
  const std::unique_ptr<FrameWriter> writer = WriteGifFrames(FrameTiming{7});
  for (const uint8_t alpha : {255, 0}) {
    Frame frame;
    frame.width = 2, frame.height = 1, frame.delayMs = alpha == 255 ? 120 : 340;
    frame.rgba = {10, 20, 30, 255, 40, 50, 60, alpha};
    writer->Add(frame);
  }
  const Bytes gif = writer->Finish();
  const std::unique_ptr<FrameReader> reader = ReadGifFrames(gif.data(), gif.size());
  Frame frame;
  ASSERT_TRUE(reader->Next(frame));
  EXPECT_EQ(frame.delayMs, 120);
  EXPECT_EQ(frame.rgba, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
  EXPECT_EQ(reader->timing().plays, 7);
  ASSERT_TRUE(reader->Next(frame));
  EXPECT_EQ(frame.delayMs, 340);
  // The first frame was cleared after it showed: its colour does not shine through.
  EXPECT_EQ(frame.rgba[7], 0);
  EXPECT_FALSE(reader->Next(frame));
}

TEST(GifFrames, AnOpaqueFrameIsWrittenWhereItDiffersFromTheOneBefore) {
  // Three 4 × 2 frames of one colour; the second changes one pixel, the third none.
  const std::unique_ptr<FrameWriter> writer = WriteGifFrames(FrameTiming{0});
  Frame frame;
  frame.width = 4, frame.height = 2, frame.delayMs = 100;
  for (int i = 0; i < 8; ++i) frame.rgba.insert(frame.rgba.end(), {255, 0, 0, 255});
  writer->Add(frame);
  frame.rgba[(1 * 4 + 2) * 4 + 2] = 255;  // (2, 1) becomes magenta
  writer->Add(frame);
  writer->Add(frame);
  const Bytes gif = writer->Finish();

  // giflib's own reading: the later frames are one pixel each.
  std::vector<GifImageDesc> places;
  {
    struct Source {
      const Bytes* data;
      size_t at = 0;
    } source{&gif};
    int error = 0;
    GifFileType* file = DGifOpen(&source, [](GifFileType* g, GifByteType* out, int length) {
      auto* s = static_cast<Source*>(g->UserData);
      const size_t n = std::min(size_t(length), s->data->size() - s->at);
      std::copy_n(s->data->data() + s->at, n, out);
      s->at += n;
      return int(n);
    }, &error);
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    for (int i = 0; i < file->ImageCount; ++i) places.push_back(file->SavedImages[i].ImageDesc);
    DGifCloseFile(file, &error);
  }
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].Width * places[0].Height, 8);
  EXPECT_EQ(places[1].Left, 2);
  EXPECT_EQ(places[1].Top, 1);
  EXPECT_EQ(places[1].Width * places[1].Height, 1);
  EXPECT_EQ(places[2].Width * places[2].Height, 1);

  // Shown, every frame is whole again.
  const std::unique_ptr<FrameReader> reader = ReadGifFrames(gif.data(), gif.size());
  Frame shown;
  std::vector<Bytes> frames;
  while (reader->Next(shown)) frames.push_back(shown.rgba);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1], frame.rgba);
  EXPECT_EQ(frames[2], frame.rgba);
}

TEST(WebpFrames, FramesOfNoDelayAreKeptAndShowForATenthOfASecond) {
  // A TIFF's pages have no delay; libwebp's encoder would fold such a frame into the next.
  const std::unique_ptr<FrameWriter> writer = WriteWebpFrames(FrameTiming{1}, WebpWriteOptions{90, true});
  for (const uint8_t red : {0, 100, 200}) {
    Frame frame;
    frame.width = 3, frame.height = 2, frame.delayMs = 0;
    for (int i = 0; i < 6; ++i) frame.rgba.insert(frame.rgba.end(), {red, 50, 50, 255});
    writer->Add(frame);
  }
  const Bytes webp = writer->Finish();
  const std::unique_ptr<FrameReader> reader = ReadWebpFrames(webp.data(), webp.size());
  EXPECT_EQ(reader->frameCount(), 3u);
  EXPECT_TRUE(reader->lossless());
  EXPECT_EQ(reader->timing().plays, 1);
  Frame frame;
  std::vector<int> reds;
  while (reader->Next(frame)) {
    EXPECT_EQ(frame.delayMs, 100);
    reds.push_back(frame.rgba[0]);
  }
  EXPECT_EQ(reds, (std::vector<int>{0, 100, 200}));
}

}  // namespace
}  // namespace tessaly
