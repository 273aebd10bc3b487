#pragma once
// HEIC and AVIF reading through libheif (read only: pictures of these formats are written as
// JPEG). The primary picture of the file is decoded, turned and cropped as the file says.
// libheif is opened at the first HEIC or AVIF file, not at the program's start; where it is not
// installed, reading such a file fails with "HEIC and AVIF support (libheif) is not installed".
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/decoded_picture.h"

namespace tessaly {

// Decodes the primary picture of the HEIF data `data[0 .. size)` (HEIC or AVIF): 24 bit, or with
// alpha 24 bit composited over white and (with `keepRgba`) the RGBA pixels; deeper samples are
// reduced to 8 bits. Throws ImageReadError "Cannot read the HEIF picture: <reason>" for data that
// is no HEIF file, is damaged or needs a decoder this system lacks, "HEIC and AVIF support
// (libheif) is not installed", and "the picture is too large (W × H)".
DecodedPicture DecodeHeif(const uint8_t* data, size_t size, bool keepRgba = true);

// The primary picture's colour profile (an ICC `colr` box; none for a coded `nclx` one), EXIF and
// XMP of the HEIF data. Nothing when the data cannot be read or libheif is not installed; never
// throws beyond std::bad_alloc.
ContainerMetadata ReadHeifMetadata(const uint8_t* data, size_t size);

// True when the data begins with a HEIF file-type box naming a HEIC or AVIF brand.
bool IsHeifData(const uint8_t* data, size_t size);

// Reads the size of the primary picture of the HEIF data from its header; false when the header
// is not readable or libheif is not installed.
bool HeifClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed);

// True when libheif can be opened (it is then kept open).
bool HeifInstalled();

// Looks for libheif under `fileName` (a file name for the dynamic loader) from the next HEIF file
// on, instead of its installed name; for tests that meet a system without it. Not while a HEIF
// file is being read.
void UseHeifLibrary(const std::string& fileName);

}  // namespace tessaly
