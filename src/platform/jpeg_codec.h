#pragma once
// JPEG reading and writing through libjpeg(-turbo).
//
// Reading: colour pictures become 24-bit bitmaps (B, G, R rows, top-down), greyscale pictures
// 8-bit bitmaps with a grey palette (entry i = RGB(i, i, i)); CMYK and YCCK pictures are turned
// into colour (the inks are taken as stored inverted, as Adobe's writers store them). Data with no
// valid JPEG header, data that ends early and damaged data (which libjpeg would pad with grey)
// raise ImageReadError.
// Writing: baseline, standard Huffman tables, IJG quality scale; colour (YCbCr 4:2:0) unless the
// header's layout asks for one grey component or another chroma subsampling.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
// How a JPEG lays out its picture: one grey component, or luma and two chroma components with
// `lumaAcross` × `lumaDown` luma samples to each chroma sample (2 × 2 is 4:2:0, libjpeg's
// default; 1 × 1 is 4:4:4, 2 × 1 is 4:2:2, 1 × 2 is 4:4:0, 4 × 1 is 4:1:1).
struct JpegLayout {
  bool grey = false;
  int lumaAcross = 2;
  int lumaDown = 2;
  bool operator==(const JpegLayout&) const = default;
};

struct JpegHeaderInfo {
  int width = 0;
  int height = 0;
  JpegLayout layout;              // as stored (CMYK, YCCK and odd samplings give the default)
  int components = 3;             // of the decoded picture: 1 grey, else 3
  uint64_t coefficientBytes = 0;  // the whole picture's coefficients, held by progressive and
                                  // multi-scan files while they are decoded; else 0
};

// Reads the header of the JPEG data `data[0 .. size)` or of the file at `path` (only as far as
// the frame header). Throws ImageReadError for data with no valid header, FileError for a file
// that cannot be opened.
JpegHeaderInfo ReadJpegHeader(const uint8_t* data, size_t size);
JpegHeaderInfo ReadJpegFileHeader(const std::string& path);

// What a written JPEG carries in its header besides the picture: the JFIF density (libjpeg's
// default when not given: units 0, 1:1) and marker segments (APPn), which follow the JFIF segment
// in the order given.
struct JpegDensity {
  int units = 0;  // 0: an aspect ratio only, 1: per inch, 2: per centimetre
  uint16_t x = 1;
  uint16_t y = 1;
};
struct JpegSegment {
  int marker = 0;             // 0xE1 for APP1 …
  std::vector<uint8_t> data;  // without the marker and the length field; at most 65533 bytes
};
struct JpegHeaderData {
  std::optional<JpegDensity> density;
  std::vector<JpegSegment> segments;
  // The frame's layout. A grey layout encodes the luma of the colour rows it is given (the grey
  // itself for grey rows).
  JpegLayout layout;
};

// Encodes `bitmap` (any pixel format; palette, 15- and 32-bit rows are converted row by row) as a
// baseline JPEG at `quality` (IJG scale; values outside 1 … 100 are clamped), with `header`'s
// density, segments and layout when given (else colour 4:2:0).
// Throws FileError when the picture cannot be encoded (an empty picture).
std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality = kDefaultJpegQuality,
                                const JpegHeaderData* header = nullptr);

// Encodes `bitmap` as EncodeJpeg does and writes it to `path` as it is encoded, through
// AtomicFileWriter. Throws FileError naming the path when the file cannot be written or the
// picture is empty.
void WriteJpegFile(const Bitmap& bitmap, const std::string& path, int quality = kDefaultJpegQuality,
                   const JpegHeaderData* header = nullptr);

// The largest scale of libjpeg's scaled decoding (8, 4 or 2; 1 for none) at which a picture of
// pictureWidth × pictureHeight still has at least width × height pixels: each side of the target
// at most 1/scale of the picture's.
int JpegScaleFor(int pictureWidth, int pictureHeight, int width, int height);

// Reads a JPEG file a few rows at a time, so a caller holds a band of the picture rather than all
// of it. Every row is B, G, R bytes, the row a 24-bit conversion of ReadJpegFile's picture has
// (greyscale rows repeated in the three channels, CMYK turned into colour as ReadJpegFile does).
// The rows go from the top; an error at any step throws as ReadJpegFile does.
class JpegRowReader {
 public:
  // Opens `path` and reads the picture's header.
  explicit JpegRowReader(const std::string& path);
  ~JpegRowReader();
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;

  int pictureWidth() const { return pictureWidth_; }
  int pictureHeight() const { return pictureHeight_; }
  // Starts the scan at 1/`scale` of the picture's size (1, 2, 4 or 8: libjpeg's scaled inverse
  // DCT, each side rounded up); width() and height() then give the size of the rows delivered.
  // Refuses pictures too large to decode whole, as ReadJpegFile does.
  void Start(int scale = 1);
  // Starts the scan for the part of the picture `wanted` needs (picture coordinates, clipped to
  // the picture), as ReadJpegFilePart decodes it: the rows above it are skipped, the columns
  // beside it in whole blocks, and a margin around it is decoded so that every wanted pixel is
  // exactly what a decode of the whole picture gives. width() and height() then give the part's
  // size, left() and top() the picture position of its first pixel; ReadRows delivers the part's
  // rows and the scan is left unfinished after its last one. Returns false, decoding nothing,
  // when the rectangle lies off the picture. Refuses pictures too large to decode whole.
  bool StartPart(const Rect& wanted);
  int width() const { return width_; }
  int height() const { return height_; }
  int left() const { return left_; }
  int top() const { return top_; }
  // True for a picture stored in grey, which a whole decode gives as an 8-bit picture.
  bool grey() const { return grey_; }
  // Decodes the next `count` rows into rows[0 … count), 3 × width() bytes each (starting the scan
  // at full size when Start was not called).
  void ReadRows(uint8_t* const* rows, int count);

 private:
  struct State;
  std::unique_ptr<State> state_;
  void CheckDecodable() const;
  int pictureWidth_ = 0, pictureHeight_ = 0, width_ = 0, height_ = 0, left_ = 0, top_ = 0;
  bool grey_ = false;
};

// Writes a JPEG a few rows at a time, the same file WriteJpegFile (or EncodeJpeg) makes of a
// 24-bit picture of those rows.
class JpegRowWriter {
 public:
  // To `path` through AtomicFileWriter: the file appears only at Commit. Throws FileError naming
  // the path when it cannot be created or the picture is empty. `header`, when given, is written
  // as EncodeJpeg writes it.
  JpegRowWriter(const std::string& path, int width, int height, int quality,
                const JpegHeaderData* header = nullptr);
  // Into `out`, which holds the complete file once every row is written.
  JpegRowWriter(std::vector<uint8_t>& out, int width, int height, int quality,
                const JpegHeaderData* header = nullptr);
  ~JpegRowWriter();
  JpegRowWriter(const JpegRowWriter&) = delete;
  JpegRowWriter& operator=(const JpegRowWriter&) = delete;

  // Encodes the next `count` rows (B, G, R, 3 × width bytes each). Throws FileError when the
  // data cannot be written.
  void WriteRows(const uint8_t* const* rows, int count);
  // After the last row: flushes and renames the file into place (nothing more for `out`).
  // Throws FileError when rows are missing or the file cannot be written.
  void Commit();

 private:
  void Begin(void* destination, int width, int height, int quality, const JpegHeaderData* header);
  [[noreturn]] void Fail();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tessaly
