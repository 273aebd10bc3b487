#pragma once
// JPEG files processed in bands of rows: the decoder, the operation and the encoder pass rows on
// as they go, so a worker holds the few rows an output row is made of rather than whole pictures.
// Every output is the file the whole-picture path writes (decode, 24 bit, operate, encode).
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/photo_data.h"
#include "platform/bitmap.h"
#include "platform/color.h"
#include "platform/jpeg_codec.h"

namespace tessaly {

// Whether `source` may take the JPEG bands path when its result is written as `outputExt`: a
// JPEG by its extension, written as a JPEG, that loading does not turn upright (its rows are
// then the decoded picture's rows as stored).
bool MayTakeJpegBands(const std::string& source, const std::string& outputExt,
                      const OutputOptions& options);
// The same with the output extension `options` give `source` (OutputExt).
bool MayTakeJpegBands(const std::string& source, const OutputOptions& options);

// Where a stretched picture goes in the written one: a canvas of one colour, or none.
struct BandCanvas {
  int width = 0;   // 0: no canvas, the written picture is the stretched one
  int height = 0;
  int left = 0;    // position of the stretched picture's top-left corner on the canvas
  int top = 0;
  Color color = clWhite;
};

// Stretches the rows of `reader` (started, see JpegRowReader::Start) to width × height by area
// averaging — the pixels StretchBitmapInto gives of the decoded picture — optionally placed on
// `canvas`, and encodes them into `writer`, which must have been made for the written size. An
// unchanged size passes the rows through as they are decoded.
void StretchJpegRows(JpegRowReader& reader, int width, int height, const BandCanvas& canvas,
                     JpegRowWriter& writer);

// Reads every remaining row of `reader` (started) into `picture`, a 24-bit picture of the reader's
// size whose storage is reused: a picture decoded at a scale for the operations that need it whole.
void ReadJpegRowsInto(JpegRowReader& reader, Bitmap& picture);

// Rows a banded operation keeps from one file to the next, so a worker's next file of a like size
// takes the same storage again. Storage more than twice what a file needs is given back first,
// so a worker never holds much more than the memory estimate of the file in hand counts.
struct BandScratch {
  std::vector<uint8_t> in;     // decoded rows
  std::vector<uint8_t> out;    // written rows
  std::vector<uint8_t> white;  // one white written row
  uint64_t HeldBytes() const { return in.capacity() + out.capacity() + white.capacity(); }
};

// `rows` holding `bytes` bytes, each `fill`, its storage reused when it is large enough and not
// more than twice `bytes`.
uint8_t* KeepRows(std::vector<uint8_t>& rows, size_t bytes, uint8_t fill);

// Writes the rectangle of `width` × `height` pixels whose top-left corner is the picture's
// (x, y) into `writer` (made for that size), row by row: the pixels a cut of the decoded picture
// holds, white where the rectangle lies off the picture. `reader` was started on the part the
// rectangle needs (StartPart returned `started`); the part's rows below the rectangle are read
// too, so a part that is damaged anywhere fails as its whole decode does. The rows pass through
// `rows`.
void CutJpegRows(JpegRowReader& reader, bool started, int x, int y, int width, int height,
                 JpegRowWriter& writer, BandScratch& rows);

// Whether the rows a banded operation writes may hold colour its source lacks (a coloured text, a
// tint, a canvas): a grey JPEG whose layout is kept is then written in colour, as the whole
// picture path writes it once it finds a colour.
enum class BandColours { kSource, kMayAdd };

// Writes a width × height JPEG made from `source` to `target` at `quality`, `writeRows` giving it
// every row, straight to the file with the source's photo data and layout in its header, under
// the name policy of the job's output `options` (PlanJpegOutput); a file the policy keeps is
// still read to its end. Throws as the reader and the writer do.
void WriteJpegInBands(const std::string& source, const std::string& target, int width, int height,
                      int quality, const OutputOptions& options,
                      const std::function<void(JpegRowWriter& writer)>& writeRows,
                      BandColours colours = BandColours::kSource);

}  // namespace tessaly
