/*
 * Pastes, crops and turns pictures and reads grey values from them. Rotate first brings the
 * picture to 24 bit, then either copies pixels exactly for turns close to a multiple of 90 degrees
 * or resamples them with a cubic kernel. RotatedSize applies the same closeness test, so the size
 * it reports is the size Rotate produces. PasteWithAlpha clips once, then hands pairs of 24-bit
 * pictures to a row-pointer loop and takes other depths pixel by pixel. Crop and Rotate build a
 * separate picture and move it into place as their last step.
 */
#include "platform/kit_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/kit_pixels.h"

namespace tessaly {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 24-bit copy of a palette picture's pixels (the picture itself when it already is 24 bit).
KitImage As24Bit(const KitImage& picture) {
  if (picture.bitsPerPixel() == 24) return picture;
  KitImage out = KitImage::Create(picture.width(), picture.height(), 24);
  for (int y = 0; y < picture.height(); ++y) {
    uint8_t* row = out.Row(y);
    for (int x = 0; x < picture.width(); ++x) {
      const Color c = picture.PixelColor(x, y);
      row[3 * x] = BlueOf(c), row[3 * x + 1] = GreenOf(c), row[3 * x + 2] = RedOf(c);
    }
  }
  if (picture.hasAlpha()) {
    out.AddAlpha();
    for (int y = 0; y < picture.height(); ++y)
      std::memcpy(out.AlphaRow(y), picture.AlphaRow(y), size_t(picture.width()));
  }
  return out;
}

// The quarter turns within reach of `degrees`: 0 ... 3 when the turn is so close to k × 90°
// that no pixel of a w x h picture moves by 0.25 pixel or more, else -1.
int NearRightAngle(int width, int height, double degrees) {
  degrees = std::fmod(degrees, 360.0);  // keeps k below any integer limit
  // k may be negative or 4: -90 degrees gives k = -1 and 359.999 degrees gives k = 4.
  const double k = std::round(degrees / 90.0);
  const double delta = std::abs(degrees - 90.0 * k) * kPi / 180.0;
  // Half the diagonal is the distance from the centre to a corner, the farthest any point can be,
  // so the test below bounds the movement of every pixel. For 1000 x 1000 the radius is about 707:
  // a turn of 0.02 degrees moves a corner by about 0.247 and counts as exact, 0.03 degrees moves
  // it by about 0.37 and does not.
  const double radius = 0.5 * std::hypot(double(width), double(height));
  // A point at distance r moves by 2 r sin(delta / 2) when turned by delta.
  if (2.0 * radius * std::sin(delta / 2.0) >= 0.25) return -1;
  // The remainder of a negative number is negative in C++, hence the added 4: k = -1 becomes 3,
  // three quarters clockwise.
  return int(((long long)k % 4 + 4) % 4);
}

// Exact pixel copies for quarter turns (clockwise on screen): 1 = a quarter turn, 2 = a half
// turn, 3 = three quarters (a quarter turn counter-clockwise).
KitImage TurnExactly(const KitImage& src, int quarters) {
  const int w = src.width(), h = src.height();
  const bool swap = quarters % 2 == 1;
  KitImage out = KitImage::Create(swap ? h : w, swap ? w : h, 24);
  if (src.hasAlpha()) out.AddAlpha();
  for (int y = 0; y < out.height(); ++y) {
    uint8_t* row = out.Row(y);
    for (int x = 0; x < out.width(); ++x) {
      // Each result pixel looks up its source, so no result pixel is left unset; 0 quarters keeps
      // sx = x, sy = y and gives a plain copy. For a 3 x 2 source and one quarter the result is 2
      // x 3, and its top-left pixel comes from (0, 1), the source's bottom-left.
      int sx = x, sy = y;
      if (quarters == 1) sx = y, sy = h - 1 - x;
      else if (quarters == 2) sx = w - 1 - x, sy = h - 1 - y;
      else if (quarters == 3) sx = w - 1 - y, sy = x;
      std::memcpy(row + 3 * x, src.Row(sy) + 3 * sx, 3);
      if (src.hasAlpha()) out.AlphaRow(y)[x] = src.AlphaRow(sy)[sx];
    }
  }
  return out;
}

// The cubic convolution kernel with a = −0.5 for the distance t (0 <= t < 2).
inline float Cubic(float t) {
  constexpr float a = -0.5f;
  if (t <= 1.0f) return ((a + 2.0f) * t - (a + 3.0f)) * t * t + 1.0f;
  if (t < 2.0f) return ((a * t - 5.0f * a) * t + 8.0f * a) * t - 4.0f * a;
  return 0.0f;
}

// Weights of the samples at offsets -1, 0, 1 and 2 from the floored position, f being the fraction
// past it. They add up to 1, so an even area keeps its value: f = 0.5 gives -0.0625, 0.5625,
// 0.5625, -0.0625, and f = 0 takes sample 0 alone.
inline void CubicWeights(float f, float w[4]) {
  w[0] = Cubic(1.0f + f);
  w[1] = Cubic(f);
  w[2] = Cubic(1.0f - f);
  w[3] = Cubic(2.0f - f);
}

// The kernel's negative weights can push a sum below 0 or above 255 next to sharp edges, so it is
// clamped before the conversion; adding 0.5 makes the truncation round to nearest.
inline uint8_t ToByte(float v) {
  if (v <= 0.0f) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(v + 0.5f);
}

// One result pixel of the turn: the 4 × 4 source pixels around (sx, sy) weighted by the cubic
// kernel, white (and opaque) outside the picture. `out` receives B, G, R (and A with kAlpha).
template <bool kAlpha>
inline void SampleBicubic(const KitImage& src, double sx, double sy, uint8_t* out, uint8_t* alphaOut) {
  const int w = src.width(), h = src.height();
  const double fxFloor = std::floor(sx), fyFloor = std::floor(sy);
  // Samples run from floor - 1 to floor + 2, so beyond these limits all of them lie outside. At
  // floor = -2 the last sample is still column 0, and at floor = w the first is column w - 1,
  // which is why those two values go on. Testing the doubles first also keeps the int conversions
  // below in range.
  if (fxFloor < -2.0 || fyFloor < -2.0 || fxFloor > w || fyFloor > h) {
    out[0] = out[1] = out[2] = 255;
    if (kAlpha) *alphaOut = 255;
    return;
  }
  const int ix = int(fxFloor), iy = int(fyFloor);
  float wx[4], wy[4];
  CubicWeights(float(sx - fxFloor), wx);
  CubicWeights(float(sy - fyFloor), wy);
  float acc[4] = {0, 0, 0, 0};
  // When all 16 samples lie in the picture, the loop can walk row pointers without testing each
  // sample.
  const bool inside = ix >= 1 && iy >= 1 && ix + 2 < w && iy + 2 < h;
  for (int j = 0; j < 4; ++j) {
    const int yy = iy - 1 + j;
    // The kernel is separable: each row is summed with the horizontal weights into r, then the
    // four row sums are combined with the vertical weights.
    float r[4] = {0, 0, 0, 0};
    if (inside) {
      const uint8_t* p = src.Row(yy) + 3 * (ix - 1);
      const uint8_t* a = kAlpha ? src.AlphaRow(yy) + (ix - 1) : nullptr;
      for (int i = 0; i < 4; ++i, p += 3) {
        r[0] += wx[i] * p[0];
        r[1] += wx[i] * p[1];
        r[2] += wx[i] * p[2];
        if (kAlpha) r[3] += wx[i] * a[i];
      }
    } else {
      const bool rowInside = yy >= 0 && yy < h;
      for (int i = 0; i < 4; ++i) {
        const int xx = ix - 1 + i;
        if (rowInside && xx >= 0 && xx < w) {
          const uint8_t* p = src.Row(yy) + 3 * xx;
          r[0] += wx[i] * p[0];
          r[1] += wx[i] * p[1];
          r[2] += wx[i] * p[2];
          if (kAlpha) r[3] += wx[i] * src.AlphaRow(yy)[xx];
        } else {  // outside the picture: white, opaque
          r[0] += wx[i] * 255.0f;
          r[1] += wx[i] * 255.0f;
          r[2] += wx[i] * 255.0f;
          if (kAlpha) r[3] += wx[i] * 255.0f;
        }
      }
    }
    acc[0] += wy[j] * r[0];
    acc[1] += wy[j] * r[1];
    acc[2] += wy[j] * r[2];
    if (kAlpha) acc[3] += wy[j] * r[3];
  }
  out[0] = ToByte(acc[0]);
  out[1] = ToByte(acc[1]);
  out[2] = ToByte(acc[2]);
  if (kAlpha) *alphaOut = ToByte(acc[3]);
}

// kAlpha is a template parameter so that the alpha work drops out of the per-pixel code for
// pictures without a plane. It may be true only when src has an alpha plane, because the sampler
// reads AlphaRow unchecked.
template <bool kAlpha>
KitImage TurnBicubic(const KitImage& src, double degrees, int outW, int outH) {
  const int w = src.width(), h = src.height();
  KitImage out = KitImage::Create(outW, outH, 24);
  if (kAlpha) out.AddAlpha();
  const double theta = degrees * kPi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  for (int oy = 0; oy < outH; ++oy) {
    uint8_t* row = out.Row(oy);
    uint8_t* arow = kAlpha ? out.AlphaRow(oy) : nullptr;
    const double dy = oy + 0.5 - outH / 2.0;
    for (int ox = 0; ox < outW; ++ox) {
      // Offsets are taken from the centre of the result to the centre of the pixel, hence the 0.5;
      // the - 0.5 in the source position turns a centre back into an index. With equal sizes and
      // no turn, sx comes out as ox.
      const double dx = ox + 0.5 - outW / 2.0;
      // Turning clockwise on screen maps (dx, dy) to (dx c − dy s, dx s + dy c); this is the
      // inverse, giving the source position of the result pixel's centre.
      const double sx = dx * c + dy * s + w / 2.0 - 0.5;
      const double sy = -dx * s + dy * c + h / 2.0 - 0.5;
      SampleBicubic<kAlpha>(src, sx, sy, row + 3 * ox, kAlpha ? arow + ox : nullptr);
    }
  }
  return out;
}

// The common case of PasteWithAlpha, both pictures 24 bit, on row pointers. Pixels of the picture
// that are not opaque take the watermark by the "over" rule, colour and alpha.
void PasteRgb(KitImage& picture, const KitImage& watermark, int left, int top, int x0, int y0,
              int x1, int y1) {
  const bool keyed = watermark.transparent;
  const uint8_t kb = BlueOf(watermark.transparentColor), kg = GreenOf(watermark.transparentColor),
                kr = RedOf(watermark.transparentColor);
  for (int y = y0; y < y1; ++y) {
    uint8_t* out = picture.Row(y) + 3 * size_t(x0);
    uint8_t* outAlpha = picture.hasAlpha() ? picture.AlphaRow(y) + x0 : nullptr;
    // x0 is never less than left and y never less than top, so these offsets are not negative.
    // With left = -10, x0 is 0 and reading starts at watermark column 10.
    const uint8_t* in = watermark.Row(y - top) + 3 * size_t(x0 - left);
    const uint8_t* alpha = watermark.hasAlpha() ? watermark.AlphaRow(y - top) + (x0 - left) : nullptr;
    if (!alpha && !keyed) {  // opaque pixels simply replace the picture's
      std::memcpy(out, in, 3 * size_t(x1 - x0));
      if (outAlpha) std::memset(outAlpha, 255, size_t(x1 - x0));
      continue;
    }
    for (int x = x0; x < x1; ++x, out += 3, in += 3) {
      // Both alpha pointers advance here, ahead of every continue, so they stay in step with the
      // colour pointers when a pixel is skipped.
      const int a = alpha ? *alpha++ : 255;
      uint8_t* under = outAlpha ? outAlpha++ : nullptr;
      if (a == 0 || (keyed && in[0] == kb && in[1] == kg && in[2] == kr)) continue;
      // Over a translucent pixel both colour and alpha change. Over an opaque one the result stays
      // opaque, so the cases below leave the alpha plane alone.
      if (under && *under != 255) {
        const kit::OverResult o = kit::OverTranslucent(out[0], out[1], out[2], *under, in[0], in[1], in[2], a);
        out[0] = o.b, out[1] = o.g, out[2] = o.r, *under = o.alpha;
        continue;
      }
      if (a == 255) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        continue;
      }
      out[0] = kit::BlendChannel(out[0], in[0], a);
      out[1] = kit::BlendChannel(out[1], in[1], a);
      out[2] = kit::BlendChannel(out[2], in[2], a);
    }
  }
}

}  // namespace

