// A part of a JPEG file of any content: the first byte picks the rectangle asked for; the part
// read covers it (clipped to the picture), or the file is refused with ImageReadError. The row
// reader started on the same rectangle delivers the same rows, or fails as well.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (size == 0) return 0;
  if (fuzz::ClaimsHugePicture(data + 1, size - 1)) return 0;
  const std::string path = fuzz::WriteScratch(data + 1, size - 1, ".jpg");
  // Eighths of the picture: the low three bits the left and top edge, the high ones the size,
  // and rectangles past the edges too.
  const int choice = data[0];
  Rect wanted;
  JpegPart part;
  try {
    ReadJpegFilePart(path, [&](int w, int h) {
      const int left = (choice & 7) * w / 8 - (choice & 64 ? w / 4 : 0);
      const int top = ((choice >> 3) & 7) * h / 8;
      wanted = {left, top, left + (1 + (choice >> 6)) * w / 4 + 1, top + h / 3 + 1};
      return wanted;
    }, part);
  } catch (const ImageReadError&) {
    bool read = true;
    try {
      JpegRowReader reader(path);
      if (reader.StartPart(wanted)) {
        std::vector<uint8_t> row(size_t(reader.width()) * 3);
        uint8_t* rows[1] = {row.data()};
        for (int y = 0; y < reader.height(); ++y) reader.ReadRows(rows, 1);
      }
    } catch (const ImageReadError&) {
      read = false;
    }
    // A file refused as too large before the rectangle is asked for never reaches StartPart.
    fuzz::Require(!read || wanted.width() <= 0, "the row reader reads what the part read refuses");
    return 0;
  }
  fuzz::TouchBitmap(part.bitmap);
  {
    JpegRowReader reader(path);
    const bool started = reader.StartPart(wanted);
    fuzz::Require(started == !part.bitmap.empty(), "the row reader starts where the part read decodes");
    if (started) {
      fuzz::Require(reader.left() == part.left && reader.top() == part.top &&
                        reader.width() == part.bitmap.width() && reader.height() == part.bitmap.height(),
                    "the row reader's part is the part read's");
      Bitmap colour = part.bitmap;
      colour.SetPixelFormat(PixelFormat::pf24bit);
      std::vector<uint8_t> row(size_t(reader.width()) * 3);
      uint8_t* rows[1] = {row.data()};
      for (int y = 0; y < reader.height(); ++y) {
        reader.ReadRows(rows, 1);
        fuzz::Require(std::memcmp(row.data(), colour.ScanLine(y), row.size()) == 0,
                      "the row reader's rows are the part read's");
      }
    }
  }
  const int x0 = std::max(wanted.left, 0), x1 = std::min(wanted.right, part.pictureWidth);
  const int y0 = std::max(wanted.top, 0), y1 = std::min(wanted.bottom, part.pictureHeight);
  if (x0 < x1 && y0 < y1) {
    fuzz::Require(part.left <= x0 && part.top <= y0, "the part starts before the rectangle");
    fuzz::Require(part.left + part.bitmap.width() >= x1 && part.top + part.bitmap.height() >= y1,
                  "the part reaches past the rectangle");
    fuzz::Require(part.left + part.bitmap.width() <= part.pictureWidth &&
                      part.top + part.bitmap.height() <= part.pictureHeight,
                  "the part lies inside the picture");
  }
  return 0;
}
