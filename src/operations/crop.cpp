#include "operations/crop.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <optional>
#include <limits>
#include <utility>

#include "imaging/frame_file.h"
#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "imaging/memory_budget.h"
#include "imaging/output_names.h"
#include "operations/each_frame.h"
#include "platform/blit.h"
#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/jpeg_codec.h"
#include "platform/orient.h"
#include "platform/png_codec.h"

namespace tessaly {

namespace {

// Integer arithmetic on typed numbers wraps around in 32 bits, as the numbers are 32-bit values
// with nothing limiting their range.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// value percent of `reference`, quotient truncated toward zero.
int Percent(int reference, int value) { return WrapMul(reference, value) / 100; }

// A long double truncated toward zero and held within 32 bits (NaN counts as 0).
int TruncateToInt(long double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0L) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0L) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The part of the rectangle that lies on a width × height picture, as source columns
// [x0, x1) and rows [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct Overlap {
  int x0, x1, y0, y1;
};
Overlap OverlapOf(const CropRect& rect, int width, int height) {
  const int64_t right = int64_t(rect.x) + rect.width;
  const int64_t bottom = int64_t(rect.y) + rect.height;
  return {int(std::clamp<int64_t>(rect.x, 0, width)), int(std::clamp<int64_t>(right, 0, width)),
          int(std::clamp<int64_t>(rect.y, 0, height)), int(std::clamp<int64_t>(bottom, 0, height))};
}

// The cut of a JPEG source in an automatic run, formed as for the whole picture but read from
// only the rows and columns it covers, into `cut`; empty when there is nothing to cut. `part` and
// `cut` keep their storage from the file before.
void CutJpegPart(const std::string& source, const CropParams& params, JpegPart& part, Bitmap& cut) {
  CropRect rect;
  const float s = params.scale;
  ReadJpegFilePart(source, [&](int width, int height) {
    rect = ToFilePixels(FormCropRect(params, ScaledLength(width, s), ScaledLength(height, s)), s);
    if (rect.width <= 0 || rect.height <= 0) return Rect{};
    const Overlap o = OverlapOf(rect, width, height);
    return Rect{o.x0, o.y0, o.x1, o.y1};
  }, part);
  if (rect.width <= 0 || rect.height <= 0) {
    cut.Clear();
    return;
  }
  if (!part.bitmap.empty()) part.bitmap.SetPixelFormat(PixelFormat::pf24bit);
  CutBitmapInto(part.bitmap, rect, part.left, part.top, cut);
}

// The cut of a JPEG source written as JPEG in an automatic run, in bands of rows: only the part of
// the picture the cut covers is decoded, and its rows go to the encoder as they come.
void CutJpegInBands(const std::string& source, const CropParams& params, const std::string& path,
                    const OutputOptions& options, BandScratch& rows) {
  JpegRowReader reader(source);
  const float s = params.scale;
  const CropRect rect = ToFilePixels(
      FormCropRect(params, ScaledLength(reader.pictureWidth(), s), ScaledLength(reader.pictureHeight(), s)), s);
  // A picture too large to decode is refused even for an empty rectangle, as its decode is.
  const bool empty = rect.width <= 0 || rect.height <= 0;
  const Overlap o = empty ? Overlap{} : OverlapOf(rect, reader.pictureWidth(), reader.pictureHeight());
  const bool started = reader.StartPart(Rect{o.x0, o.y0, o.x1, o.y1});
  if (empty) return;  // nothing to write; the entry still counts
  CheckCutSize(rect);
  WriteJpegInBands(source, path, rect.width, rect.height, options.jpegQuality, options, [&](JpegRowWriter& writer) {
    CutJpegRows(reader, started, rect.x, rect.y, rect.width, rect.height, writer, rows);
  });
}

}  // namespace

