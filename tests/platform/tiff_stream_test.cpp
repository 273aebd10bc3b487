// TIFF pages read from their file a strip or a row of tiles at a time, and written straight into
// the output file: the pixels and bytes of the whole-file paths, faults that lose nothing.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/tiff_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

// How a test page is stored.
struct Layout {
  const char* name;
  int width, height;
  uint16_t spp = 3, bits = 8, photometric = PHOTOMETRIC_RGB;
  uint32_t rowsPerStrip = 1;  // 0: tiled
  uint32_t tile = 0;
  bool planar = false;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t extra = 0;  // an extra sample of this kind, 0 for none (needs spp one more)
};

// Sample `s` of pixel (x, y) of the test pages: every value differs from its neighbours'.
unsigned SampleAt(int x, int y, int s, int bits) {
  const unsigned v = unsigned(x * 37 + y * 11 + s * 71 + (x * y) % 13);
  return bits == 16 ? (v * 257u) & 0xFFFF : v & 0xFF;
}

// Writes a page of `layout` to `path` with libtiff itself.
void WritePage(const std::string& path, const Layout& layout) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(layout.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (layout.extra) {
    const uint16_t kinds[1] = {layout.extra};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  const int planes = layout.planar ? layout.spp : 1;
  const int perPixel = layout.planar ? 1 : layout.spp;
  const int bytes = layout.bits / 8;
  auto fill = [&](uint8_t* out, int x, int y, int plane) {
    for (int s = 0; s < perPixel; ++s) {
      const unsigned v = SampleAt(x, y, layout.planar ? plane : s, layout.bits);
      if (bytes == 2) {
        const uint16_t word = uint16_t(v);
        std::memcpy(out + (size_t(x) * perPixel + s) * 2, &word, 2);
      } else {
        out[size_t(x) * perPixel + s] = uint8_t(v);
      }
    }
  };
  if (layout.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tile);
    std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
    for (int p = 0; p < planes; ++p)
      for (uint32_t ty = 0; ty < uint32_t(layout.height); ty += layout.tile)
        for (uint32_t tx = 0; tx < uint32_t(layout.width); tx += layout.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t r = 0; r < layout.tile; ++r)
            for (uint32_t c = 0; c < layout.tile; ++c) {
              if (ty + r >= uint32_t(layout.height) || tx + c >= uint32_t(layout.width)) continue;
              // fill writes at column x of a row; shift the row so that column tx + c lands at c
              std::vector<uint8_t> one(size_t(layout.width) * perPixel * bytes);
              fill(one.data(), int(tx + c), int(ty + r), p);
              std::memcpy(tile.data() + (size_t(r) * layout.tile + c) * perPixel * bytes,
                          one.data() + size_t(tx + c) * perPixel * bytes, size_t(perPixel) * bytes);
            }
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, uint16_t(p)), 0);
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    std::vector<uint8_t> row(size_t(layout.width) * perPixel * bytes);
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) fill(row.data(), x, y, p);
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(p)), 0);
      }
  }
  TIFFWriteDirectory(tif);
  TIFFClose(tif);
}

// The colour the test page shows at (x, y): its first three samples' high bytes, or a grey.
Color ExpectedColour(const Layout& layout, int x, int y) {
  auto byte = [&](int s) {
    const unsigned v = SampleAt(x, y, s, layout.bits);
    return uint8_t(layout.bits == 16 ? v >> 8 : v);
  };
  if (layout.photometric == PHOTOMETRIC_MINISBLACK) return RGB(byte(0), byte(0), byte(0));
  return RGB(byte(0), byte(1), byte(2));
}

const Layout kLayouts[] = {
    {"strips of one row", 61, 23},
    {"strips of seven rows", 61, 23, 3, 8, PHOTOMETRIC_RGB, 7},
    {"deflated strips", 61, 23, 3, 8, PHOTOMETRIC_RGB, 5, 0, false, COMPRESSION_ADOBE_DEFLATE},
    {"16-bit strips", 30, 9, 3, 16, PHOTOMETRIC_RGB, 4},
    {"grey strips", 30, 9, 1, 8, PHOTOMETRIC_MINISBLACK, 2},
    {"tiles over a part-covered edge", 37, 41, 3, 8, PHOTOMETRIC_RGB, 0, 16},
    {"deflated tiles", 37, 41, 3, 8, PHOTOMETRIC_RGB, 0, 16, false, COMPRESSION_ADOBE_DEFLATE},
    {"planar strips", 29, 17, 3, 8, PHOTOMETRIC_RGB, 3, 0, true},
    {"planar tiles", 37, 41, 3, 8, PHOTOMETRIC_RGB, 0, 16, true},
    // More than a read block (256 KB), so reads span blocks and the largest go straight through.
    {"a page larger than a read block", 400, 300, 3, 8, PHOTOMETRIC_RGB, 64},
};

TEST(TiffStreamTest, EveryLayoutReadsFromItsFileAsTheWholeDataDecodes) {
  test::TempDir dir;
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string path = dir.file("page.tif");
    WritePage(path, layout);
    const Bitmap streamed = ReadTiffFile(path, false).bitmap;
    ASSERT_EQ(streamed.width(), layout.width);
    ASSERT_EQ(streamed.height(), layout.height);
    int wrong = 0;
    for (int y = 0; y < layout.height; ++y)
      for (int x = 0; x < layout.width; ++x)
        if (PixelColor(streamed, x, y) != ExpectedColour(layout, x, y) && ++wrong < 4) {
          ADD_FAILURE() << "pixel " << x << "," << y;
        }
    const std::vector<uint8_t> data = ReadWholeFile(path);
    EXPECT_TRUE(test::SamePixels(DecodeTiff(data.data(), data.size(), false).bitmap, streamed));
  }
}

