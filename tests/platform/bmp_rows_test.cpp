/*
 * Checks that reading a 24-bit BMP in batches of rows gives the same pixels as decoding it whole,
 * and that the JPEG made by the file-size job matches, byte for byte, one saved from the loaded
 * bitmap. Each case starts as WriteBmp output, may have its header or row order patched in memory,
 * and goes to a temporary folder that both paths read. A second test covers inputs the row reader
 * declines through streams() and the missing file it throws on.
 */
#include "platform/bmp_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "imaging/image_file.h"
#include "operations/filesize.h"
#include "platform/bmp_codec.h"
#include "platform/file_write.h"
#include "support/support.h"

namespace tessaly {
namespace {

// `bmp` (bottom-up, as WriteBmp makes it) stored top-down: the rows in the other order and a
// negative height.
std::vector<uint8_t> TopDown(std::vector<uint8_t> bmp, int height, size_t stride) {
  // The low two bytes of the little-endian pixel offset are enough here: the headers of a 24-bit
  // file take 54 bytes.
  const size_t offset = bmp[10] | bmp[11] << 8;
  // The rows are copied first because the loop overwrites bmp from the front, and those bytes are
  // still needed for the last rows.
  std::vector<uint8_t> rows(bmp.begin() + long(offset), bmp.end());
  for (int r = 0; r < height; ++r) {
    std::memcpy(bmp.data() + offset + size_t(r) * stride,
                rows.data() + size_t(height - 1 - r) * stride, stride);
  }
  const int32_t negative = -height;
  std::memcpy(bmp.data() + 22, &negative, 4);
  return bmp;
}

// 300 dots per inch in the header, which the JPEG takes as its density.
std::vector<uint8_t> At300Dpi(std::vector<uint8_t> bmp) {
  // 300 dots per inch / 0.0254 m is about 11811 dots per metre, the unit BMP headers use.
  const uint32_t perMetre = 11811;
  std::memcpy(bmp.data() + 38, &perMetre, 4);
  std::memcpy(bmp.data() + 42, &perMetre, 4);
  return bmp;
}

// The streamed rows are the decoded picture's, and the file-size tab writes from them the file
// the whole picture gives: odd widths with row padding, top-down files, a single pixel, density.
TEST(BmpRowReader, StreamsTheRowsTheDecoderGivesAndTheFileSizeTabWritesTheSameFile) {
  test::TempDir dir;
  struct Case {
    const char* name;
    int width, height;
    bool topDown, dpi;
  };
  const Case cases[] = {{"odd", 35, 39, false, false}, {"topdown", 41, 70, true, false},
                        {"pixel", 1, 1, false, false}, {"dpi", 130, 67, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap picture = test::MakePhoto(c.width, c.height);
    std::vector<uint8_t> bmp = WriteBmp(picture);
    // Rows are padded to a multiple of 4 bytes: width 35 gives 105 bytes, stored as 108.
    const size_t stride = (size_t(c.width) * 3 + 3) & ~size_t(3);
    if (c.topDown) bmp = TopDown(bmp, c.height, stride);
    if (c.dpi) bmp = At300Dpi(bmp);
    const std::string source = dir.file(std::string(c.name) + ".bmp");
    test::WriteBytesFile(source, bmp);

    BmpRowReader reader(source);
    ASSERT_TRUE(reader.streams());
    const Bitmap decoded = ReadBmpFile(source);
    int row = 0;
    const uint8_t* rows[16];
    while (const int count = reader.ReadRows(16, rows)) {
      for (int i = 0; i < count; ++i, ++row) {
        // Only the width * 3 colour bytes are compared, so row padding may differ.
        ASSERT_EQ(std::memcmp(rows[i], decoded.ScanLine(row), size_t(c.width) * 3), 0) << row;
      }
    }
    // Without this count, a reader that stopped early would pass the loop above.
    EXPECT_EQ(row, c.height);

    const std::string streamed = dir.file(std::string(c.name) + "-out");
    std::filesystem::create_directory(streamed);
    FileSizeJob(FileSizeParams{70}).HandleFile(source, streamed);
    const std::string whole = dir.file(std::string(c.name) + "-whole.jpg");
    Bitmap loaded;
    LoadBitmapByExt(source, loaded, OutputOptions{});
    SaveJpegFrom(loaded, whole, 70, source, OutputOptions{});
    EXPECT_EQ(ReadWholeFile(streamed + "/" + c.name + ".jpg"), ReadWholeFile(whole));
  }
}

TEST(BmpRowReader, LeavesOtherAndBrokenFilesToTheDecoder) {
  test::TempDir dir;
  Bitmap grey = test::MakePhoto(9, 5);
  grey.SetPixelFormat(PixelFormat::pf8bit);
  Bitmap deep = test::MakePhoto(9, 5);
  deep.SetPixelFormat(PixelFormat::pf32bit);
  std::vector<uint8_t> cut = WriteBmp(test::MakePhoto(9, 5));
  // Each row is 27 bytes plus one of padding, so this cut also removes two colour bytes.
  cut.resize(cut.size() - 3);
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'B', 'M', 'P'};
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"palette", WriteBmp(grey)}, {"deep", WriteBmp(deep)}, {"cut", cut}, {"text", text}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(std::string(name) + ".bmp");
    test::WriteBytesFile(path, bytes);
    EXPECT_FALSE(BmpRowReader(path).streams());
  }
  EXPECT_THROW(BmpRowReader(dir.file("missing.bmp")), FileError);
}

}  // namespace
}  // namespace tessaly