void PasteWithAlpha(KitImage& picture, const KitImage& watermark, int left, int top) {
  if (!picture.valid() || !watermark.valid()) return;
  const int x0 = std::max(0, left), y0 = std::max(0, top);
  // The sum is formed in 64 bits because left + width can exceed an int for a far-off position.
  // Once the overlap is known not to be empty, both ends lie within the picture and fit an int
  // again.
  const long long x1 = std::min<long long>(picture.width(), (long long)left + watermark.width());
  const long long y1 = std::min<long long>(picture.height(), (long long)top + watermark.height());
  if (x0 >= x1 || y0 >= y1) return;
  const int bits = picture.bitsPerPixel();
  if (bits == 24 && watermark.bitsPerPixel() == 24) {
    PasteRgb(picture, watermark, left, top, x0, y0, int(x1), int(y1));
    return;
  }
  const std::vector<Color>& palette = picture.palette();
  // Nearest-entry lookups are slow on 256 colours; neighbouring pixels often repeat a colour.
  Color lastColor = 0;
  // -1 marks that no colour has been looked up yet; without it a first blended colour of 0 would
  // match the initial lastColor and be taken as cached.
  int lastIndex = -1;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = picture.Row(y);
    uint8_t* rowAlpha = picture.hasAlpha() ? picture.AlphaRow(y) : nullptr;
    const int wy = y - top;
    for (int x = x0; x < x1; ++x) {
      const int wx = x - left;
      if (watermark.IsTransparentPixel(wx, wy)) continue;
      const int a = watermark.PixelAlpha(wx, wy);
      if (a == 0) continue;
      const Color over = watermark.PixelColor(wx, wy);
      Color blended;
      if (rowAlpha && rowAlpha[x] != 255) {
        const Color under = picture.PixelColor(x, y);
        const kit::OverResult o = kit::OverTranslucent(BlueOf(under), GreenOf(under), RedOf(under), rowAlpha[x],
                                                       BlueOf(over), GreenOf(over), RedOf(over), a);
        blended = RGB(o.r, o.g, o.b);
        rowAlpha[x] = o.alpha;
      } else {
        blended = kit::Blend(picture.PixelColor(x, y), over, a);
      }
      if (bits == 24) {
        uint8_t* p = row + 3 * x;
        p[0] = BlueOf(blended), p[1] = GreenOf(blended), p[2] = RedOf(blended);
        continue;
      }
      if (lastIndex < 0 || blended != lastColor) {
        lastColor = blended;
        lastIndex = NearestPaletteIndex(palette, blended);
      }
      kit::SetIndexAt(row, x, bits, lastIndex);
    }
  }
}

