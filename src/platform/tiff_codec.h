#pragma once
// TIFF reading and writing through libtiff. Reading takes the first page of the file: grey of 1,
// 2, 4, 8 or 16 bits, palette, RGB, RGBA, CMYK, any compression libtiff knows; writing uses deflate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/decoded_picture.h"
#include "platform/deep_picture.h"
#include "platform/frames.h"

namespace tessaly {

// Decodes the first page of the TIFF data `data[0 .. size)` (formats as DecodedPicture says;
// minimum-is-white grey is turned the right way round; CMYK inks become colour).
// Throws ImageReadError "Cannot read the TIFF picture: <reason>" for data that is no TIFF or is
// damaged, and "the picture is too large (W × H)" before allocating too much.
DecodedPicture DecodeTiff(const uint8_t* data, size_t size, bool keepRgba = true);

// The page of the TIFF data in its directory number `directory` (0 the first), decoded as
// DecodeTiff decodes the first.
DecodedPicture DecodeTiffPage(const uint8_t* data, size_t size, int directory, bool keepRgba);
// The directory numbers of the TIFF data's pages, first to last, up to `atMost` of them: the
// first directory and every later one that is no reduced copy of a page (a thumbnail). Nothing
// for data that is no TIFF.
std::vector<int> TiffPageDirectories(const uint8_t* data, size_t size, size_t atMost);
// The number of pages of the TIFF file at `path`, counted up to `atMost` from its directories
// alone; 0 when it cannot be opened or is no TIFF.
size_t CountTiffFilePages(const std::string& path, size_t atMost);
// The pages of the TIFF data as frames (no delays, no looping).
std::unique_ptr<FrameReader> ReadTiffPages(const uint8_t* data, size_t size);
// A TIFF of the frames given as deflate-compressed pages, 8-bit RGB, or RGBA where a page has
// transparency.
std::unique_ptr<FrameWriter> WriteTiffPages();
// Reads the first page of the TIFF file at `path` as DecodeTiff decodes it, a strip or a row of
// tiles at a time, never holding the file whole; `storage` lends its pixel storage to the
// picture (reused when large enough, so a worker maps no fresh memory per file). Throws
// FileError when the file cannot be opened, ImageReadError as DecodeTiff.
DecodedPicture ReadTiffFile(const std::string& path, bool keepRgba, Bitmap storage = {});
// False when the header of the TIFF file's first page shows that its pixels hold no alpha (no
// extra sample, at most three samples or CMYK): decoding it for transparency would find none.
// True otherwise, and for files whose header cannot be read. Throws FileError as ReadTiffFile.
bool TiffFileMayHoldAlpha(const std::string& path);
// True when the header of the TIFF file's first page says 16 bits a sample; false otherwise and
// for files whose header cannot be read. Throws FileError as ReadTiffFile.
bool TiffFileHoldsSixteenBits(const std::string& path);

// True when the data begins with a TIFF or BigTIFF header.
bool IsTiffData(const uint8_t* data, size_t size);

// Encodes `bitmap` as a deflate-compressed TIFF: 1, 4 and 8 bits as palette pages of that depth
// (a black-and-white 1-bit picture as a grey page), deeper pictures as 8-bit RGB. Throws FileError "Cannot write the picture as TIFF: <reason>" (an empty picture).
std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap);
// Writes EncodeTiff(bitmap)'s bytes to `path` as they are made, no file held in memory; a file
// there is replaced only by a completely written one. Throws FileError "Cannot create file
// \"<path>\". <reason>" when the file cannot be written, or as EncodeTiff.
void WriteTiffFile(const Bitmap& bitmap, const std::string& path);
// Encodes `width` × `height` R, G, B, A pixels (rows top-down, 4 × width bytes) as an RGBA TIFF.
std::vector<uint8_t> EncodeTiffRgba(int width, int height, const uint8_t* rgba);

// Decodes the first page of a TIFF of 16-bit unsigned grey or RGB samples (with or without an
// alpha sample) into `picture` with every sample kept; false, reading no pixel, for any other
// page. Throws as DecodeTiff.
bool DecodeTiffDeep(const uint8_t* data, size_t size, DeepPicture& picture);
// Encodes `picture` as a deflate-compressed TIFF of 16-bit samples: grey or RGB, with an alpha
// sample when the picture says it has one.
std::vector<uint8_t> EncodeTiffDeep(const DeepPicture& picture);

// What AddTiffFields puts into a TIFF's first page: its colour profile (tag 34675) when not
// empty, its resolution when resolutionUnit is not 0 (1 none, 2 per inch, 3 per centimetre), its
// orientation (1 … 8) when not 0.
struct TiffFields {
  uint16_t orientation = 0;
  std::vector<uint8_t> icc;
  float xResolution = 0;
  float yResolution = 0;
  uint16_t resolutionUnit = 0;
};
// Puts `fields` into the first page of `tiff`, a file EncodeTiff wrote; false, leaving it as it
// was, when libtiff cannot.
bool AddTiffFields(std::vector<uint8_t>& tiff, const TiffFields& fields);

// Reads the size of the first page of the TIFF data from its header; false when the header is not readable.
bool TiffClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed);

}  // namespace tessaly
