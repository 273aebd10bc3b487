#include "imaging/jpeg_bands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/image_file.h"
#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/stretch.h"

namespace tessaly {

bool MayTakeJpegBands(const std::string& source, const std::string& outputExt,
                      const OutputOptions& options) {
  const std::string ext = LowerExt(source);
  return (ext == ".jpg" || ext == ".jpeg") && IsJpegOutputExt(outputExt) && !TurnedOnLoad(source, options);
}

bool MayTakeJpegBands(const std::string& source, const OutputOptions& options) {
  return MayTakeJpegBands(source, OutputExt(source, options), options);
}

namespace {

// The source rows of a stretch, decoded as the output rows ask for them: a ring of as many rows as
// one output row is made of, so row k sits in slot k modulo the ring's size.
class RowRing {
 public:
  RowRing(JpegRowReader& reader, int rows)
      : reader_(reader), stride_(size_t(reader.width()) * 3), storage_(stride_ * size_t(rows)),
        slots_(size_t(rows)) {}

  // Pointers to the source rows first … first + count − 1, decoding the ones not yet read. The
  // rows before `first` are never asked for again.
  const uint8_t* const* Rows(int first, int count) {
    const int end = first + count;
    if (end > decoded_) {
      std::vector<uint8_t*>& wanted = wanted_;
      wanted.clear();
      for (int k = decoded_; k < end; ++k) wanted.push_back(Slot(k));
      reader_.ReadRows(wanted.data(), int(wanted.size()));
      decoded_ = end;
    }
    for (int k = 0; k < count; ++k) slots_[size_t(k)] = Slot(first + k);
    return slots_.data();
  }

 private:
  uint8_t* Slot(int row) { return storage_.data() + size_t(row) % slots_.size() * stride_; }

