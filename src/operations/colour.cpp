#include "operations/colour.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "operations/each_frame.h"
#include "platform/jpeg_codec.h"
#include "platform/palettes.h"

namespace tessaly {

namespace {

constexpr Color Sys(int number) { return kSystemColorBase + Color(number); }

constexpr std::array<NamedColor, kNamedColorCount> kNamedColors = {{
    {"clBlack", RGB(0, 0, 0)},
    {"clMaroon", RGB(128, 0, 0)},
    {"clGreen", RGB(0, 128, 0)},
    {"clOlive", RGB(128, 128, 0)},
    {"clNavy", RGB(0, 0, 128)},
    {"clPurple", RGB(128, 0, 128)},
    {"clTeal", RGB(0, 128, 128)},
    {"clGray", RGB(128, 128, 128)},
    {"clSilver", RGB(192, 192, 192)},
    {"clRed", RGB(255, 0, 0)},
    {"clLime", RGB(0, 255, 0)},
    {"clYellow", RGB(255, 255, 0)},
    {"clBlue", RGB(0, 0, 255)},
    {"clFuchsia", RGB(255, 0, 255)},
    {"clAqua", RGB(0, 255, 255)},
    {"clWhite", RGB(255, 255, 255)},
    {"clMoneyGreen", RGB(192, 220, 192)},
    {"clSkyBlue", RGB(166, 202, 240)},
    {"clCream", RGB(255, 251, 240)},
    {"clMedGray", RGB(160, 160, 164)},
    {"clActiveBorder", Sys(10)},
    {"clActiveCaption", Sys(2)},
    {"clAppWorkSpace", Sys(12)},
    {"clBackground", Sys(1)},
    {"clBtnFace", Sys(15)},
    {"clBtnHighlight", Sys(20)},
    {"clBtnShadow", Sys(16)},
    {"clBtnText", Sys(18)},
    {"clCaptionText", Sys(9)},
    {"clGradientActiveCaption", Sys(27)},
    {"clGradientInactiveCaption", Sys(28)},
    {"clGrayText", Sys(17)},
    {"clHighlight", Sys(13)},
    {"clHighlightText", Sys(14)},
    {"clHotLight", Sys(26)},
    {"clInactiveBorder", Sys(11)},
    {"clInactiveCaption", Sys(3)},
    {"clInactiveCaptionText", Sys(19)},
    {"clInfoBk", Sys(24)},
    {"clInfoText", Sys(23)},
    {"clMenu", Sys(4)},
    {"clMenuBar", Sys(30)},
    {"clMenuHighlight", Sys(29)},
    {"clMenuText", Sys(7)},
    {"clScrollBar", Sys(0)},
    {"cl3DDkShadow", Sys(21)},
    {"cl3DLight", Sys(22)},
    {"clWindow", Sys(5)},
    {"clWindowFrame", Sys(6)},
    {"clWindowText", Sys(8)},
}};

// Names a colour text may use besides the pickers' colours.
constexpr NamedColor kExtraNames[] = {{"clNone", clNone}, {"clDefault", clDefault}};

constexpr PixelFormat kDepthFormats[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,  PixelFormat::pf8bit,
                                         PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit};

}  // namespace

const std::array<NamedColor, kNamedColorCount>& NamedColors() { return kNamedColors; }

Color NamedColorAt(int index) {
  if (index < 0 || index >= kNamedColorCount) return kNoColorSelected;
  return kNamedColors[size_t(index)].value;
}

bool IdentToColor(const std::string& name, Color& value) {
  for (const NamedColor& c : kNamedColors) {
    if (strcasecmp(name.c_str(), c.name) == 0) {
      value = c.value;
      return true;
    }
  }
  for (const NamedColor& c : kExtraNames) {
    if (strcasecmp(name.c_str(), c.name) == 0) {
      value = c.value;
      return true;
    }
  }
  return false;
}

std::string ColorToString(Color value) {
  for (const NamedColor& c : kNamedColors)
    if (c.value == value) return c.name;
  for (const NamedColor& c : kExtraNames)
    if (c.value == value) return c.name;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
  return text;
}

bool DepthFormat(int index, PixelFormat& format) {
  if (index < 0 || index >= int(std::size(kDepthFormats))) return false;
  format = kDepthFormats[index];
  return true;
}

void ReduceColorDepth(Bitmap& picture, int index) {
  PixelFormat format;
  if (!DepthFormat(index, format)) return;
  if (format == PixelFormat::pf1bit) {
    // The two-entry palette is given first; the conversion maps every pixel onto it, also when
    // the picture already has one bit of other colours.
    picture.SetPixelFormat(PixelFormat::pf1bit, {clBlack, clWhite});
    return;
  }
  picture.SetPixelFormat(format);
}

namespace {

// Sets the pixels of `width` B, G, R triples whose bytes equal `from`'s to `to`'s.
void ReplaceInRow(uint8_t* p, int width, Color from, Color to) {
  const uint8_t fromB = BlueOf(from), fromG = GreenOf(from), fromR = RedOf(from);
  const uint8_t toB = BlueOf(to), toG = GreenOf(to), toR = RedOf(to);
  for (int x = 0; x < width; ++x, p += 3) {
    if (p[0] == fromB && p[1] == fromG && p[2] == fromR) {
      p[0] = toB;
      p[1] = toG;
      p[2] = toR;
    }
  }
}

}  // namespace

void ReplaceColor(Bitmap& picture, Color from, Color to) {
  const PixelFormat original = picture.format();
  picture.SetPixelFormat(PixelFormat::pf24bit);
  for (int y = 0; y < picture.height(); ++y) ReplaceInRow(picture.ScanLine(y), picture.width(), from, to);
  picture.SetPixelFormat(original);
}

void ApplyColour(Bitmap& picture, ColourMode mode, const ColourParams& params) {
  // A changed colour no longer names the clear pixels, which would show what they hid.
  WhitenTransparentColour(picture);
  switch (mode) {
    case ColourMode::kDepth:
      ReduceColorDepth(picture, params.depthIndex);
      return;
    case ColourMode::kReplace:
      ReplaceColor(picture, params.from, params.to);
      return;
    case ColourMode::kNone:
      return;
  }
}

namespace {

// Rows of about 192 KB at a time, at least sixteen: the decoder's, the conversion's and the
// encoder's turns on a band share the cache.
constexpr size_t kBandBytes = size_t(192) << 10;
constexpr int kMinBandRows = 16;
int BandRows(int width) {
  return int(std::max<size_t>(kMinBandRows, kBandBytes / (size_t(std::max(1, width)) * 3)));
}

bool IsJpegExt(const std::string& lowerExt) { return lowerExt == ".jpg" || lowerExt == ".jpeg"; }

}  // namespace

// What the rows of a 24-bit picture become when it is reduced to a depth item and written as
// JPEG, computed pixel by pixel: the nearest entry of the target palette (as the conversion
// finds it), or each channel's five high bits widened again; 24 and 32 bits change nothing.
class DepthRows {
 public:
  explicit DepthRows(int index) {
    if (!DepthFormat(index, format_)) format_ = PixelFormat::pf24bit;
    for (int v = 0; v < 256; ++v) {
      const unsigned high = unsigned(v) >> 3;
      fiveBits_[v] = uint8_t((high << 3) | (high >> 2));
    }
  }