void CheckCutSize(const CropRect& rect) {
  if (uint64_t(rect.width) * uint64_t(rect.height) * 4 > MaxDecodedPictureBytes()) {
    throw ImageReadError("the picture is too large (" + std::to_string(rect.width) + " \u00d7 " +
                         std::to_string(rect.height) + ")");
  }
}

CropRect FormCropRect(const CropParams& p, int refWidth, int refHeight) {
  int x = p.cutX, y = p.cutY, w = p.cutWidth, h = p.cutHeight;
  int ow = p.widthOff, oh = p.heightOff;
  if (p.percent) {
    x = Percent(refWidth, x);
    w = Percent(refWidth, w);
    ow = Percent(refWidth, ow);
    y = Percent(refHeight, y);
    h = Percent(refHeight, h);
    oh = Percent(refHeight, oh);
  }
  if (p.fixedSize) return {x, y, w, h};
  return {x, y, Wrap(int64_t(refWidth) - ow), Wrap(int64_t(refHeight) - oh)};
}

int ScaledLength(int length, float scale) {
  return TruncateToInt(static_cast<long double>(double(length) * double(scale)));
}

CropRect ToFilePixels(const CropRect& rect, float scale) {
  const long double s = scale;
  return {TruncateToInt(rect.x / s), TruncateToInt(rect.y / s), TruncateToInt(rect.width / s),
          TruncateToInt(rect.height / s)};
}

Bitmap CutBitmap(const Bitmap& source, const CropRect& rect, int sourceLeft, int sourceTop) {
  Bitmap cut;
  CutBitmapInto(source, rect, sourceLeft, sourceTop, cut);
  return cut;
}

void CutBitmapInto(const Bitmap& source, const CropRect& rect, int sourceLeft, int sourceTop,
                   Bitmap& cut) {
  if (rect.width <= 0 || rect.height <= 0) {
    cut = Bitmap();
    return;
  }
  CheckCutSize(rect);
  // The overlap in picture coordinates, then in the source's own.
  CropRect inSource = rect;
  const int64_t x = int64_t(rect.x) - sourceLeft, y = int64_t(rect.y) - sourceTop;
  // Far left of or above the source nothing overlaps.
  const bool reachable = x >= INT_MIN && y >= INT_MIN;
  inSource.x = reachable ? int(x) : 0;
  inSource.y = reachable ? int(y) : 0;
  const Overlap o = reachable ? OverlapOf(inSource, source.width(), source.height()) : Overlap{};
  const bool overlaps = o.x0 < o.x1 && o.y0 < o.y1;
  const bool covered = overlaps && o.x1 - o.x0 == rect.width && o.y1 - o.y0 == rect.height;
  cut.ResetForDecoding(PixelFormat::pf24bit);
  cut.SetSizeForDecoding(rect.width, rect.height);
  // The pixels are copied unchanged: a transparent colour still names the clear ones.
  cut.transparent = source.transparent;
  cut.transparentColor = source.transparentColor;
  // A cut the source covers is written whole below; elsewhere it shows white.
  if (!covered) {
    for (int row = 0; row < rect.height; ++row) std::memset(cut.ScanLine(row), 0xFF, size_t(rect.width) * 3);
  }
  if (!overlaps) return;
  const int dstX = int(int64_t(o.x0) - inSource.x), dstY = int(int64_t(o.y0) - inSource.y);
  if (source.format() != PixelFormat::pf24bit) {
    CopyRect(cut, dstX, dstY, source, Rect{o.x0, o.y0, o.x1, o.y1});
    return;
  }
  // The run's pictures are 24 bit: whole row pieces are copied at once.
  for (int row = o.y0; row < o.y1; ++row) {
    std::memcpy(cut.ScanLine(dstY + (row - o.y0)) + size_t(dstX) * 3,
                source.ScanLine(row) + size_t(o.x0) * 3, size_t(o.x1 - o.x0) * 3);
  }
}

