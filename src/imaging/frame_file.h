#pragma once
// Files of several frames or pages by their extension: animated GIF and WebP, multi-page TIFF.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "platform/frames.h"

namespace tessaly {

// True when results written with the output extension `extension` hold several frames or pages
// (".gif", ".webp", ".tif", ".tiff", compared without case).
bool HoldsFrames(const std::string& extension);

// True when the file at `path` holds more than one frame (GIF, WebP) or page (TIFF), told from as
// little of it as its format allows (a WebP's header, a TIFF's directories); false for every
// other format and for a file that cannot be read (the load then says what is wrong with it).
bool HasSeveralFrames(const std::string& path);

// The frames of a file and the bytes they are read from.
struct FrameFile {
  std::vector<uint8_t> data;
  std::unique_ptr<FrameReader> reader;
};
// Opens the frames of the GIF, WebP or TIFF file at `path`. Throws FileError when it cannot be
// read, ImageReadError when it is damaged; nothing for other formats.
FrameFile OpenFramesByExt(const std::string& path);

// A writer of the format `extension` names (".gif", ".webp", ".tif"), with `timing`; WebP frames
// lossy at `options.quality` or lossless. Nothing for a format of one picture.
std::unique_ptr<FrameWriter> FrameWriterByExt(const std::string& extension, const FrameTiming& timing,
                                              const WriteOptions& options);

// Writes `encoded`, a file of several frames of `width` × `height` in the format `extension`
// names, to `path`, made from `source` under the job's output `options` as SaveBitmapByExt says
// (photo data into WebP and TIFF, the name policy, the file dates).
void SaveFramesFrom(std::vector<uint8_t> encoded, const std::string& extension, int width, int height,
                    const std::string& path, const std::string& source, const OutputOptions& options);

}  // namespace tessaly