  void Apply(uint8_t* p, int width) {
    switch (format_) {
      case PixelFormat::pf1bit:
        return Map(p, width, [](int r, int g, int b) {
          static const std::vector<Color> kBlackWhite = {clBlack, clWhite};
          return kBlackWhite[size_t(NearestPaletteIndex(kBlackWhite, RGB(uint8_t(r), uint8_t(g), uint8_t(b))))];
        });
      case PixelFormat::pf4bit:
        return Map(p, width, [](int r, int g, int b) { return StandardPalette16()[size_t(NearestStandardIndex(r, g, b))]; });
      case PixelFormat::pf8bit: {
        static const std::array<Color, 256> kHalftone = HalftonePalette256();
        const HalftoneLookup table = HalftoneTable();
        return Map(p, width, [table](int r, int g, int b) { return kHalftone[size_t(FastHalftoneIndex(table, r, g, b))]; });
      }
      case PixelFormat::pf15bit:
        for (int i = 0; i < width * 3; ++i) p[i] = fiveBits_[p[i]];
        return;
      default:
        return;  // as deep as the decoded picture or deeper
    }
  }

 private:
  // Neighbouring pixels often repeat a colour: each new one is looked up once.
  template <typename Nearest>
  static void Map(uint8_t* p, int width, Nearest nearest) {
    Color last = 0xFFFFFFFFu, mapped = 0;
    for (int x = 0; x < width; ++x, p += 3) {
      const Color c = RGB(p[2], p[1], p[0]);
      if (c != last) {
        last = c;
        mapped = nearest(p[2], p[1], p[0]);
      }
      p[0] = BlueOf(mapped);
      p[1] = GreenOf(mapped);
      p[2] = RedOf(mapped);
    }
  }