  JpegRowReader& reader_;
  size_t stride_;
  std::vector<uint8_t> storage_;
  std::vector<const uint8_t*> slots_;
  std::vector<uint8_t*> wanted_;
  int decoded_ = 0;
};

}  // namespace

void StretchJpegRows(JpegRowReader& reader, int width, int height, const BandCanvas& canvas,
                     JpegRowWriter& writer) {
  const bool onCanvas = canvas.width > 0;
  const int outWidth = onCanvas ? canvas.width : width, outHeight = onCanvas ? canvas.height : height;
  const int left = onCanvas ? canvas.left : 0, top = onCanvas ? canvas.top : 0;
  std::vector<uint8_t> out(size_t(outWidth) * 3);
  if (onCanvas) {
    for (int x = 0; x < outWidth; ++x) {
      out[3 * size_t(x)] = BlueOf(canvas.color);
      out[3 * size_t(x) + 1] = GreenOf(canvas.color);
      out[3 * size_t(x) + 2] = RedOf(canvas.color);
    }
  }
  const std::vector<uint8_t> fill = out;  // a canvas row above or below the picture
  uint8_t* picture = out.data() + size_t(left) * 3;
  const bool unchanged = reader.width() == width && reader.height() == height;
  if (unchanged && !onCanvas) {
    // Decoded rows go straight to the encoder, a few at a time.
    constexpr int kBand = 16;
    std::vector<uint8_t> band(size_t(width) * 3 * kBand);
    uint8_t* rows[kBand];
    for (int k = 0; k < kBand; ++k) rows[k] = band.data() + size_t(k) * size_t(width) * 3;
    for (int y = 0; y < height; y += kBand) {
      const int count = std::min(kBand, height - y);
      reader.ReadRows(rows, count);
      writer.WriteRows(rows, count);
    }
    return;
  }
  std::unique_ptr<RowStretcher> stretcher;
  std::unique_ptr<RowRing> ring;
  if (!unchanged) {
    stretcher = std::make_unique<RowStretcher>(reader.width(), reader.height(), width, height);
    ring = std::make_unique<RowRing>(reader, stretcher->MaxRows());
  }
  const uint8_t* row = out.data();
  for (int y = 0; y < outHeight; ++y) {
    const int py = y - top;
    if (py < 0 || py >= height) {
      const uint8_t* blank = fill.data();
      writer.WriteRows(&blank, 1);
      continue;
    }
    if (unchanged) {
      reader.ReadRows(&picture, 1);
    } else {
      stretcher->Row(py, ring->Rows(stretcher->FirstRow(py), stretcher->RowCount(py)), picture);
    }
    writer.WriteRows(&row, 1);
  }
}

void ReadJpegRowsInto(JpegRowReader& reader, Bitmap& picture) {
  // Here the rows make a whole picture, so the bound of a whole decoded picture holds.
  const uint64_t width = uint64_t(reader.width()), height = uint64_t(reader.height());
  if (uint64_t(RowStride(int(width), PixelFormat::pf24bit)) * height > MaxDecodedPictureBytes()) {
    throw ImageReadError(TooLargeMessage(width, height));
  }
  picture.ResetForDecoding(PixelFormat::pf24bit);
  picture.SetSizeForDecoding(reader.width(), reader.height());  // every row is read below
  std::vector<uint8_t*> rows(size_t(reader.height()));
  for (int y = 0; y < reader.height(); ++y) rows[size_t(y)] = picture.ScanLine(y);
  reader.ReadRows(rows.data(), reader.height());
}

uint8_t* KeepRows(std::vector<uint8_t>& rows, size_t bytes, uint8_t fill) {
  if (bytes > rows.capacity() || bytes < rows.capacity() / 2) {
    rows.clear();
    rows.shrink_to_fit();
  }
  rows.assign(bytes, fill);
  return rows.data();
}

void CutJpegRows(JpegRowReader& reader, bool started, int x, int y, int width, int height,
                 JpegRowWriter& writer, BandScratch& kept) {
  constexpr int kBand = 16;
  const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  const int x0 = int(std::clamp<int64_t>(x, 0, reader.pictureWidth()));
  const int x1 = int(std::clamp<int64_t>(right, 0, reader.pictureWidth()));
  const int y0 = int(std::clamp<int64_t>(y, 0, reader.pictureHeight()));
  const int y1 = int(std::clamp<int64_t>(bottom, 0, reader.pictureHeight()));
  const bool overlaps = started && x0 < x1 && y0 < y1;
  const size_t outStride = size_t(width) * 3;

  // White rows above and below the picture, several at a time.
  const uint8_t* white = KeepRows(kept.white, outStride, 0xFF);
  const uint8_t* whiteRows[kBand];
  std::fill(std::begin(whiteRows), std::end(whiteRows), white);
  auto writeWhite = [&](int64_t count) {
    for (; count > 0; count -= kBand) writer.WriteRows(whiteRows, int(std::min<int64_t>(count, kBand)));
  };
  if (!overlaps) {
    writeWhite(height);
    return;
  }
  writeWhite(int64_t(y0) - y);

  // The part's rows pass through a band; a rectangle within the picture's columns is encoded from
  // it in place, one reaching beyond them from rows whose white sides are filled once.
  const size_t inStride = size_t(reader.width()) * 3;
  uint8_t* band = KeepRows(kept.in, inStride * kBand, 0);
  uint8_t* in[kBand];
  for (int k = 0; k < kBand; ++k) in[k] = band + size_t(k) * inStride;
  const bool covered = x0 == x && x1 == right;
  uint8_t* out = KeepRows(kept.out, covered ? 0 : outStride * kBand, 0xFF);
  const uint8_t* rows[kBand];
  const size_t from = size_t(x0 - reader.left()) * 3, to = size_t(int64_t(x0) - x) * 3;
  const size_t bytes = size_t(x1 - x0) * 3;
  auto skipRows = [&](int count) {
    for (; count > 0; count -= kBand) reader.ReadRows(in, std::min(count, kBand));
  };
  skipRows(y0 - reader.top());  // the margin above the rectangle
  for (int row = y0; row < y1; row += kBand) {
    const int count = std::min(kBand, y1 - row);
    reader.ReadRows(in, count);
    for (int k = 0; k < count; ++k) {
      if (covered) {
        rows[k] = in[k] + from;
        continue;
      }
      uint8_t* o = out + size_t(k) * outStride;
      std::memcpy(o + to, in[k] + from, bytes);
      rows[k] = o;
    }
    writer.WriteRows(rows, count);
  }
  skipRows(reader.top() + reader.height() - y1);  // the margin below
  writeWhite(bottom - y1);
}

void WriteJpegInBands(const std::string& source, const std::string& target, int width, int height,
                      int quality, const OutputOptions& options,
                      const std::function<void(JpegRowWriter& writer)>& writeRows,
                      BandColours colours) {
  JpegOutput output = PlanJpegOutput(target, source, width, height, options);
  if (colours == BandColours::kMayAdd) output.header.layout.grey = false;
  if (output.target.empty()) {
    // An output of that name is kept; the source is still read to its end, so a damaged one is
    // reported as it is when the output is written.
    std::vector<uint8_t> discarded;
    JpegRowWriter writer(discarded, width, height, quality);
    writeRows(writer);
    return;
  }
  // The photo data is written in the header, so the rows go straight to the file.
  JpegRowWriter writer(output.target, width, height, quality, &output.header);
  writeRows(writer);
  writer.Commit();
  FinishOutput(source, output.target, options);
}

}  // namespace tessaly
