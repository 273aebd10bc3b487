// Our LZW encoder against giflib's: the same data blocks for every code size and kind of
// picture, and a GIF written with it holds giflib's bytes.
#include "platform/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/gif_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

// giflib takes a count other than length as a failed write, so the full length goes back.
int AppendToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A one-frame GIF written by giflib alone (its own EGifPutLine), with a palette of 2^bits grey
// entries.
std::vector<uint8_t> GiflibFile(int width, int height, int bits, std::vector<uint8_t> indices) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
  std::vector<GifColorType> colours(size_t(1) << bits);
  for (size_t i = 0; i < colours.size(); ++i) {
    // Spreads the greys evenly from 0 to 255: with 2 bits the entries are 0, 85, 170 and 255. The
    // palette loop in the EncodeGif test uses the same formula; if the two drift apart, the files
    // no longer match byte for byte.
    const auto g = GifByteType(i * 255 / (colours.size() - 1));
    colours[i] = GifColorType{g, g, g};
  }
  ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, bits, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
  for (int y = 0; y < height; ++y) EXPECT_EQ(EGifPutLine(gif, indices.data() + size_t(y) * width, width), GIF_OK);
  GifFreeMapObject(map);
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

// The data sub-blocks of the file's frame, without the empty block that ends them.
std::vector<uint8_t> FrameBlocks(const std::vector<uint8_t>& file, int bits) {
  // 13 bytes are the signature and screen descriptor, 10 the image separator and descriptor. With
  // 1 bit the table takes 6 bytes and the blocks begin at 30; with 8 bits it takes 768 and they
  // begin at 792. This holds because GiflibFile writes no extension and no local palette before
  // the data.
  size_t at = 13 + 3 * (size_t(1) << bits) + 10 + 1;  // header, table, descriptor, code size
  const size_t start = at;
  while (at < file.size() && file[at] != 0) at += size_t(file[at]) + 1;
  return std::vector<uint8_t>(file.begin() + long(start), file.begin() + long(at));
}

// block[0] is the count of bytes that follow it, so the copy takes one more and keeps the length
// byte, as FrameBlocks does.
bool Collect(void* context, const uint8_t* block) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), block, block + block[0] + 1);
  return true;
}

struct Picture {
  std::string name;
  int width, height, bits;
  std::vector<uint8_t> indices;
};

// Two tests pick pictures by position: 7 is the 8-bit noise and 10 the gradient, so new pictures
// belong at the end.
std::vector<Picture> Pictures() {
  std::vector<Picture> pictures;
  // The fixed seed makes every call return the same pictures.
  std::mt19937 random(7);
  auto add = [&](std::string name, int w, int h, int bits, auto indexAt) {
    Picture p{std::move(name), w, h, bits, std::vector<uint8_t>(size_t(w) * size_t(h))};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.indices[size_t(y) * w + x] = uint8_t(indexAt(x, y) & ((1 << bits) - 1));
    pictures.push_back(std::move(p));
  };
  for (int bits = 1; bits <= 8; ++bits) {
    // Noise fills the table again and again (a clear code every 4096 codes).
    add("noise of " + std::to_string(bits) + " bits", 301, 257, bits, [&](int, int) { return int(random()); });
  }
  add("one colour: long strings, few codes", 1000, 700, 8, [](int, int) { return 0; });
  add("stripes", 640, 480, 4, [](int x, int y) { return (x / 3 + y / 5) % 16; });
  // The largest value is (998 + 332) / 5 = 266, which add masks to 10, so the ramp starts over
  // near the far corner.
  add("a gradient", 999, 333, 8, [](int x, int y) { return (x + y) / 5; });
  add("one pixel", 1, 1, 1, [](int, int) { return 1; });
  add("one row", 5000, 1, 2, [&](int x, int) { return x % 7 == 0 ? 3 : int(random() % 2); });
  return pictures;
}

TEST(GifLzwTest, TheBlocksAreGiflibsForEveryCodeSizeAndPicture) {
  for (const Picture& p : Pictures()) {
    SCOPED_TRACE(p.name);
    const std::vector<uint8_t> expected = FrameBlocks(GiflibFile(p.width, p.height, p.bits, p.indices), p.bits);
    std::vector<uint8_t> ours;
    // GIF data has no code size below 2, so the 1-bit pictures are compressed with 2.
    ASSERT_TRUE(CompressGifIndices(p.indices.data(), p.indices.size(), std::max(2, p.bits), Collect, &ours));
    EXPECT_EQ(ours.size(), expected.size());
    EXPECT_TRUE(ours == expected);
  }
}

TEST(GifLzwTest, ASinkThatStopsEndsTheCompression) {
  // 301 × 257 pixels of 8-bit noise hardly compress, so they fill far more than three blocks of at
  // most 255 bytes.
  const Picture p = Pictures()[7];
  int calls = 0;
  auto stopAtThird = [](void* context, const uint8_t*) { return ++*static_cast<int*>(context) < 3; };
  EXPECT_FALSE(CompressGifIndices(p.indices.data(), p.indices.size(), 8, stopAtThird, &calls));
  EXPECT_GE(calls, 3);
}

TEST(GifLzwTest, APalettePictureIsWrittenAsGiflibWritesIt) {
  for (const Picture& p : Pictures()) {
    SCOPED_TRACE(p.name);
    // The palette formats: 1, 4 and 8 bits with a grey palette of as many entries.
    const int bits = p.bits == 1 ? 1 : p.bits <= 4 ? 4 : 8;
    Bitmap bitmap;
    bitmap.SetFormatRaw(bits == 1 ? PixelFormat::pf1bit : bits == 4 ? PixelFormat::pf4bit : PixelFormat::pf8bit);
    for (int i = 0; i < (1 << bits); ++i) {
      const auto g = uint8_t(i * 255 / ((1 << bits) - 1));
      bitmap.palette.push_back(RGB(g, g, g));
    }
    bitmap.SetSize(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const unsigned index = p.indices[size_t(y) * p.width + x];
        uint8_t* row = bitmap.ScanLine(y);
        const size_t bit = size_t(x) * bits;
        // Pixels are packed from the high bits down: with 4 bits, x = 5 gives bit 20, byte 2 and
        // shift 0, the low half.
        const int shift = 8 - bits - int(bit % 8);
        row[bit / 8] = uint8_t((row[bit / 8] & ~(((1u << bits) - 1) << shift)) | (index << shift));
      }
    // bits is the widened depth here, so giflib's file gets the same table and code size: a 3-bit
    // picture is compared as a 4-bit one.
    EXPECT_TRUE(EncodeGif(bitmap) == GiflibFile(p.width, p.height, bits, p.indices));
  }
}

TEST(GifLzwTest, TheDecoderWritesIntoTheStorageOfThePictureBefore) {
  const Picture p = Pictures()[10];  // the gradient
  const std::vector<uint8_t> file = GiflibFile(p.width, p.height, p.bits, p.indices);
  Bitmap picture = DecodeGif(file.data(), file.size()).bitmap;
  const uint8_t* storage = picture.data();
  // The old picture is moved in as storage for the new one; both have the same size and format, so
  // the buffer fits and its address must not change.
  picture = DecodeGif(file.data(), file.size(), std::move(picture)).bitmap;
  EXPECT_EQ(picture.data(), storage);
  for (int x = 0; x < p.width; x += 37) EXPECT_EQ(picture.ScanLine(5)[x], p.indices[size_t(5) * p.width + x]);
}

}  // namespace
}  // namespace tessaly
