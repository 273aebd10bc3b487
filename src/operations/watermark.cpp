#include "operations/watermark.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "operations/each_frame.h"
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_ops.h"

namespace tessaly {

namespace {

// Margins come from typed numbers and may be anything a 32-bit integer holds. The sums are formed
// in 64 bits and kept within ±2^30, far beyond any picture, so a huge margin still places the
// watermark off the picture instead of wrapping around onto it.
int Clamped(long long value) {
  constexpr long long kLimit = 1LL << 30;
  return int(std::clamp(value, -kLimit, kLimit));
}

// The point of one of the seven positions, from the candidate columns (left, middle, right) and
// rows (top, middle, bottom); false for any other position. Far-off points are clamped.
struct Candidates {
  long long first, middle, last;
};

bool ChoosePosition(int position, Candidates columns, Candidates rows, WatermarkPoint& point) {
  long long x = 0;
  long long y = 0;
  switch (position) {
    case kPosBottomRight: x = columns.last; y = rows.last; break;
    case kPosBottomLeft: x = columns.first; y = rows.last; break;
    case kPosTopRight: x = columns.last; y = rows.first; break;
    case kPosTopLeft: x = columns.first; y = rows.first; break;
    case kPosBottomMiddle: x = columns.middle; y = rows.last; break;
    case kPosTopMiddle: x = columns.middle; y = rows.first; break;
    case kPosMiddle: x = columns.middle; y = rows.middle; break;
    default: return false;
  }
  point = {Clamped(x), Clamped(y)};
  return true;
}

}  // namespace

bool TextAnchor(int position, int W, int H, int tw, int th, int mx, int my, WatermarkPoint& anchor) {
  const long long right = (long long)W - mx - tw / 2;
  const long long left = (long long)tw / 2 + mx;
  const long long middle = (long long)W / 2 + mx - tw / 2;
  const long long bottom = (long long)H - my;
  const long long top = (long long)my + th;
  return ChoosePosition(position, {left, middle, right}, {top, (long long)H / 2 + my, bottom}, anchor);
}

bool PicturePlacement(int position, int W, int H, int w, int h, int mx, int my,
                      WatermarkPoint& corner) {
  const long long right = (long long)W - w - mx;
  const long long left = mx;
  const long long middle = (long long)W / 2 - w / 2 - mx;
  const long long bottom = (long long)H - h - my;
  const long long top = my;
  return ChoosePosition(position, {left, middle, right},
                        {top, (long long)H - H / 2 - h + my, bottom}, corner);
}

std::string CutWatermarkText(const std::string& text) {
  int characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A UTF-8 character starts at every byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == kMaxWatermarkText) return text.substr(0, i);
      ++characters;
    }
  }
  return text;
}

std::vector<char32_t> UndrawableWatermarkCharacters(const WatermarkParams& params) {
  if (params.kind != kWatermarkText) return {};
  try {
    TextExtent(params.font, CutWatermarkText(params.text));
  } catch (const UndrawableTextError& error) {
    return error.characters();
  }
  return {};
}

WatermarkPictureCheck CheckWatermarkPictureFile(const std::string& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
    return WatermarkPictureCheck::kMissing;
  }
  Bitmap picture;
  OutputOptions asStored;  // turning a picture does not change its count of pixels
  asStored.uprightOnLoad = false;
  try {
    LoadBitmapByExt(path, picture, asStored);
  } catch (const ImageReadError& e) {
    // The decoder sees only bytes; the user needs to know which file it was.
    throw ImageReadError("The watermark picture \"" + path + "\" cannot be read: " + e.what());
  }
  const long long pixels = (long long)picture.width() * picture.height();
  return pixels > kMaxWatermarkPixels ? WatermarkPictureCheck::kTooLarge
                                      : WatermarkPictureCheck::kAccepted;
}

PreparedWatermark::PreparedWatermark(const WatermarkParams& params, const OutputOptions& options)
    : params_(params) {
  params_.color &= 0xFFFFFF;  // a value that is no plain RGB colour counts by its low bytes
  if (params_.kind == kWatermarkText) {
    params_.text = CutWatermarkText(params_.text);
    textSize_ = TextExtent(params_.font, params_.text);
    mask_ = RenderText(params_.font, params_.text);
  } else if (params_.kind == kWatermarkPicture) {
    // A failed load leaves the picture invalid, and an invalid picture pastes nothing.
    LoadKitByExt(params_.picturePath, picture_, options);
  }
}

void PreparedWatermark::ApplyTo(KitImage& picture) const {
  if (!picture.valid()) return;
  ApplyToBand(picture, 0, picture.width(), picture.height());
}

