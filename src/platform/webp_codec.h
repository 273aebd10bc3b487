#pragma once
// WebP reading and writing through libwebp: lossy and lossless files, with or without alpha; of
// an animation the first frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bitmap.h"
#include "platform/decoded_picture.h"
#include "platform/frames.h"

namespace tessaly {

// Decodes the WebP data `data[0 .. size)`: 24 bit, or with alpha 24 bit composited over white and
// (with `keepRgba`) the RGBA pixels. `lossless` tells a lossless file.
// Throws ImageReadError "Cannot read the WebP picture: <reason>" for data that is no WebP or is
// damaged, and "the picture is too large (W × H)" before allocating too much.
DecodedPicture DecodeWebp(const uint8_t* data, size_t size, bool keepRgba = true);

// The ICCP, EXIF and XMP chunks of the WebP data, as stored (an EXIF chunk that begins with
// "Exif\0\0", as some writers put it, without those six bytes). Nothing for data that is no WebP.
ContainerMetadata ReadWebpMetadata(const uint8_t* data, size_t size);
// The same read from the file at `path` chunk by chunk: only the metadata chunks are read (none
// larger than kMaxMetadataBlockBytes or than the rest of the file), the picture's are passed over.
ContainerMetadata ReadWebpFileMetadata(const std::string& path);

// Puts the chunks of `metadata` that are not empty into the WebP file `encoded` (which becomes an
// extended file); false, leaving it as it was, when libwebp cannot.
bool AddWebpMetadata(std::vector<uint8_t>& encoded, const ContainerMetadata& metadata);

// True when the data begins like a lossless WebP file (a VP8L stream, alone or in an extended
// file): enough of the header to tell is the first 40 bytes or so.
bool IsLosslessWebp(const uint8_t* data, size_t size);

// How a WebP file is written: lossy at `quality` (0 … 100, as the JPEG quality scale reads), or
// lossless.
struct WebpWriteOptions {
  int quality = 90;
  bool lossless = false;
};

// Encodes `bitmap` (any pixel format) as WebP. Throws FileError "Cannot write the picture as WebP:
// <reason>" (an empty or oversized picture).
std::vector<uint8_t> EncodeWebp(const Bitmap& bitmap, const WebpWriteOptions& options);
// Encodes `width` × `height` R, G, B, A pixels (rows top-down, 4 × width bytes) as WebP with alpha.
std::vector<uint8_t> EncodeWebpRgba(int width, int height, const uint8_t* rgba,
                                    const WebpWriteOptions& options);

// The frames of an animated WebP, each the whole canvas as the viewer shows it, with its
// duration and the file's loop count; lossless() when every frame is stored lossless. Throws
// ImageReadError "Cannot read the WebP picture: <reason>" for a damaged animation.
std::unique_ptr<FrameReader> ReadWebpFrames(const uint8_t* data, size_t size);
// An animated WebP of the frames given, each lossy at the options' quality or lossless, with
// their durations and `timing`'s loop count.
std::unique_ptr<FrameWriter> WriteWebpFrames(const FrameTiming& timing, const WebpWriteOptions& options);

// Reads the canvas size of the WebP data from its header; false when the header is not readable.
bool WebpClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed);

}  // namespace tessaly
