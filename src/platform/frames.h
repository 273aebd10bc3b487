#pragma once
// Files of several pictures: the frames of an animated GIF or WebP and the pages of a TIFF, read
// and written one at a time, so a long animation never lies in memory whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessaly {

// One frame as the viewer shows it: the whole canvas after the frames before it were drawn and
// disposed of, as R, G, B, A bytes (rows top-down, 4 × width bytes), and how long it shows.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  int delayMs = 0;  // 0 for the pages of a TIFF
};

// What an animation says about all its frames.
struct FrameTiming {
  // How often the animation plays: 0 without end, 1 once (a GIF without a looping block, a
  // TIFF's pages). A GIF's looping block counts the plays after the first (as browsers read
  // it), a WebP's loop count all of them: a GIF's count of 2 is a WebP's 3.
  int plays = 0;
};

// The frames or pages of one file, first to last. The data given when it was opened must stay
// alive while it is read.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  // The number of frames or pages the file holds (a GIF's are counted as they are read, so its
  // count is known once its header is: at least the first two).
  virtual size_t frameCount() const = 0;
  virtual FrameTiming timing() const = 0;
  // True when every frame's pixels are stored exactly (a lossless WebP animation).
  virtual bool lossless() const { return true; }
  // The next frame into `frame` (its storage reused); false after the last one. Throws
  // ImageReadError for a damaged frame, or one larger than the decoders' limit.
  virtual bool Next(Frame& frame) = 0;
};

// Builds a file of several frames or pages from frames given one at a time, all of one size.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Adds `frame` after the ones before. Throws FileError for an empty frame or one of another
  // size than the first.
  virtual void Add(const Frame& frame) = 0;
  // The whole file. Throws FileError when no frame was added.
  virtual std::vector<uint8_t> Finish() = 0;
};

}  // namespace tessaly