std::vector<uint8_t> CutRgba(const uint8_t* rgba, int width, int height, bool sourceHasAlpha,
                             const CropRect& rect) {
  std::vector<uint8_t> cut;
  CutRgbaInto(rgba, width, height, sourceHasAlpha, rect, cut);
  return cut;
}

void CutRgbaInto(const uint8_t* rgba, int width, int height, bool sourceHasAlpha,
                 const CropRect& rect, std::vector<uint8_t>& cut) {
  if (rect.width <= 0 || rect.height <= 0) {
    cut.clear();
    cut.shrink_to_fit();
    return;
  }
  CheckCutSize(rect);
  KeepRows(cut, size_t(rect.width) * size_t(rect.height) * 4, 0xFF);
  const Overlap o = OverlapOf(rect, width, height);
  if (o.x0 >= o.x1 || o.y0 >= o.y1) return;
  const size_t dstRow = size_t(rect.width) * 4;
  const size_t srcRow = size_t(width) * 4;
  const size_t dstX = size_t(int64_t(o.x0) - rect.x);
  const size_t count = size_t(o.x1 - o.x0);
  for (int y = o.y0; y < o.y1; ++y) {
    uint8_t* dst = cut.data() + size_t(int64_t(y) - rect.y) * dstRow + dstX * 4;
    const uint8_t* src = rgba + size_t(y) * srcRow + size_t(o.x0) * 4;
    std::memcpy(dst, src, count * 4);
    if (!sourceHasAlpha) {
      for (size_t i = 0; i < count; ++i) dst[4 * i + 3] = 0xFF;
    }
  }
}

CropJob::CropJob(CropParams params) : params_(std::move(params)) {}

CropConfirmAnswer CropJob::Confirmed(const CropRect& rect, const std::string& source) const {
  const std::string planned = OutputFileName(source, output());
  CropConfirmRequest request{.rect = rect,
                             .scale = params_.scale,
                             .sourcePath = source,
                             .offeredName = EditableOutputName(planned),
                             .output = output()};
  CropConfirmAnswer answer = params_.confirm(request);
  answer.fileName = TypedOutputName(planned, answer.fileName);
  return answer;
}

bool CropJob::CutLosslessly(const std::string& source, const std::string& outputFolder,
                            std::optional<CropConfirmAnswer>& answered) const {
  const std::optional<PictureHeader> header = ReadPictureHeader(source, output());
  if (!header) return false;  // the decoded path names what is wrong with the file
  const float s = params_.scale;
  CropRect rect = FormCropRect(params_, ScaledLength(header->width, s), ScaledLength(header->height, s));
  std::string name = OutputFileName(source, output());
  if (params_.confirm) {
    answered = Confirmed(rect, source);
    rect.x = answered->x;
    rect.y = answered->y;
    name = answered->fileName;
  }
  const CropRect cut = ToFilePixels(rect, s);
  return SaveLosslessJpegCrop(source, BlockCut{cut.x, cut.y, cut.width, cut.height},
                              params_.lossless, outputFolder + "/" + name, output());
}

CropRect CropJob::FrameCut(int width, int height) const {
  const float s = params_.scale;
  CropRect rect = FormCropRect(params_, ScaledLength(width, s), ScaledLength(height, s));
  if (framesAnswer_) rect.x = framesAnswer_->x, rect.y = framesAnswer_->y;
  return ToFilePixels(rect, s);
}

bool CropJob::CutEveryFrame(const std::string& source, const std::string& outputFolder,
                            std::optional<CropConfirmAnswer>& answered) {
  if (!params_.confirm) return HandleEachFrame(*this, source, outputFolder);
  if (!HoldsFrames(OutputExt(source, output())) || !HasSeveralFrames(source)) return false;
  const std::optional<PictureHeader> header = ReadPictureHeader(source, output());
  if (!header) return false;  // the one-picture path names what is wrong with the file
  const float s = params_.scale;
  answered = Confirmed(FormCropRect(params_, ScaledLength(header->width, s), ScaledLength(header->height, s)), source);
  framesAnswer_ = answered;
  struct Forget {
    std::optional<CropConfirmAnswer>& answer;
    ~Forget() { answer.reset(); }
  } forget{framesAnswer_};
  return HandleEachFrame(*this, source, outputFolder, outputFolder + "/" + answered->fileName);
}

