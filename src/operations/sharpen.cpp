/*
 * Sharpens by unsharp masking: each value moves away from its Gaussian blur by a percentage of the
 * difference. SharpenRows does the arithmetic as a stream, taking input rows from top to bottom
 * and giving output rows back once the rows below them have arrived, so only a kernel's height of
 * rows is held. SharpenBitmap feeds it a picture in memory and writes the results back in place,
 * while SharpenJob either streams a JPEG through it band by band or loads the whole picture,
 * sharpens it and saves it.
 */
#include "operations/sharpen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "platform/jpeg_codec.h"

namespace tessaly {

namespace {

constexpr int kBandRows = 16;

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// An 8-bit picture whose entries are the greys 0 … 255 in order: its indices are grey values.
bool IsGreyRamp(const Bitmap& picture) {
  if (picture.format() != PixelFormat::pf8bit || picture.palette.size() != 256) return false;
  for (int i = 0; i < 256; ++i) {
    if (picture.palette[size_t(i)] != RGB(uint8_t(i), uint8_t(i), uint8_t(i))) return false;
  }
  return true;
}

// Brings settings into the ranges the arithmetic relies on; they match the low and high limits in
// SharpenParameters, so change both together.
SharpenParams Checked(SharpenParams p) {
  p.amount = Clamp(p.amount, 0, 500);
  p.radius = Clamp(p.radius, 1, 100);
  p.threshold = Clamp(p.threshold, 0, 255);
  return p;
}

}  // namespace

const std::vector<Parameter>& SharpenParameters() {
  using A = SettingApply;
  using T = ParamType;
  static const std::vector<Parameter> parameters = {
      {.key = "SharpenAmount", .defaultValue = "100", .apply = A::SpinBox,
       .control = "spnSharpenAmount", .low = 0, .high = 500, .type = T::kInteger,
       .caption = "锐化数量(%)：",
       .description = "per cent of the difference from the blur added to each value",
       .section = "Sharpen"},
      {.key = "SharpenRadius", .defaultValue = "10", .apply = A::SpinBox,
       .control = "spnSharpenRadius", .low = 1, .high = 100, .type = T::kInteger,
       .caption = "半径(0.1像素)：",
       .description = "the blur's radius (its standard deviation) in tenths of a pixel",
       .section = "Sharpen"},
      {.key = "SharpenThreshold", .apply = A::SpinBox, .control = "spnSharpenThreshold",
       .low = 0, .high = 255, .type = T::kInteger, .caption = "阈值：",
       .description = "differences from the blur below this are left alone (0 sharpens all)",
       .section = "Sharpen"},
  };
  return parameters;
}

// One half of a separable Gaussian, in integers with 4096 at the centre. Radius 10 is a sigma of
// 1.0 and a reach of 3, giving 46, 554, 2484, 4096, 2484, 554, 46. The radius is clamped here too,
// because WorkingSet passes it unchecked.
std::vector<int32_t> SharpenKernel(int radius) {
  const double sigma = Clamp(radius, 1, 100) / 10.0;
  // Three sigmas each side; at radius 1 the outer weights round to 0, so the blur equals the
  // picture and nothing changes.
  const int reach = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<int32_t> weights(size_t(2 * reach + 1));
  for (int i = -reach; i <= reach; ++i) {
    weights[size_t(i + reach)] = int32_t(std::lround(4096.0 * std::exp(-double(i * i) / (2 * sigma * sigma))));
  }
  return weights;
}

SharpenRows::SharpenRows(const SharpenParams& params, int width, int height, int channels)
    : width_(std::max(1, width)), height_(std::max(1, height)), channels_(channels) {
  const SharpenParams p = Checked(params);
  amount_ = p.amount;
  threshold_ = p.threshold;
  kernel_ = SharpenKernel(p.radius);
  reach_ = int(kernel_.size() / 2);
  int64_t sum = 0;
  for (int32_t w : kernel_) sum += w;
  // Neither blur pass divides, so a value ends up scaled by the weight sum twice; one division by
  // the square undoes both. For radius 10 the sum is 10264.
  total_ = sum * sum;
  // Output row y needs input rows y - reach_ to y + reach_, so this is the fewest rows that can be
  // held; a row n lives in slot n % ring_.
  ring_ = 2 * reach_ + 1;
  const size_t values = size_t(width_) * size_t(channels_);
  source_.assign(size_t(ring_), std::vector<uint8_t>(values));
  blurred_.assign(size_t(ring_), std::vector<int32_t>(values));
  column_.assign(values, 0);
}

// Takes the next input row and returns how many output rows it completed, numbered from
// firstDone_. With a reach of 3 and 100 rows, the first three calls return 0, the following ones 1
// each, and the last returns 4 (rows 96 to 99). It must be called once per row, in order, until
// the last row, or the bottom rows never come out.
int SharpenRows::Push(const uint8_t* row) {
  // The row and its horizontal blur, edge columns repeated.
  const int y = pushed_++;
  std::vector<uint8_t>& kept = source_[size_t(y % ring_)];
  std::memcpy(kept.data(), row, kept.size());
  std::vector<int32_t>& blurred = blurred_[size_t(y % ring_)];
  const int c = channels_;
  const int taps = 2 * reach_ + 1;
  for (int x = 0; x < width_; ++x) {
    // Inside the row the taps read the row as it is; near its ends, the end pixels repeated.
    const bool inside = x >= reach_ && x + reach_ < width_;
    for (int ch = 0; ch < c; ++ch) {
      // 32 bits are enough here: at radius 100 the weights add up to about 103,000, and times 255
      // that is about 26 million.
      int32_t sum = 0;
      if (inside) {
        const uint8_t* from = row + size_t(x - reach_) * size_t(c) + size_t(ch);
        for (int i = 0; i < taps; ++i) sum += kernel_[size_t(i)] * from[size_t(i) * size_t(c)];
      } else {
        for (int i = -reach_; i <= reach_; ++i) {
          sum += kernel_[size_t(i + reach_)] * row[size_t(Clamp(x + i, 0, width_ - 1)) * size_t(c) + size_t(ch)];
        }
      }
      blurred[size_t(x) * size_t(c) + size_t(ch)] = sum;
    }
  }
  // Every output row whose lowest input row has arrived (the last row stands for those below).
  firstDone_ = nextOut_;
  // Drops the rows of the call before, so pointers obtained from Row end here.
  done_.clear();
  while (nextOut_ < height_ && std::min(nextOut_ + reach_, height_ - 1) <= y) {
    const int out = nextOut_++;
    std::fill(column_.begin(), column_.end(), 0);
    for (int j = -reach_; j <= reach_; ++j) {
      const int32_t w = kernel_[size_t(j + reach_)];
      // The row number is clamped before the modulo: above the picture out + j is negative and
      // would give a negative slot.
      const std::vector<int32_t>& from = blurred_[size_t(Clamp(out + j, 0, height_ - 1) % ring_)];
      // The second pass multiplies by the weights again and can pass 10^12, hence the 64-bit
      // column.
      for (size_t k = 0; k < column_.size(); ++k) column_[k] += int64_t(w) * from[k];
    }
    const std::vector<uint8_t>& original = source_[size_t(out % ring_)];
    std::vector<uint8_t> result(original.size());
    for (size_t k = 0; k < column_.size(); ++k) {
      const int p = original[k];
      // Adding half the divisor rounds to the nearest value; the sums are never negative.
      const int blur = int((column_[k] + total_ / 2) / total_);
      const int diff = p - blur;
      if (std::abs(diff) < threshold_) {
        result[k] = uint8_t(p);
        continue;
      }
      // Rounds halves away from zero, so light and dark edges are treated alike: at 50 per cent a
      // difference of 7 gives 400 / 100 = 4, and -7 gives -4.
      const int step = (diff * amount_ + (diff >= 0 ? 50 : -50)) / 100;
      result[k] = uint8_t(Clamp(p + step, 0, 255));
    }
    done_.push_back(std::move(result));
  }
  return int(done_.size());
}

// Valid only for the rows the latest Push completed; y is a picture row, not an offset into done_.
const uint8_t* SharpenRows::Row(int y) const { return done_[size_t(y - firstDone_)].data(); }

void SharpenBitmap(Bitmap& picture, const SharpenParams& params) {
  if (picture.empty()) return;
  const bool grey = IsGreyRamp(picture);
  // Blending needs values that are intensities; a grey ramp's indices already are, so it stays
  // 8-bit with one channel and its palette still fits.
  if (!grey && picture.format() != PixelFormat::pf24bit) picture.SetPixelFormat(PixelFormat::pf24bit);
  const int channels = grey ? 1 : 3;
  const size_t bytes = size_t(picture.width()) * size_t(channels);
  SharpenRows rows(params, picture.width(), picture.height(), channels);
  // A row is overwritten only once it is held by the rows: the picture is its own output.
  for (int y = 0; y < picture.height(); ++y) {
    const int done = rows.Push(picture.ScanLine(y));
    for (int k = 0; k < done; ++k) {
      std::memcpy(picture.ScanLine(rows.firstDone() + k), rows.Row(rows.firstDone() + k), bytes);
    }
  }
}

void SharpenPicture(KitImage& picture, const SharpenParams& params) {
  if (!picture.valid()) return;
  Bitmap& pixels = picture.pixels();
  // These two layouts are sharpened in place, since the result fits the format they already have.
  if (pixels.format() == PixelFormat::pf24bit || IsGreyRamp(pixels)) {
    SharpenBitmap(pixels, params);
    return;
  }
  // A palette picture takes colours its palette does not hold: it becomes 24 bit, alpha kept.
  Bitmap colours = pixels;
  colours.SetPixelFormat(PixelFormat::pf24bit);
  SharpenBitmap(colours, params);
  picture.ReplacePixels(std::move(colours));
}

// Decodes, sharpens and encodes in step, so neither the source nor the result is ever held whole.
void SharpenJob::SharpenInBands(const std::string& source, const std::string& target) {
  JpegRowReader reader(source);
  reader.Start();
  const int width = reader.width(), height = reader.height();
  const size_t stride = size_t(width) * 3;
  band_.resize(stride * kBandRows);
  uint8_t* in[kBandRows];
  for (int k = 0; k < kBandRows; ++k) in[k] = band_.data() + stride * size_t(k);
  SharpenRows rows(params_, width, height, 3);
  WriteJpegInBands(source, target, width, height, output().jpegQuality, output(),
                   [&](JpegRowWriter& writer) {
                     std::vector<const uint8_t*> out;
                     for (int y = 0; y < height; y += kBandRows) {
                       // The last band may be short: 50 rows are read as 16, 16, 16 and 2.
                       const int count = std::min(kBandRows, height - y);
                       reader.ReadRows(in, count);
                       for (int k = 0; k < count; ++k) {
                         const int done = rows.Push(in[k]);
                         // The pointers are gathered and written after each Push rather than once
                         // per band, because the next Push frees the rows they point to.
                         out.clear();
                         for (int i = 0; i < done; ++i) out.push_back(rows.Row(rows.firstDone() + i));
                         if (done > 0) writer.WriteRows(out.data(), done);
                       }
                     }
                   });
}

void SharpenJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  if (!IsKnownExt(ExtractFileExt(source))) return;  // no codec reads it: nothing is written
  const std::string target = OutputPath(outputFolder, source, output());
  if (MayTakeJpegBands(source, output())) {
    SharpenInBands(source, target);
    return;
  }
  // The picture of the file before is let go before the next one is loaded.
  picture_.Empty();
  if (!LoadKitByExt(source, picture_, output())) {  // unreadable: counted, not written
    SkipQuietly("not written: " + picture_.loadError());
    return;
  }
  SharpenPicture(picture_, params_);
  // An extension that names no format: the content's own format, never an empty file.
  const int outputCode = KitTypeByExt(OutputExt(source, output()));
  SaveKitPicture(picture_, target, outputCode != kKitNone ? outputCode : picture_.sourceType(), source, output());
}

bool SharpenJob::ApplyToPicture(Bitmap& picture, const std::string&) {
  SharpenBitmap(picture, params_);
  return true;
}

// Estimates the memory for one file. The band figure applies only when the header offers band
// decoding and the output is JPEG, with no chosen extension counted as JPEG; otherwise the general
// estimate is used.
uint64_t SharpenJob::WorkingSet(const PictureHeader& header) const {
  if (header.bandDecodeBytes == 0 || !IsJpegOutputExt(ChosenOutputExt(output()).empty() ? ".jpg" : ChosenOutputExt(output()))) {
    return BatchJob::WorkingSet(header);
  }
  const double width = std::max(1, header.width);
  // This is the full kernel height, not the one-sided reach: 7 for radius 10. Each pixel of width
  // then costs 48 + 7 × 15 + 21 = 174 bytes, the 15 being three source bytes and three 32-bit
  // sums.
  const double reach = double(SharpenKernel(params_.radius).size());
  // The band, the rows of the kernel's reach and their blur, the rows handed to the encoder.
  return BandWorkingSetBytes(header, width * (3.0 * kBandRows + reach * (3.0 + 12.0) + 3.0 * reach) +
                                         JpegEncoderBytes(width));
}

}  // namespace tessaly
