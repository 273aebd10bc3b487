#include "support/frame_fixtures.h"

#include <gif_lib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <string>

#include "platform/file_write.h"
#include "support/support.h"

namespace tessaly::test {

namespace {

int AppendGif(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

}  // namespace

std::vector<uint8_t> TwoFrameGif(int width, int height) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGif, &error);
  GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 1, 0, map);
  std::vector<GifPixelType> row;
  for (GifPixelType index : {0, 1}) {
    const GifByteType control[4] = {0, 10, 0, 0};  // a tenth of a second
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    row.assign(size_t(width), index);
    for (int y = 0; y < height; ++y) EGifPutLine(gif, row.data(), width);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

std::vector<uint8_t> TwoFrameWebp(int width, int height) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (const uint32_t argb : {0xFFFF0000u, 0xFF0000FFu}) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPPictureAlloc(&picture);
    for (int i = 0; i < width * height; ++i) picture.argb[i] = argb;
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  std::vector<uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

std::vector<uint8_t> MultiPageTiff(int width, int height, bool secondPage, bool thumbnail) {
  TempDir dir;
  const std::string path = dir.file("pages.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  auto page = [&](int w, int h, uint8_t red, uint32_t kind) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, kind);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) row[size_t(x) * 3] = red, row[size_t(x) * 3 + 2] = uint8_t(255 - red);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    TIFFWriteDirectory(tif);
  };
  page(width, height, 255, 0);
  if (thumbnail) page((width + 1) / 2, (height + 1) / 2, 255, FILETYPE_REDUCEDIMAGE);
  if (secondPage) page(width, height, 0, FILETYPE_PAGE);
  TIFFClose(tif);
  return ReadWholeFile(path);
}

}  // namespace tessaly::test
