#include "operations/each_frame.h"

#include <vector>

#include "imaging/frame_file.h"
#include "imaging/image_file.h"
#include "imaging/photo_data.h"
#include "platform/errors.h"
#include "platform/orient.h"

namespace tessaly {

namespace {

// A colour none of the frame's opaque pixels has, to mark its clear ones in a 24-bit picture.
Color UnusedColour(const Frame& frame) {
  std::vector<bool> used(size_t(1) << 24);
  for (size_t i = 0; i + 3 < frame.rgba.size(); i += 4) {
    if (frame.rgba[i + 3] >= 128) {
      used[size_t(frame.rgba[i]) | size_t(frame.rgba[i + 1]) << 8 | size_t(frame.rgba[i + 2]) << 16] = true;
    }
  }
  // Magenta first, the colour clear pixels are usually keyed with; then any colour left.
  for (size_t c = 0xFF00FF; c < used.size(); ++c)
    if (!used[c]) return Color(c);
  for (size_t c = 0; c < 0xFF00FF; ++c)
    if (!used[c]) return Color(c);
  return clWhite;  // every colour is taken: the frame has more pixels than 2^24
}

// The frame as the 24-bit picture the operations take: colours over white; with `clearKept`,
// pixels of alpha below 128 in a colour of their own, named as the picture's transparent colour.
void ToPicture(const Frame& frame, bool clearKept, Bitmap& picture) {
  bool anyClear = false;
  if (clearKept) {
    for (size_t i = 3; i < frame.rgba.size() && !anyClear; i += 4) anyClear = frame.rgba[i] < 128;
  }
  const Color key = anyClear ? UnusedColour(frame) : clWhite;
  picture = Bitmap();
  picture.SetPixelFormat(PixelFormat::pf24bit);
  picture.SetSize(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* p = frame.rgba.data() + size_t(y) * size_t(frame.width) * 4;
    uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < frame.width; ++x, p += 4, row += 3) {
      if (anyClear && p[3] < 128) {
        row[0] = BlueOf(key), row[1] = GreenOf(key), row[2] = RedOf(key);
        continue;
      }
      const unsigned a = anyClear ? 255 : p[3];
      for (int s = 0; s < 3; ++s) row[2 - s] = uint8_t((p[s] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  picture.transparent = anyClear;
  picture.transparentColor = key;
}

// The picture an operation made, as a frame: its transparent colour clear (white underneath).
void ToFrame(const Bitmap& picture, Frame& frame) {
  frame.width = picture.width(), frame.height = picture.height();
  frame.rgba.resize(size_t(frame.width) * size_t(frame.height) * 4);
  const Color key = picture.transparentColor & 0xFFFFFF;
  uint8_t* p = frame.rgba.data();
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x, p += 4) {
      const Color c = PixelColor(picture, x, y) & 0xFFFFFF;
      const bool clear = picture.transparent && c == key;
      p[0] = clear ? 255 : RedOf(c), p[1] = clear ? 255 : GreenOf(c), p[2] = clear ? 255 : BlueOf(c);
      p[3] = clear ? 0 : 255;
    }
}

}  // namespace

bool HandleEachFrame(BatchJob& job, const std::string& source, const std::string& outputFolder,
                     const std::string& target) {
  const OutputOptions options = job.output();
  const std::string outputExt = OutputExt(source, options);
  if (!HoldsFrames(outputExt) || !HasSeveralFrames(source)) return false;
  FrameFile file = OpenFramesByExt(source);
  if (!file.reader || file.reader->frameCount() < 2) return false;
  FrameReader& reader = *file.reader;
  const bool gif = LowerExt(source) == ".gif";
  // A GIF's clear pixels are clear in its one picture too; other alpha with "keep layout" only.
  const bool clearKept = gif || (options.keepLayout && HoldsAlpha(outputExt));
  const int orientation = !gif && options.uprightOnLoad ? SourcePhotoData(source)->orientation : 1;

  WriteOptions write = WriteOptionsFor(source);
  write.quality = options.jpegQuality;
  if (LowerExt(source) == ".webp") write.lossless = reader.lossless();

  // With "keep layout" the operations that only move or average pixels keep every alpha value.
  bool withAlpha = options.keepLayout && HoldsAlpha(outputExt);
  Frame frame;
  Bitmap picture;
  std::unique_ptr<FrameWriter> writer;
  int width = 0, height = 0;
  for (size_t index = 0; reader.Next(frame); ++index) {
    // A GIF's looping block comes with its first frame.
    if (!writer) writer = FrameWriterByExt(outputExt, reader.timing(), write);
    OrientRgba(frame.rgba, frame.width, frame.height, orientation);
    if (withAlpha && !job.ApplyToRgba(frame.rgba, frame.width, frame.height)) withAlpha = false;
    bool applied = withAlpha;
    if (!withAlpha) {
      ToPicture(frame, clearKept, picture);
      applied = job.ApplyToPicture(picture, source);
      if (applied) {
        const int delay = frame.delayMs;
        ToFrame(picture, frame);
        frame.delayMs = delay;
      }
    }
    if (!applied || frame.rgba.empty()) {
      if (index == 0) return false;  // the job handles the file as one picture
      throw FileError("Cannot write \"" + source + "\" frame by frame: frame " + std::to_string(index + 1) +
                      " left no picture.");
    }
    if (index == 0) width = frame.width, height = frame.height;
    writer->Add(frame);
  }
  if (!writer) return false;  // no frame could be read after all: the load says why
  SaveFramesFrom(writer->Finish(), outputExt, width, height,
                 target.empty() ? OutputPath(outputFolder, source, options) : target, source, options);
  return true;
}

}  // namespace tessaly
