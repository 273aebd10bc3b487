#pragma once
// Decoding in another process. Every picture is parsed by outside libraries that have had
// memory-safety flaws; the window, which holds everything its user can reach, has its pictures
// decoded by a confined process of their own instead (app/picture_decoder.h). It installs that
// decoder here, and LoadPreviewPicture, LoadBitmapByExt, LoadKitPicture, LoadRgbaByExt and RequantizedPreview then hand it every
// file they would decode. Without one (the runner, its workers, the decoder process itself) they decode in
// the calling process, as always.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/photo_data.h"
#include "platform/bitmap.h"
#include "platform/kit_image.h"

namespace tessaly {

class DecoderElsewhere {
 public:
  virtual ~DecoderElsewhere() = default;
  // What LoadBitmapByExt, LoadKitPicture and LoadRgbaByExt do for a file of a known extension,
  // with the same results and the same errors, under the output `options` they were given.
  virtual void LoadBitmap(const std::string& path, Bitmap& bitmap, const OutputOptions& options) = 0;
  virtual bool LoadKit(const std::string& path, int code, KitImage& picture, const OutputOptions& options) = 0;
  virtual bool LoadRgba(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
                        const OutputOptions& options) = 0;
  // What LoadPreviewPicture (imaging/preview.h) does: only the reduced picture comes back.
  virtual Bitmap LoadPreview(const std::string& path, float scale, const OutputOptions& options, int& width,
                             int& height) = 0;
  // What RequantizedPreview (operations/filesize.h) does: the JPEG's coefficients re-encoded at
  // `quality` and decoded.
  virtual bool LoadRequantized(const std::string& path, int quality, Bitmap& picture, int64_t& encodedBytes,
                               const OutputOptions& options) = 0;
  // What SaveBitmapByExt(bitmap, extension, path, source, options) does: writing a picture made
  // from `source` reads the source's photo data (its tags, colour profile, resolution), which is
  // parsed elsewhere too. Throws what that throws.
  virtual void SaveFrom(const Bitmap& bitmap, const std::string& extension, const std::string& path,
                        const std::string& source, const OutputOptions& options) = 0;
};

// Installs `decoder` for the whole process (nullptr: every thread decodes itself again) and
// returns the one installed before. The caller keeps it alive while it is installed.
DecoderElsewhere* SetDecoderElsewhere(DecoderElsewhere* decoder);
// The decoder the calling thread hands its files to, or nullptr: none is installed, or the thread
// is inside a DecodeHere.
DecoderElsewhere* ActiveDecoderElsewhere();

// While an object of this class lives, the calling thread decodes in its own process: the
// installed decoder's fall-back when its process cannot start.
class DecodeHere {
 public:
  DecodeHere();
  ~DecodeHere();
  DecodeHere(const DecodeHere&) = delete;
  DecodeHere& operator=(const DecodeHere&) = delete;

 private:
  bool outer_;
};

}  // namespace tessaly