bool Crop(const KitImage& source, KitImage& result, int left, int top, int right, int bottom) {
  if (!source.valid()) return false;
  // The rectangle is cut to the source, right and bottom being exclusive: left = -5 and right = 20
  // on a picture 100 wide give 20 columns. If nothing remains, result is left untouched.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, source.width());
  bottom = std::min(bottom, source.height());
  if (right <= left || bottom <= top) return false;
  const int w = right - left, h = bottom - top, bits = source.bitsPerPixel();
  // The cut gets the source's palette, so indices can be copied without any colour matching.
  KitImage cut = KitImage::Create(w, h, bits, source.palette());
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = source.Row(top + y);
    uint8_t* out = cut.Row(y);
    // At 8 and 24 bits a pixel starts on a byte boundary and rows can be copied whole. At 1 and 4
    // bits left may fall inside a byte, so each index is unpacked and packed again.
    if (bits == 24 || bits == 8) {
      const int bytes = bits / 8;
      std::memcpy(out, in + size_t(left) * bytes, size_t(w) * bytes);
    } else {
      for (int x = 0; x < w; ++x) kit::SetIndexAt(out, x, bits, kit::IndexAt(in, left + x, bits));
    }
  }
  if (source.hasAlpha()) {
    cut.AddAlpha();
    for (int y = 0; y < h; ++y) std::memcpy(cut.AlphaRow(y), source.AlphaRow(top + y) + left, size_t(w));
  }
  cut.transparent = source.transparent;
  cut.transparentColor = source.transparentColor;
  cut.jpegQuality = source.jpegQuality;
  // Assigned only after all reading is done, so result may be the same object as source.
  result = std::move(cut);
  return true;
}

