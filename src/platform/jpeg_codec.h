#pragma once
// JPEG reading and writing through libjpeg(-turbo).
//
// Reading: colour pictures become 24-bit bitmaps (B, G, R rows, top-down), greyscale pictures
// 8-bit bitmaps with a grey palette (entry i = RGB(i, i, i)); CMYK and YCCK pictures are turned
// into colour (the inks are taken as stored inverted, as Adobe's writers store them). Data with no
// valid JPEG header, data that ends early and damaged data (which libjpeg would pad with grey)
// raise ImageReadError.
// Writing: baseline, colour (YCbCr 4:2:0), standard Huffman tables, IJG quality scale.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/blit.h"
#include "platform/decode_limit.h"

namespace tessaly {

constexpr int kDefaultJpegQuality = 90;

// Pictures whose pixels would take more than MaxDecodedPictureBytes() are refused before anything
// is allocated, with "the picture is too large (W × H)".

// Decodes the JPEG data `data[0 .. size)` into `bitmap`, replacing its size, format, palette and
// transparency (the rows are written by the decoder directly into the bitmap's storage, which is
// reused when it is large enough). Data that is no JPEG leaves `bitmap` as it was; data that fails
// half-way through the scan leaves it empty.
// Throws ImageReadError for data that is not a decodable JPEG or a picture that is too large.
void DecodeJpeg(const uint8_t* data, size_t size, Bitmap& bitmap);
// The same, returning a new bitmap.
Bitmap DecodeJpeg(const std::vector<uint8_t>& data);

// Reads the JPEG file at `path` into `bitmap`. Throws FileError naming the path when the file
// cannot be opened or read, ImageReadError when its content does not decode.
void ReadJpegFile(const std::string& path, Bitmap& bitmap);

// A part of a JPEG picture read by ReadJpegFilePart: `bitmap` holds the picture's pixels from
// column `left` and row `top` on, each exactly as a decode of the whole picture gives it.
struct JpegPart {
  Bitmap bitmap;
  int left = 0;
  int top = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
};

// Reads the JPEG file at `path`, decoding only the part a caller needs: once the header is read,
// `wanted(width, height)` names the rectangle of the picture needed (clipped to the picture).
// Rows below it are never decoded and columns beside it are skipped in whole blocks, so the part
// may come out somewhat larger, but it always covers the rectangle. An empty rectangle decodes
// no pixel (the part's bitmap is empty). `part.bitmap`'s storage is reused. Throws as
// ReadJpegFile does.
void ReadJpegFilePart(const std::string& path, const std::function<Rect(int width, int height)>& wanted,
                      JpegPart& part);

// What a JPEG's header says about the memory its decode takes, read without decoding a pixel.
struct JpegHeaderInfo {
  int width = 0;
  int height = 0;
  int components = 3;             // of the decoded picture: 1 grey, else 3
  uint64_t coefficientBytes = 0;  // the whole picture's coefficients, held by progressive and
                                  // multi-scan files while they are decoded; else 0
};

// Reads the header of the JPEG data `data[0 .. size)` or of the file at `path` (only as far as
// the frame header). Throws ImageReadError for data with no valid header, FileError for a file
// that cannot be opened.
JpegHeaderInfo ReadJpegHeader(const uint8_t* data, size_t size);
JpegHeaderInfo ReadJpegFileHeader(const std::string& path);

// Encodes `bitmap` (any pixel format; palette, 15- and 32-bit rows are converted row by row) as a
// baseline colour JPEG at `quality` (IJG scale; values outside 1 … 100 are clamped).
// Throws FileError when the picture cannot be encoded (an empty picture).
std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality = kDefaultJpegQuality);

// Encodes `bitmap` as EncodeJpeg does and writes it to `path` through WriteFileAtomic.
// Throws FileError naming the path when the file cannot be written or the picture is empty.
void WriteJpegFile(const Bitmap& bitmap, const std::string& path, int quality = kDefaultJpegQuality);

}  // namespace tessaly
