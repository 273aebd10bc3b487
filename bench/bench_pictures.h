#pragma once
// Pictures the benchmarks share, made in code so every run measures the same pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/bitmap.h"

namespace tessaly::bench {

// A photo-like 24-bit picture: smooth gradients with soft detail, so neighbouring pixels differ as
// in a photograph. With `border` > 0 the photo lies inside a white frame of that many pixels on
// every side (the uniform border an outline crop trims).
inline Bitmap PhotoPicture(int width, int height, int border = 0) {
  Bitmap b;
  b.SetSize(width, height);  // white
  for (int y = border; y < height - border; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = border; x < width - border; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double detail = 18.0 * std::sin(x * 0.21) * std::cos(y * 0.17) + 6.0 * std::sin(x * 1.7 + y * 2.3);
      row[3 * x + 2] = uint8_t(std::clamp(40 + 170 * u + detail, 0.0, 255.0));
      row[3 * x + 1] = uint8_t(std::clamp(60 + 120 * v + 0.5 * detail, 0.0, 255.0));
      row[3 * x + 0] = uint8_t(std::clamp(200 - 150 * u * v + 30 * std::sin(u * 9 + v * 5) - detail, 0.0, 255.0));
    }
  }
  return b;
}

// The size of the photo most benchmarks measure, and that photo, made once per run.
constexpr int kPhotoWidth = 3000;
constexpr int kPhotoHeight = 2000;
inline const Bitmap& Photo3000x2000() {
  static const Bitmap photo = PhotoPicture(kPhotoWidth, kPhotoHeight);
  return photo;
}

// libjpeg-turbo alone, the cost floor of a JPEG encode: `width` × `height` B, G, R pixels with
// rows `stride` bytes apart, baseline at `quality`, into memory. Returns the file's bytes.
inline std::vector<uint8_t> BareJpegEncode(const uint8_t* bgr, int width, int height, size_t stride, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[16];
    const int count = std::min<int>(16, int(cinfo.image_height - cinfo.next_scanline));
    for (int i = 0; i < count; ++i) rows[i] = const_cast<uint8_t*>(bgr + stride * (cinfo.next_scanline + i));
    jpeg_write_scanlines(&cinfo, rows, JDIMENSION(count));
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> data(buffer, buffer + size);
  std::free(buffer);
  return data;
}

}  // namespace tessaly::bench
