/*
 * Picks the GIF, WebP or TIFF codec by file extension to detect, open, create and save files of
 * several frames or pages. Extensions are lower-cased before they are compared, and other formats
 * yield false, an empty result or a null writer. Saving takes bytes that are already encoded: WebP
 * and TIFF go through the shared output path that can embed photo data, while GIF is named,
 * written and dated here.
 */
#include "imaging/frame_file.h"

#include <cstring>
#include <fstream>

#include "imaging/output_names.h"
#include "imaging/photo_data.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/gif_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"

namespace tessaly {

namespace {

// The animation flag of a WebP file's extended header ("VP8X" right after the RIFF header).
bool WebpFileIsAnimated(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t head[21] = {};
  if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  // Bytes 0 to 19 hold the RIFF header and the VP8X chunk's own header, so byte 20 is the flags
  // byte. The flag alone decides, without counting frames; a file shorter than 21 bytes counts as
  // not animated.
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBPVP8X", 8) == 0 && (head[20] & 0x02) != 0;
}

bool IsGif(const std::string& ext) { return ext == ".gif"; }
bool IsWebp(const std::string& ext) { return ext == ".webp"; }
bool IsTiff(const std::string& ext) { return ext == ".tif" || ext == ".tiff"; }

}  // namespace

bool HoldsFrames(const std::string& extension) {
  const std::string ext = LowerExt("x" + extension);
  return IsGif(ext) || IsWebp(ext) || IsTiff(ext);
}

bool HasSeveralFrames(const std::string& path) {
  const std::string ext = LowerExt(path);
  try {
    if (IsWebp(ext)) return WebpFileIsAnimated(path);
    if (IsTiff(ext)) return CountTiffFilePages(path, 2) > 1;
    if (IsGif(ext)) {
      const std::vector<uint8_t> data = ReadWholeFile(path);
      return CountGifFrames(data.data(), data.size(), 2) > 1;
    }
  } catch (const Error&) {
    // The load says what is wrong with the file.
  }
  return false;
}

FrameFile OpenFramesByExt(const std::string& path) {
  const std::string ext = LowerExt(path);
  FrameFile file;
  if (!HoldsFrames(ext)) return file;
  // The bytes must be in place before their address is taken. Returning the struct keeps the
  // vector's buffer where it is, and the reader, declared after the data, is destroyed before it.
  file.data = ReadWholeFile(path);
  const uint8_t* data = file.data.data();
  const size_t size = file.data.size();
  file.reader = IsGif(ext) ? ReadGifFrames(data, size) : IsWebp(ext) ? ReadWebpFrames(data, size) : ReadTiffPages(data, size);
  return file;
}

std::unique_ptr<FrameWriter> FrameWriterByExt(const std::string& extension, const FrameTiming& timing,
                                              const WriteOptions& options) {
  const std::string ext = LowerExt("x" + extension);
  if (IsGif(ext)) return WriteGifFrames(timing);
  if (IsWebp(ext)) return WriteWebpFrames(timing, WebpWriteOptions{options.quality, options.lossless});
  if (IsTiff(ext)) return WriteTiffPages();
  return nullptr;
}

void SaveFramesFrom(std::vector<uint8_t> encoded, const std::string& extension, int width, int height,
                    const std::string& path, const std::string& source, const OutputOptions& options) {
  const std::string ext = LowerExt("x" + extension);
  // Whatever is neither GIF nor WebP is labelled TIFF here, so callers must pass an extension that
  // HoldsFrames accepts. The path goes on unresolved because SaveEncodedFrom applies the name
  // policy itself.
  if (!IsGif(ext)) {
    SaveEncodedFrom(std::move(encoded), IsWebp(ext) ? PhotoFormat::kWebp : PhotoFormat::kTiff, width, height,
                    path, source, options);
    return;
  }
  // A GIF holds no photo data: only the name policy and the dates.
  const std::string target = ResolveOutputTarget(SizedOutputPath(path, width, height), options.nameClash);
  if (target.empty()) return;  // an output of that name exists and is kept
  WriteFileAtomic(target, encoded);
  // The dates are copied last, since writing the file would set a new modification time.
  FinishOutput(source, target, options);
}

}  // namespace tessaly