bool CropJob::ApplyToPicture(Bitmap& picture, const std::string&) {
  if (params_.confirm && !framesAnswer_) return false;
  if (picture.empty()) return true;
  picture.SetPixelFormat(PixelFormat::pf24bit);
  const CropRect cut = FrameCut(picture.width(), picture.height());
  if (cut.width <= 0 || cut.height <= 0) {
    picture = Bitmap();  // nothing to write
    return true;
  }
  CutBitmapInto(picture, cut, 0, 0, cut_);
  std::swap(picture, cut_);
  return true;
}

bool CropJob::ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (params_.confirm && !framesAnswer_) return false;
  const CropRect cut = FrameCut(width, height);
  CutRgbaInto(rgba.data(), width, height, true, cut, rgba_);
  std::swap(rgba, rgba_);
  width = std::max(cut.width, 0), height = std::max(cut.height, 0);
  if (width == 0 || height == 0) rgba.clear();
  return true;
}

void CropJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  const std::string ext = LowerExt(source);
  const std::string outputExt = OutputExt(source, output());  // the format written
  // PNG written from PNG keeps the file's own colours and alpha.
  const bool png = ext == ".png" && outputExt == ".png";
  const bool bitmapOutput = !png && IsKnownExt(ext);

  // A JPEG as stored: its rows are the decoded picture's (the bands path when written as JPEG).
  const bool jpegAsStored = MayTakeJpegBands(source, ".jpg", output());
  // A JPEG written as JPEG may be cut from its compressed blocks, losing nothing. The manual
  // mode's answer is kept for the decoded path when the blocks cannot give the cut.
  std::optional<CropConfirmAnswer> answered;
  if (CutEveryFrame(source, outputFolder, answered)) return;
  if (params_.lossless != LosslessCrop::kOff && jpegAsStored && IsJpegOutputExt(outputExt) &&
      CutLosslessly(source, outputFolder, answered)) {
    return;
  }

  // An automatic run cuts a JPEG from the rows and columns the cut covers, nothing more.
  if (!params_.confirm && jpegAsStored) {
    if (IsJpegOutputExt(outputExt)) {
      CutJpegInBands(source, params_, OutputPath(outputFolder, source, output()), output(), rows_);
      return;
    }
    CutJpegPart(source, params_, part_, cut_);
    if (!cut_.empty()) {
      SaveBitmapByExt(cut_, outputExt, OutputPath(outputFolder, source, output()), source, output());
    }
    return;
  }

  // PNG sources are cut from the file's own colour and alpha values, so they are decoded once
  // with those kept; everything else goes through the 24-bit picture.
  // The decoded picture and the cut keep their storage from the file before.
  PngPicture pngPicture;
  Bitmap& picture = picture_;
  int width = 0, height = 0;
  // With the output option that keeps the source's layout, a 16-bit source is cut with every
  // sample kept, and any source with transparency from its R, G, B, A pixels when the output
  // format holds it.
  DeepPicture deep;
  const bool withDepth = output().keepLayout && LoadDeepByExt(source, deep, output());
  const bool withAlpha = !withDepth && !png && output().keepLayout && HoldsAlpha(outputExt) &&
                         LoadRgbaByExt(source, pngPicture.rgba, width, height, output());
  PixelFormat loadedFormat = PixelFormat::pf24bit;
  if (withDepth) {
    picture.Clear();
    width = deep.width;
    height = deep.height;
  } else if (png) {
    pngPicture = ReadPngFile(source, /*keepRgba=*/true);
    width = pngPicture.width;
    height = pngPicture.height;
    if (TurnedOnLoad(source, output())) OrientRgba(pngPicture.rgba, width, height, SourcePhotoData(source)->orientation);
  } else if (withAlpha) {
    picture.Clear();
  } else {
    // Only the JPEG decoder writes into the storage it is given; for the others the picture
    // before is given back first, so a worker never holds two pictures while it decodes.
    if (ext != ".jpg" && ext != ".jpeg") picture.Clear();
    LoadBitmapByExt(source, picture, output());
    loadedFormat = picture.format();
    if (output().keepLayout && HasPalette(loadedFormat)) palette_ = picture.palette;
    if (!picture.empty()) picture.SetPixelFormat(PixelFormat::pf24bit);
    width = picture.width();
    height = picture.height();
  }

  const float s = params_.scale;
  CropRect rect = FormCropRect(params_, ScaledLength(width, s), ScaledLength(height, s));
  std::string name = OutputFileName(source, output());
  if (params_.confirm) {
    if (!answered) answered = Confirmed(rect, source);
    rect.x = answered->x;
    rect.y = answered->y;
    name = answered->fileName;
  }

  const CropRect cut = ToFilePixels(rect, s);
  if (cut.width <= 0 || cut.height <= 0) return;  // nothing to write; the entry still counts
  // The output name is used as typed; its extension never chooses the format.
  const std::string path = outputFolder + "/" + name;
  if (withDepth) {
    if (uint64_t(cut.width) * uint64_t(cut.height) * 8 > MaxDecodedPictureBytes()) {
      throw ImageReadError(TooLargeMessage(uint64_t(cut.width), uint64_t(cut.height)));
    }
    DeepPicture cutDeep;
    CutDeep(deep, cut.x, cut.y, cut.width, cut.height, cutDeep);
    SaveDeepByExt(cutDeep, outputExt, path, source, output());
  } else if (png) {
    // An alpha channel, palette alpha or a transparent colour: the decoded alpha is the file's.
    const bool alpha = pngPicture.colorType == kPngGrayAlpha || pngPicture.colorType == kPngRgba ||
                       pngPicture.hasAlpha || pngPicture.hasTransparentColor;
    CutRgbaInto(pngPicture.rgba.data(), width, height, alpha, cut, rgba_);
    SaveRgbaByExt(cut.width, cut.height, rgba_, outputExt, path, source, output());  // a palette kept as one
  } else if (withAlpha) {
    CutRgbaInto(pngPicture.rgba.data(), width, height, true, cut, rgba_);
    SaveRgbaByExt(cut.width, cut.height, rgba_, outputExt, path, source, output());
  } else if (bitmapOutput) {
    CutBitmapInto(picture, cut, 0, 0, cut_);
    if (output().keepLayout && HasPalette(loadedFormat) && HoldsPalette(outputExt)) {
      BackOntoPalette(cut_, loadedFormat, palette_);  // unless white was added around the picture
    }
    SaveBitmapByExt(cut_, outputExt, path, source, output());
  }
}

uint64_t CropJob::WorkingSet(const PictureHeader& header) const {
  const std::string written = ChosenOutputExt(output());
  if (header.bandDecodeBytes == 0 || params_.confirm || !(written.empty() || written == ".jpg")) {
    return BatchJob::WorkingSet(header);
  }
  // The part's rows pass through a band of sixteen, the cut's through sixteen more and the
  // encoder's rows of blocks. The worker keeps its bands from the file before while they are at
  // most twice what this file needs, so they are counted twice.
  const float s = params_.scale;
  const CropRect rect = ToFilePixels(
      FormCropRect(params_, ScaledLength(header.width, s), ScaledLength(header.height, s)), s);
  const double cutWidth = std::max(0, rect.width);
  return BandWorkingSetBytes(header, 2.0 * (double(header.width) + cutWidth) * 3.0 * 16.0 +
                                         JpegEncoderBytes(cutWidth));
}

}  // namespace tessaly
