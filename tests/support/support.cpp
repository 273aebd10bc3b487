/*
 * Supplies the inputs and checks that the tests share: a scratch folder, computed bitmaps, JPEG
 * and BMP byte streams, and whole-file reads and writes. Pictures are filled row by row through
 * ScanLine, three bytes a pixel in the order blue, green, red. The JPEG helpers build on one
 * another: JpegHeaderBomb encodes a solid picture, EncodeProgressiveJpeg packs its rows for
 * WriteRawJpeg, and JpegWithFrameSize then patches the finished bytes. TempDir alone holds
 * something between calls, its folder; the rest are free functions without shared state.
 */
#include "support/support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>


namespace tessaly::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place and creates the folder, so the pattern must be writable
  // and path_ can take it only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  // Give back write permission first, so folders a test made read-only can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a folder on the next increment, so the folder has its rights back before
    // it is opened.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

Bitmap MakePattern(int width, int height) {
  Bitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // Offset 2 is red. Pixel (3, 1) gets red 3 * 7 + 1 = 22, green 5 + 9 = 14 and blue (3 ^ 1) *
      // 11 = 22.
      row[3 * x + 2] = uint8_t(x * 7 + y);
      row[3 * x + 1] = uint8_t(y * 5 + 3 * x);
      row[3 * x + 0] = uint8_t((x ^ y) * 11);
    }
  }
  return b;
}

Bitmap MakePhoto(int width, int height) {
  Bitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      // The ripple adds at most 18 either way, so red stays between 22 and 228. The clamps guard
      // the conversion, as a double outside a byte's range has no defined result.
      const double detail = 18.0 * std::sin(x * 0.21) * std::cos(y * 0.17);
      row[3 * x + 2] = uint8_t(std::clamp(40 + 170 * u + detail, 0.0, 255.0));
      row[3 * x + 1] = uint8_t(std::clamp(60 + 120 * v + 0.5 * detail, 0.0, 255.0));
      row[3 * x + 0] = uint8_t(std::clamp(200 - 150 * u * v + 30 * std::sin(u * 9 + v * 5), 0.0, 255.0));
    }
  }
  return b;
}

::testing::AssertionResult SamePixels(const Bitmap& a, const Bitmap& b) {
  // The sizes are compared first because the loops run over a's size and read b at the same
  // places.
  if (a.width() != b.width() || a.height() != b.height()) {
    return ::testing::AssertionFailure() << "sizes " << a.width() << "x" << a.height() << " and "
                                         << b.width() << "x" << b.height();
  }
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (PixelColor(a, x, y) != PixelColor(b, x, y)) {
        return ::testing::AssertionFailure() << "first difference at " << x << "," << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> WriteRawJpeg(int width, int height, int components, J_COLOR_SPACE in,
                                  J_COLOR_SPACE stored, bool adobeMarker,
                                  const std::vector<uint8_t>& samples, int h, int v,
                                  bool progressive, int restartInterval) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on an error, so no return codes are checked.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null buffer and size 0 make jpeg_mem_dest allocate the memory itself and enlarge it as
  // needed.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = in;
  // The defaults depend on the input components and colour space set above, and they overwrite the
  // settings below. jpeg_set_colorspace likewise resets the Adobe flag and the sampling factors,
  // so both are set after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, stored);
  cinfo.write_Adobe_marker = adobeMarker;
  // Only the first component changes. With YCbCr the chroma factors stay 1, so h = 2 and v = 1
  // halve the chroma across but not down.
  if (h > 0) {
    cinfo.comp_info[0].h_samp_factor = h;
    cinfo.comp_info[0].v_samp_factor = v;
  }
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  cinfo.restart_interval = unsigned(restartInterval);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data()) + size_t(cinfo.next_scanline) * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Buffer and size are final only after jpeg_finish_compress. Destroying the compressor leaves
  // the buffer to the caller, hence the free.
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> EncodeProgressiveJpeg(const Bitmap& picture) {
  // WriteRawJpeg expects rows packed without gaps, so each is copied from its own ScanLine
  // address.
  const size_t row = size_t(picture.width()) * 3;
  std::vector<uint8_t> bgr(row * size_t(picture.height()));
  for (int y = 0; y < picture.height(); ++y) {
    std::copy(picture.ScanLine(y), picture.ScanLine(y) + row, bgr.begin() + std::ptrdiff_t(row * size_t(y)));
  }
  return WriteRawJpeg(picture.width(), picture.height(), 3, JCS_EXT_BGR, JCS_YCbCr, false, bgr, 0, 0,
                      true);
}

std::vector<uint8_t> JpegWithFrameSize(std::vector<uint8_t> jpeg, int width, int height) {
  // The height's two bytes, high byte first, start five past the marker, after length and
  // precision; the width follows. A height of 300 is stored as 1, 44. Without such a marker the
  // bytes come back unchanged.
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8);
      jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      break;
    }
  }
  return jpeg;
}

std::vector<uint8_t> JpegHeaderBomb(int width, int height) {
  return JpegWithFrameSize(EncodeProgressiveJpeg(MakeSolid(8, 8, RGB(90, 120, 200))), width, height);
}

std::vector<uint8_t> BmpClaiming(int32_t width, int32_t height, int bits, uint32_t compression) {
  // Four bytes for each palette entry: 8 bits give 1024 bytes, 1 bit gives 8, 24 bits none.
  const size_t palette = bits <= 8 ? (size_t(1) << bits) * 4 : 0;
  std::vector<uint8_t> bmp(54 + palette, 0);
  // Writes the low byte first: the pixel offset for 8 bits, 54 + 1024 = 1078, becomes 54, 4, 0, 0.
  auto put = [&bmp](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp[at + i] = uint8_t(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put(10, uint32_t(54 + palette), 4);
  put(14, 40, 4);
  put(18, uint32_t(width), 4);
  put(22, uint32_t(height), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  put(30, compression, 4);
  for (uint8_t b : {2, 1, 0, 1}) bmp.push_back(b);  // RLE: a run of two, end; else pixel bytes
  return bmp;
}

void WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A missing or empty file gives an empty string, not an error.
  s << in.rdbuf();
  return s.str();
}

Bitmap MakeSolid(int width, int height, Color color) {
  Bitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixelColor(b, x, y, color);
  return b;
}

std::string FirstBytes(const std::string& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), std::streamsize(count));
  // A short read leaves zero bytes at the end; gcount cuts them off, down to nothing when the file
  // cannot be opened.
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

}  // namespace tessaly::test