void RotatedSize(int width, int height, double degrees, int& outWidth, int& outHeight) {
  // An angle that is not finite counts as no turn and reports the unturned size, in line with
  // Rotate leaving such a picture as it is.
  if (!std::isfinite(degrees)) degrees = 0.0;
  degrees = std::fmod(degrees, 360.0);
  const int quarters = NearRightAngle(width, height, degrees);
  if (quarters >= 0) {
    outWidth = quarters % 2 ? height : width;
    outHeight = quarters % 2 ? width : height;
    return;
  }
  const double theta = degrees * kPi / 180.0;
  const double c = std::abs(std::cos(theta)), s = std::abs(std::sin(theta));
  // The box around the turned rectangle, rounded to nearest: 200 x 100 at 30 degrees gives 173.2 +
  // 50 = 223 wide and 100 + 86.6 = 187 high.
  outWidth = int(std::floor(width * c + height * s + 0.5));
  outHeight = int(std::floor(width * s + height * c + 0.5));
}

void Rotate(KitImage& picture, double degrees) {
  if (!picture.valid() || !std::isfinite(degrees)) return;
  degrees = std::fmod(degrees, 360.0);
  // src is a copy of its own, so picture can be overwritten at the end. A palette picture comes
  // out as 24 bit even when the turn is 0 degrees.
  const KitImage src = As24Bit(picture);
  const int quarters = NearRightAngle(src.width(), src.height(), degrees);
  KitImage out;
  if (quarters >= 0) {
    out = TurnExactly(src, quarters);
  } else {
    int w = 0, h = 0;
    RotatedSize(src.width(), src.height(), degrees, w, h);
    out = src.hasAlpha() ? TurnBicubic<true>(src, degrees, w, h) : TurnBicubic<false>(src, degrees, w, h);
  }
  // out starts with the default quality, so the picture's own value has to be carried over before
  // the move replaces it.
  out.jpegQuality = picture.jpegQuality;
  picture = std::move(out);
}