TEST(TiffStreamTest, DamagedPixelsAndACutFileAreReadErrorsInEveryLayout) {
  test::TempDir dir;
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string path = dir.file("page.tif");
    WritePage(path, layout);
    // libtiff writes the page's directory after its pixels.
    const std::vector<uint8_t> data = ReadWholeFile(path);
    const uint32_t directory = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                               uint32_t(data[7]) << 24;
    ASSERT_GT(directory, 16u);
    if (layout.compression != COMPRESSION_NONE) {
      // The second half of the deflated strips or tiles is no deflate data.
      std::vector<uint8_t> damaged = data;
      std::fill(damaged.begin() + 8 + (directory - 8) / 2, damaged.begin() + directory, 0);
      test::WriteBytesFile(path, damaged);
      EXPECT_THROW(ReadTiffFile(path, false), ImageReadError);
    }
    test::WriteBytesFile(path, std::vector<uint8_t>(data.begin(), data.begin() + directory));
    EXPECT_THROW(ReadTiffFile(path, false), ImageReadError);
  }
}

TEST(TiffStreamTest, ThePictureBeforeLendsItsStorage) {
  test::TempDir dir;
  const std::string path = dir.file("a.tif");
  WritePage(path, kLayouts[0]);
  Bitmap picture;
  LoadBitmapByExt(path, picture, OutputOptions{});
  const uint8_t* storage = picture.data();
  LoadBitmapByExt(path, picture, OutputOptions{});
  EXPECT_EQ(picture.data(), storage);  // decoded into the same memory, nothing fresh mapped
  EXPECT_EQ(PixelColor(picture, 5, 3), ExpectedColour(kLayouts[0], 5, 3));
}

TEST(TiffStreamTest, OnlyPagesThatMayHoldAlphaAreDecodedForIt) {
  test::TempDir dir;
  const struct {
    Layout layout;
    bool mayHoldAlpha;
  } cases[] = {
      {{"rgb", 5, 3}, false},
      {{"grey", 5, 3, 1, 8, PHOTOMETRIC_MINISBLACK}, false},
      {{"cmyk", 5, 3, 4, 8, PHOTOMETRIC_SEPARATED}, false},
      {{"rgba", 5, 3, 4, 8, PHOTOMETRIC_RGB, 1, 0, false, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA}, true},
      // libtiff takes a fourth sample of an RGB page as alpha even when none is declared.
      {{"rgb and one more", 5, 3, 4, 8, PHOTOMETRIC_RGB}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout.name);
    const std::string path = dir.file("page.tif");
    WritePage(path, c.layout);
    EXPECT_EQ(TiffFileMayHoldAlpha(path), c.mayHoldAlpha);
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!c.mayHoldAlpha) {
      EXPECT_FALSE(LoadRgbaByExt(path, rgba, width, height, OutputOptions{}));
    }
  }
}

// Pictures of every pixel format the writer takes, one larger than the writer's 256 KB block
// (noise deflates badly), so the header's offset is written over bytes already in the file.
std::vector<Bitmap> PicturesToWrite() {
  std::vector<Bitmap> pictures;
  pictures.push_back(test::MakePattern(33, 7));
  Bitmap noise(test::MakeSolid(420, 300, clWhite));
  uint32_t state = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width() * 3; ++x) {
      state = state * 1103515245u + 12345u;
      noise.ScanLine(y)[x] = uint8_t(state >> 24);
    }
  pictures.push_back(noise);
  for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit, PixelFormat::pf15bit,
                        PixelFormat::pf32bit}) {
    Bitmap b = test::MakePattern(19, 5);
    b.SetPixelFormat(f);
    pictures.push_back(b);
  }
  return pictures;
}

TEST(TiffStreamTest, TheFileWrittenAsItGoesHoldsTheEncodersBytes) {
  test::TempDir dir;
  for (const Bitmap& picture : PicturesToWrite()) {
    SCOPED_TRACE(std::to_string(picture.width()) + " x " + std::to_string(picture.height()) + " at " +
                 std::to_string(int(picture.format())));
    const std::string path = dir.file("out.tif");
    WriteTiffFile(picture, path);
    EXPECT_EQ(ReadWholeFile(path), EncodeTiff(picture));
  }
  EXPECT_THROW(WriteTiffFile(Bitmap(), dir.file("empty.tif")), FileError);
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.tif")));
}

TEST(TiffStreamTest, AFailedWriteNamesThePathAndKeepsTheOldFile) {
  test::TempDir dir;
  const std::string path = dir.file("out.tif");
  test::WriteTextFile(path, "the old file");
  const Bitmap noise = PicturesToWrite()[1];
  // In the first block, and after it went out (the rest of the page and the directory).
  for (size_t at : {size_t(0), size_t(300000)}) {
    SCOPED_TRACE(at);
    SetWriteFaultForTesting([at](size_t written) { return written >= at; });
    try {
      WriteTiffFile(noise, path);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    SetWriteFaultForTesting({});
    EXPECT_EQ(test::ReadTextFile(path), "the old file");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary file left
  }
}

}  // namespace
}  // namespace tessaly
