#pragma once
// HEIC and AVIF reading through libheif (read only: pictures of these formats are written as
// JPEG). The primary picture of the file is decoded, turned and cropped as the file says.
#include <cstddef>
#include <cstdint>

#include "platform/decoded_picture.h"

namespace tessaly {

// Decodes the primary picture of the HEIF data `data[0 .. size)` (HEIC or AVIF): 24 bit, or with
// alpha 24 bit composited over white and (with `keepRgba`) the RGBA pixels; deeper samples are
// reduced to 8 bits. Throws ImageReadError "Cannot read the HEIF picture: <reason>" for data that
// is no HEIF file, is damaged or needs a decoder this system lacks, and "the picture is too large
// (W × H)".
DecodedPicture DecodeHeif(const uint8_t* data, size_t size, bool keepRgba = true);

// True when the data begins with a HEIF file-type box naming a HEIC or AVIF brand.
bool IsHeifData(const uint8_t* data, size_t size);

// Reads the size of the primary picture of the HEIF data from its header; false when the header is not readable.
bool HeifClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed);

}  // namespace tessaly