void PreparedWatermark::ApplyToBand(KitImage& band, int bandTop, int W, int H) const {
  if (!band.valid()) return;
  // The watermark is placed on the whole picture, then drawn with its rows counted from the
  // band's first row; the drawing clips it to the band.
  KitImage& picture = band;
  const auto inBand = [&](int y) { return Clamped((long long)y - bandTop); };
  WatermarkPoint at;
  if (params_.kind == kWatermarkText) {
    if (TextAnchor(params_.position, W, H, textSize_.width, textSize_.height, params_.marginX,
                   params_.marginY, at)) {
      DrawTextMask(picture, mask_, params_.color, at.x, inBand(at.y));
    }
  } else if (params_.kind == kWatermarkPicture && picture_.valid()) {
    if (PicturePlacement(params_.position, W, H, picture_.width(), picture_.height(),
                         params_.marginX, params_.marginY, at)) {
      PasteWithAlpha(picture, picture_, at.x, inBand(at.y));
    }
  }
}

void WatermarkJob::Prepare() { watermark_ = std::make_unique<PreparedWatermark>(params_, output()); }

void WatermarkJob::NoteMissingPicture() {
  if (params_.kind == kWatermarkPicture && !watermark_->picture().valid()) {
    SkipQuietly("written without the watermark: the watermark picture \"" + params_.picturePath +
                "\" cannot be read: " + watermark_->picture().loadError());
  }
}

bool WatermarkJob::WatermarkInBands(const std::string& source, const std::string& target) {
  std::unique_ptr<JpegRowReader> opened;
  try {
    opened = std::make_unique<JpegRowReader>(source);
  } catch (const Error&) {
    return false;  // not a JPEG after all, or unreadable: the whole-picture load decides
  }
  JpegRowReader& reader = *opened;
  if (reader.grey()) return false;  // drawn on a grey palette picture, with its nearest colours
  const int W = reader.pictureWidth(), H = reader.pictureHeight();
  constexpr int kBand = 16;
  try {
    reader.Start();
    if (band_.width() != W || band_.height() != kBand || !band_.valid()) {
      band_ = KitImage::Create(W, kBand, 24);
    }
    uint8_t* rows[kBand];
    for (int k = 0; k < kBand; ++k) rows[k] = band_.Row(k);
    const int quality = output().jpegQuality;
    WriteJpegInBands(source, target, W, H, quality, output(), [&](JpegRowWriter& writer) {
      for (int y = 0; y < H; y += kBand) {
        const int count = std::min(kBand, H - y);
        reader.ReadRows(rows, count);
        watermark_->ApplyToBand(band_, y, W, H);
        writer.WriteRows(rows, count);
      }
    }, BandColours::kMayAdd);  // the text or picture may be coloured
  } catch (const ImageReadError& e) {
    // A file that does not decode is not written, as when it is loaded whole.
    SkipQuietly(std::string("not written: ") + e.what());
  }
  return true;
}

void WatermarkJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  if (!watermark_) Prepare();
  if (HandleEachFrame(*this, source, outputFolder)) return;
  const int ownType = KitTypeByExt(LowerExt(source));
  const int ownOutputType = KitTypeByExt(OutputExt(source, output()));
  if (ownOutputType == kKitJpeg && MayTakeJpegBands(source, output())) {
    NoteMissingPicture();
    if (WatermarkInBands(source, OutputPath(outputFolder, source, output()))) return;
  }
  if (!LoadKitPicture(source, ownType, work_, output())) {  // not loadable: not written, still counted
    SkipQuietly("not written: " + work_.loadError());
    return;
  }
  NoteMissingPicture();
  watermark_->ApplyTo(work_);
  // An extension that names no format keeps the format the content had, never an empty file.
  const int outputType = KitTypeByExt(OutputExt(source, output()));
  const int type = outputType != kKitNone ? outputType : work_.sourceType();
  const std::string target = OutputPath(outputFolder, source, output());
  if (!SaveKitPicture(work_, target, type, source, output())) {
    throw FileError("Cannot write the picture to \"" + target + "\".");
  }
}

const PreparedWatermark& WatermarkJob::prepared() {
  if (!watermark_) Prepare();
  return *watermark_;
}

bool WatermarkJob::ApplyToPicture(Bitmap& picture, const std::string&) {
  if (!watermark_) Prepare();
  if (picture.empty()) return true;
  NoteMissingPicture();
  work_ = KitImage::FromBitmap(std::move(picture));
  watermark_->ApplyTo(work_);
  picture = std::move(work_.pixels());
  // The kit keeps the transparent colour beside its pixels: the picture keeps it too.
  picture.transparent = work_.transparent;
  picture.transparentColor = work_.transparentColor;
  return true;
}

uint64_t WatermarkJob::WorkingSet(const PictureHeader& header) const {
  const std::string written = ChosenOutputExt(output());
  if (header.bandDecodeBytes == 0 || header.grey || !(written.empty() || written == ".jpg")) {
    return BatchJob::WorkingSet(header);
  }
  // Sixteen rows in passing and the encoder's rows of blocks.
  const double width = header.width;
  return BandWorkingSetBytes(header, width * 3.0 * 16.0 + JpegEncoderBytes(width));
}

}  // namespace tessaly