int GreyValue(const KitImage& picture, int x, int y) {
  if (!picture.valid()) return 0;
  const int h = picture.height();
  // A position outside the picture gives the bottom-left pixel, the same one as (0, 0) in this
  // function's bottom-up counting.
  if (x < 0 || y < 0 || x >= picture.width() || y >= h) return GreyOf(picture.PixelColor(0, h - 1));
  return GreyOf(picture.PixelColor(x, h - 1 - y));
}

// y counts from the top here and is not checked, so the caller must pass a valid picture and an
// existing row. The weights for B, G and R add up to 1024, which the shift by 10 divides out:
// white stays 255, and pure green gives 601 * 255 >> 10 = 149.
void GreyRow(const KitImage& picture, int y, std::vector<uint8_t>& out) {
  const int w = picture.width();
  out.resize(size_t(w));
  const uint8_t* row = picture.Row(y);
  if (picture.bitsPerPixel() == 24) {
    for (int x = 0; x < w; ++x)
      out[x] = uint8_t((117 * row[3 * x] + 601 * row[3 * x + 1] + 306 * row[3 * x + 2]) >> 10);
    return;
  }
  for (int x = 0; x < w; ++x) out[x] = uint8_t(GreyOf(picture.PixelColor(x, y)));
}

}  // namespace tessaly