  PixelFormat format_ = PixelFormat::pf24bit;
  uint8_t fiveBits_[256];
};

ColourRows::ColourRows(ColourMode mode, const ColourParams& params)
    : mode_(mode), from_(params.from), to_(params.to) {
  if (mode != ColourMode::kDepth) return;
  depth_ = std::make_unique<DepthRows>(params.depthIndex);
  PixelFormat format;
  fewerBits_ = DepthFormat(params.depthIndex, format) && format != PixelFormat::pf24bit &&
               format != PixelFormat::pf32bit;
}

ColourRows::~ColourRows() = default;

void ColourRows::Apply(uint8_t* row, int width) {
  if (mode_ == ColourMode::kReplace) ReplaceInRow(row, width, from_, to_);
  if (depth_) depth_->Apply(row, width);
}


void ColourJob::ColourInBands(const std::string& source, const std::string& target, ColourMode mode) {
  JpegRowReader reader(source);
  // A grey JPEG decodes as an 8-bit picture of grey entries, which "8 Bit" keeps as it is and a
  // replacement converts back to 8 bits; every other conversion reads it as the same colours.
  const bool paletteMatters =
      mode == ColourMode::kReplace || (mode == ColourMode::kDepth && params_.depthIndex == 2);
  const bool grey = paletteMatters && ReadJpegFileHeader(source).components == 1;
  reader.Start();
  const int width = reader.width(), height = reader.height();
  const size_t stride = size_t(width) * 3;
  const int bandRows = BandRows(width);
  rows_.resize(stride * size_t(bandRows));
  std::vector<uint8_t*> rowPointers(static_cast<size_t>(bandRows));
  uint8_t** rows = rowPointers.data();
  for (int k = 0; k < bandRows; ++k) rows[k] = rows_.data() + stride * size_t(k);
  ColourRows colours(mode, params_);
  WriteJpegInBands(source, target, width, height, output().jpegQuality, output(), [&](JpegRowWriter& writer) {
    for (int y = 0; y < height; y += bandRows) {
      const int count = std::min(bandRows, height - y);
      reader.ReadRows(rows, count);
      if (grey) {
        // Through an 8-bit band of grey entries and the whole picture's conversions.
        band_.ResetForDecoding(PixelFormat::pf8bit);
        band_.SetSizeForDecoding(width, count);
        band_.palette.resize(256);
        for (int i = 0; i < 256; ++i) band_.palette[size_t(i)] = RGB(uint8_t(i), uint8_t(i), uint8_t(i));
        for (int k = 0; k < count; ++k) {
          uint8_t* out = band_.ScanLine(k);
          for (int x = 0; x < width; ++x) out[x] = rows[k][3 * size_t(x)];
        }
        ApplyColour(band_, mode, params_);
        band_.SetPixelFormat(PixelFormat::pf24bit);  // the rows the encoder takes
        for (int k = 0; k < count; ++k) std::memcpy(rows[k], band_.ScanLine(k), stride);
      } else {
        for (int k = 0; k < count; ++k) colours.Apply(rows[k], width);
      }
      writer.WriteRows(rows, count);
    }
  }, BandColours::kMayAdd);  // a tint or a colour depth may colour a grey picture
}

void ColourJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  if (!IsKnownExt(ExtractFileExt(source))) return;  // no codec reads it: nothing is written
  if (HandleEachFrame(*this, source, outputFolder)) return;
  const ColourMode mode = params_.currentMode ? params_.currentMode() : params_.mode;
  if (MayTakeJpegBands(source, output())) {
    ColourInBands(source, OutputPath(outputFolder, source, output()), mode);
    return;
  }
  if (output().keepLayout && HoldsAlpha(OutputExt(source, output())) && KeepsAlpha(mode)) {
    // With the source's layout kept, a picture with transparency keeps it.
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (LoadRgbaByExt(source, rgba, width, height, output())) {
      ApplyToRgba(rgba, width, height);
      SaveRgbaByExt(width, height, rgba, OutputExt(source, output()), OutputPath(outputFolder, source, output()),
                    source, output());
      return;
    }
  }
  LoadBitmapByExt(source, picture_, output());  // into the storage of the picture before
  if (picture_.empty()) return;
  ApplyColour(picture_, mode, params_);
  SaveBitmapByExt(picture_, OutputExt(source, output()), OutputPath(outputFolder, source, output()), source, output());
}

bool ColourJob::KeepsAlpha(ColourMode mode) const {
  PixelFormat format = PixelFormat::pf24bit;
  return mode != ColourMode::kDepth || !DepthFormat(params_.depthIndex, format) || !HasPalette(format);
}

bool ColourJob::ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) {
  const ColourMode mode = params_.currentMode ? params_.currentMode() : params_.mode;
  if (!KeepsAlpha(mode)) return false;
  // The colours through the 24-bit picture the tab changes; the alpha of each pixel stays.
  Bitmap colours;
  colours.ResetForDecoding(PixelFormat::pf24bit);
  colours.SetSizeForDecoding(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = colours.ScanLine(y);
    const uint8_t* p = rgba.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x, p += 4, row += 3) row[0] = p[2], row[1] = p[1], row[2] = p[0];
  }
  ApplyColour(colours, mode, params_);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = rgba.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x, p += 4) {
      if (p[3] == 0) continue;  // a clear pixel stays white underneath, whatever became of white
      const Color c = PixelColor(colours, x, y);
      p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c);
    }
  }
  return true;
}

bool ColourJob::ApplyToPicture(Bitmap& picture, const std::string&) {
  if (!picture.empty()) ApplyColour(picture, params_.currentMode ? params_.currentMode() : params_.mode, params_);
  return true;
}

uint64_t ColourJob::WorkingSet(const PictureHeader& header) const {
  const std::string chosen = ChosenOutputExt(output());
  if (header.bandDecodeBytes == 0 || !(chosen.empty() || IsJpegExt(chosen))) return BatchJob::WorkingSet(header);
  const double width = std::max(1, header.width);
  // The decoded rows and, for a grey picture, the band converted through 8 and 24 bits.
  return BandWorkingSetBytes(header, width * BandRows(header.width) * (3.0 + 1.0 + 3.0 + 1.0) +
                                         JpegEncoderBytes(width));
}

}  // namespace tessaly
