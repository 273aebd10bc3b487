#include "operations/watermark.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "imaging/image_file.h"
#include "platform/bitmap.h"
#include "platform/errors.h"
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

WatermarkPictureCheck CheckWatermarkPictureFile(const std::string& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
    return WatermarkPictureCheck::kMissing;
  }
  Bitmap picture;
  try {
    LoadBitmapByExt(path, picture);
  } catch (const ImageReadError& e) {
    // The decoder sees only bytes; the user needs to know which file it was.
    throw ImageReadError("The watermark picture \"" + path + "\" cannot be read: " + e.what());
  }
  const long long pixels = (long long)picture.width() * picture.height();
  return pixels > kMaxWatermarkPixels ? WatermarkPictureCheck::kTooLarge
                                      : WatermarkPictureCheck::kAccepted;
}

PreparedWatermark::PreparedWatermark(const WatermarkParams& params) : params_(params) {
  params_.color &= 0xFFFFFF;  // a value that is no plain RGB colour counts by its low bytes
  if (params_.kind == kWatermarkText) {
    params_.text = CutWatermarkText(params_.text);
    textSize_ = TextExtent(params_.font, params_.text);
    mask_ = RenderText(params_.font, params_.text);
  } else if (params_.kind == kWatermarkPicture) {
    // A failed load leaves the picture invalid, and an invalid picture pastes nothing.
    LoadKitByExt(params_.picturePath, picture_);
  }
}

void PreparedWatermark::ApplyTo(KitImage& picture) const {
  if (!picture.valid()) return;
  const int W = picture.width();
  const int H = picture.height();
  WatermarkPoint at;
  if (params_.kind == kWatermarkText) {
    if (TextAnchor(params_.position, W, H, textSize_.width, textSize_.height, params_.marginX,
                   params_.marginY, at)) {
      DrawTextMask(picture, mask_, params_.color, at.x, at.y);
    }
  } else if (params_.kind == kWatermarkPicture && picture_.valid()) {
    if (PicturePlacement(params_.position, W, H, picture_.width(), picture_.height(),
                         params_.marginX, params_.marginY, at)) {
      PasteWithAlpha(picture, picture_, at.x, at.y);
    }
  }
}

void WatermarkJob::Prepare() { watermark_ = std::make_unique<PreparedWatermark>(params_); }

void WatermarkJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  if (!watermark_) Prepare();
  const int ownType = KitTypeByExt(LowerExt(source));
  if (!LoadKitPicture(source, ownType, work_)) {  // not loadable: not written, still counted
    SkipQuietly("not written: " + work_.loadError());
    return;
  }
  if (params_.kind == kWatermarkPicture && !watermark_->picture().valid()) {
    SkipQuietly("written without the watermark: the watermark picture \"" + params_.picturePath +
                "\" cannot be read: " + watermark_->picture().loadError());
  }
  watermark_->ApplyTo(work_);
  // An extension that names no format keeps the format the content had, never an empty file.
  const int outputType = KitTypeByExt(OutputExt(source));
  const int type = outputType != kKitNone ? outputType : work_.sourceType();
  const std::string target = OutputPath(outputFolder, source);
  if (!SaveKitPicture(work_, target, type, source)) {
    throw FileError("Cannot write the picture to \"" + target + "\".");
  }
}

}  // namespace tessaly
