#pragma once
// The imaging kit's operations on a KitImage: paste with alpha, crop, rotate, grey values.
// Rows are counted from the top, except GreyValue, whose y counts rows from the bottom.
#include <cstdint>
#include <vector>

#include "platform/kit_image.h"

namespace tessaly {

// Pastes `watermark` onto `picture` with its top-left pixel at column `left`, row `top` (rows
// from the top), clipped to the picture; negative positions move it past the left or top edge.
// A watermark pixel of its transparent colour, or with alpha 0, leaves the picture's pixel;
// otherwise, with a its alpha (255 without an alpha plane), each channel becomes
// (picture × (255 − a) + watermark × a) div 255. Palette pictures receive the nearest palette
// entry of that colour. The picture gains no alpha plane; where it has one, its pixels that are
// not opaque take the watermark by the "over" rule instead (kit::OverTranslucent), so what is
// pasted over alpha 0 shows as the watermark pixel with its own alpha. Nothing happens when
// either picture is not valid.
void PasteWithAlpha(KitImage& picture, const KitImage& watermark, int left, int top);

// Cuts the rectangle from (left, top) to (right, bottom) out of `source` into `result`; right
// and bottom are exclusive (pass right + 1, bottom + 1 for an inclusive box), all four are
// clamped to the picture. Keeps depth, palette, alpha and transparent colour. Returns false and
// leaves `result` untouched when the clamped rectangle is empty or the source is not valid.
// `result` may be `source` itself.
bool Crop(const KitImage& source, KitImage& result, int left, int top, int right, int bottom);

// The size a w x h picture takes when turned by `degrees`: the bounding box of its turned
// corners, each side floor(max − min + 0.5); exact swaps near right angles (see Rotate).
void RotatedSize(int width, int height, double degrees, int& outWidth, int& outHeight);

// Turns `picture` by `degrees` about its centre, positive angles clockwise as seen on the screen
// (rows from the top), and replaces it by the result, enlarged to the turned bounding box
// (RotatedSize). Each result pixel is the bicubic interpolation (a = −0.5, 4 × 4 source pixels)
// of the turned source position; source pixels outside the picture count as white, so uncovered
// corners are white. When the angle is so close to a multiple of 90° that no pixel would move by
// 0.25 pixel or more, the result is an exact pixel copy (quarter turn, half turn or plain copy).
// The result is 24 bit (palette pictures are turned in colour); an alpha plane is turned too,
// with opaque outside. The transparent colour is dropped. An invalid picture stays as it is.
// Throws ImageReadError when the result would exceed 1 GiB.
void Rotate(KitImage& picture, double degrees);

// The grey value (117·B + 601·G + 306·R) >> 10 of a colour.
constexpr int GreyOf(Color c) {
  return (117 * int(BlueOf(c)) + 601 * int(GreenOf(c)) + 306 * int(RedOf(c))) >> 10;
}

// The grey value of pixel (x, y) where y counts rows FROM THE BOTTOM (row 0 is the bottom row);
// palette pictures through their palette. A point outside the picture gives the grey value of
// the bottom-left pixel; an invalid picture gives 0.
int GreyValue(const KitImage& picture, int x, int y);

// Fast row-wise access for whole-picture scans: fills `out` (resized to width()) with the grey
// values of the row `y` counted FROM THE TOP. Same values as GreyValue(x, height() − 1 − y).
// Requires a valid picture and 0 <= y < height().
void GreyRow(const KitImage& picture, int y, std::vector<uint8_t>& out);

}  // namespace tessaly
