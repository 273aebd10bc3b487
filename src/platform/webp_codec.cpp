/*
 * Decodes a WebP picture from memory into a bitmap, encodes bitmaps or RGBA pixels as WebP, and
 * reads or adds the colour profile, EXIF and XMP chunks. Decoding reads the header first, checks
 * the size, then takes one of three paths: the first frame of an animation, a still picture with
 * alpha composited over white, or an opaque one. Both encoding functions share one template and
 * differ only in how they import pixels. Failures to decode or encode throw, while the metadata
 * functions return what they have, or false.
 */
#include "platform/webp_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/decode_limit.h"
#include "platform/entry_warnings.h"
#include "platform/errors.h"

namespace tessaly {

namespace {

[[noreturn]] void Fail(const std::string& reason) {
  throw ImageReadError("Cannot read the WebP picture: " + reason);
}

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "the data is damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature of the file is not supported";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends before the picture is complete";
    default: return "the data is not a WebP picture";
  }
}

// The first frame of an animation, as R, G, B, A pixels of the canvas.
void DecodeFirstFrame(const uint8_t* data, size_t size, int width, int height,
                      std::vector<uint8_t>& rgba) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) Fail("the decoder cannot be set up");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData whole{data, size};
  // The decoder works on the caller's bytes, which stay in place until this function returns. The
  // deleter also runs when one of the Fail calls below throws.
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&whole, &options), WebPAnimDecoderDelete);
  if (!decoder) Fail("the animation is damaged");
  WebPAnimInfo info;
  // The copy at the end is sized from width and height, so a canvas of another size must be
  // refused here or the copy would run over the wrong number of bytes.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || int(info.canvas_width) != width ||
      int(info.canvas_height) != height) {
    Fail("the animation is damaged");
  }
  if (info.frame_count > 1) Warn("only the first frame was kept");
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || !frame) {
    Fail("the animation has no frame");
  }
  // The frame buffer belongs to the decoder and goes away with it, so the pixels are copied out. A
  // 10 × 5 canvas gives 200 bytes.
  rgba.assign(frame, frame + size_t(width) * size_t(height) * 4);
}

}  // namespace

namespace {

// What a metadata chunk is called in messages; null for other chunks.
const char* MetadataChunkName(const uint8_t* fourcc) {
  // The null result doubles as a filter: the file reader below skips the body of a chunk that has
  // no name here.
  if (std::memcmp(fourcc, "ICCP", 4) == 0) return "the colour profile";
  if (std::memcmp(fourcc, "EXIF", 4) == 0) return "the EXIF block";
  if (std::memcmp(fourcc, "XMP ", 4) == 0) return "the XMP block";
  return nullptr;
}

// Takes the first chunk of each kind into `metadata` (EXIF without its "Exif\0\0" prefix).
void TakeMetadataChunk(const uint8_t* fourcc, const uint8_t* from, size_t length, ContainerMetadata& metadata) {
  // The empty() tests make the first chunk with content win; a later one of the same kind matches
  // no branch and is dropped.
  if (std::memcmp(fourcc, "ICCP", 4) == 0 && metadata.icc.empty()) {
    metadata.icc.assign(from, from + length);
  } else if (std::memcmp(fourcc, "EXIF", 4) == 0 && metadata.exif.empty()) {
    // The length is tested first so that a chunk shorter than six bytes is not compared past its
    // end.
    if (length >= 6 && std::memcmp(from, "Exif\0\0", 6) == 0) from += 6, length -= 6;
    metadata.exif.assign(from, from + length);
  } else if (std::memcmp(fourcc, "XMP ", 4) == 0 && metadata.xmp.empty()) {
    metadata.xmp.assign(reinterpret_cast<const char*>(from), length);
  }
}

}  // namespace

ContainerMetadata ReadWebpMetadata(const uint8_t* data, size_t size) {
  ContainerMetadata metadata;
  const WebPData whole{data, size};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&whole), WebPDemuxDelete);
  // Data the demuxer cannot parse gives empty metadata rather than an exception, so metadata
  // trouble does not stop a caller by itself.
  if (!demux) return metadata;
  for (const char* fourcc : {"ICCP", "EXIF", "XMP "}) {
    const uint8_t* code = reinterpret_cast<const uint8_t*>(fourcc);
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux.get(), fourcc, 1, &chunk)) continue;
    // A block that does not fit is not copied; its name and size go into leftOut so that the loss
    // can be told.
    if (MetadataBlockFits(chunk.chunk.size, size)) {
      TakeMetadataChunk(code, chunk.chunk.bytes, chunk.chunk.size, metadata);
    } else {
      metadata.leftOut.push_back({MetadataChunkName(code), chunk.chunk.size});
    }
    // Released only after the copy, since the iterator gives access to the chunk's bytes. The
    // continue above skips this because no chunk was found.
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return metadata;
}

// Walks the RIFF chunks by hand with a file position, so the picture data is never loaded. Every
// early return or break hands back the blocks gathered so far, which may be none.
ContainerMetadata ReadWebpFileMetadata(const std::string& path) {
  ContainerMetadata metadata;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return metadata;
  // Twelve bytes: "RIFF", a four-byte length that is not used here, and "WEBP". The first chunk
  // follows directly.
  uint8_t header[12];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header ||
      std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WEBP", 4) != 0 ||
      std::fseek(file.get(), 0, SEEK_END) != 0) {
    return metadata;
  }
  // The position at the end of the file is the file's size, against which each chunk's claimed
  // length is measured.
  const long end = std::ftell(file.get());
  if (end < 0 || std::fseek(file.get(), sizeof header, SEEK_SET) != 0) return metadata;
  uint8_t chunk[8];
  while (std::fread(chunk, 1, sizeof chunk, file.get()) == sizeof chunk) {
    // RIFF lengths are little-endian: the bytes 2C 01 00 00 mean 300. The casts widen each byte
    // before the shift.
    const uint64_t length = uint64_t(chunk[4]) | uint64_t(chunk[5]) << 8 | uint64_t(chunk[6]) << 16 |
                            uint64_t(chunk[7]) << 24;
    const long at = std::ftell(file.get());
    // A position that cannot be told, or one past the end, counts as nothing left, so a chunk with
    // any content then ends the walk.
    const uint64_t left = at < 0 || at > end ? 0 : uint64_t(end - at);
    if (length > left) break;  // a chunk the file cannot hold: nothing is made for it
    const char* name = MetadataChunkName(chunk);
    if (name && !MetadataBlockFits(length, left)) {
      // Only noted; control goes on to the seek below, which passes over the body like that of an
      // unnamed chunk.
      metadata.leftOut.push_back({name, length});
    } else if (name) {
      std::vector<uint8_t> body(length);
      if (std::fread(body.data(), 1, body.size(), file.get()) != body.size()) break;
      TakeMetadataChunk(chunk, body.data(), body.size(), metadata);
      // Chunks are padded to an even length and the padding is not counted: after a body of 5
      // bytes one more is skipped to reach the next header.
      if ((length & 1) != 0 && std::fseek(file.get(), 1, SEEK_CUR) != 0) break;
      continue;
    }
    // Skips body and padding together: a length of 7 moves 8 bytes on.
    if (std::fseek(file.get(), long(length + (length & 1)), SEEK_CUR) != 0) break;
  }
  return metadata;
}

bool AddWebpMetadata(std::vector<uint8_t>& encoded, const ContainerMetadata& metadata) {
  const WebPData whole{encoded.data(), encoded.size()};
  // The 1 makes the mux keep its own copy of the file, so it does not depend on the vector that is
  // overwritten below.
  std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&whole, 1), WebPMuxDelete);
  if (!mux) return false;
  auto set = [&](const char* fourcc, const void* bytes, size_t length) {
    // An empty block counts as success and sets nothing, so a chunk of that kind already in the
    // file stays.
    if (length == 0) return true;
    const WebPData chunk{static_cast<const uint8_t*>(bytes), length};
    return WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
  };
  if (!set("ICCP", metadata.icc.data(), metadata.icc.size()) ||
      !set("EXIF", metadata.exif.data(), metadata.exif.size()) ||
      !set("XMP ", metadata.xmp.data(), metadata.xmp.size())) {
    return false;
  }
  // The new file is built in libwebp's memory and `encoded` is replaced only once that has worked,
  // which keeps the old contents on each false return.
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return false;
  // The assign may run out of memory; the assembled file has no owner that would free it, so it is
  // cleared before the exception goes on.
  try {
    encoded.assign(assembled.bytes, assembled.bytes + assembled.size);
  } catch (...) {
    WebPDataClear(&assembled);
    throw;
  }
  WebPDataClear(&assembled);
  return true;
}

bool IsLosslessWebp(const uint8_t* data, size_t size) {
  // Sixteen bytes reach just past the first chunk's name at offset 12.
  if (size < 16 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) {
    return false;
  }
  // A simple file names its one stream at once; an extended file lists its chunks after VP8X.
  size_t at = 12;
  while (at + 8 <= size) {
    const uint8_t* chunk = data + at;
    if (std::memcmp(chunk, "VP8L", 4) == 0) return true;
    // An animation's first frame: 16 bytes of placing, then its stream (or alpha, then a lossy one).
    if (std::memcmp(chunk, "ANMF", 4) == 0) return at + 28 <= size && std::memcmp(chunk + 24, "VP8L", 4) == 0;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) return false;
    const uint32_t length = uint32_t(chunk[4]) | uint32_t(chunk[5]) << 8 |
                            uint32_t(chunk[6]) << 16 | uint32_t(chunk[7]) << 24;
    // A VP8X chunk of length 10 at offset 12 leads to 12 + 8 + 10 = 30, where the next header
    // starts. An odd length adds one byte of padding.
    at += 8 + size_t(length) + (length & 1);
  }
  return false;
}

bool WebpClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed) {
  WebPBitstreamFeatures features;
  // On failure `claimed` is left as it was, so the caller must look at the result first.
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return false;
  claimed = {uint64_t(features.width), uint64_t(features.height)};
  return true;
}

DecodedPicture DecodeWebp(const uint8_t* data, size_t size, bool keepRgba) {
  // Only the header is parsed here. The size check must stay ahead of the pixel buffers, which are
  // sized from the header's numbers.
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, size, &features);
  if (status != VP8_STATUS_OK) Fail(StatusText(status));
  DecodedPicture picture;
  picture.hasAlpha = features.has_alpha != 0;
  picture.lossless = IsLosslessWebp(data, size);
  const int width = features.width, height = features.height;
  // RGBA pixels take four bytes each, the bitmap three more.
  CheckDecodedSize(uint64_t(width), uint64_t(height), picture.hasAlpha ? 7 : 3, "WebP");

  if (features.has_animation) {
    std::vector<uint8_t> rgba;
    DecodeFirstFrame(data, size, width, height, rgba);
    bool anyAlpha = false;
    // Looks at each fourth byte, 3, 7, 11 and so on. The header may announce alpha that the first
    // frame does not use, so hasAlpha is set again from the pixels.
    for (size_t i = 3; i < rgba.size(); i += 4) anyAlpha = anyAlpha || rgba[i] != 255;
    picture.hasAlpha = anyAlpha;
    CompositeOverWhite(width, height, rgba.data(), picture.bitmap);
    if (anyAlpha && keepRgba) picture.rgba = std::move(rgba);
    return picture;
  }

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) Fail("the decoder cannot be set up");
  // libwebp writes into memory owned by the picture, so the buffer must be sized before its
  // pointer is taken and must not be resized until decoding is over.
  config.output.is_external_memory = 1;
  if (picture.hasAlpha) {
    picture.rgba.resize(size_t(width) * size_t(height) * 4);
    config.output.colorspace = MODE_RGBA;
    config.output.u.RGBA.rgba = picture.rgba.data();
    config.output.u.RGBA.stride = width * 4;
    config.output.u.RGBA.size = picture.rgba.size();
  } else {
    // Opaque pictures are decoded straight into the bitmap's rows.
    picture.bitmap.ResetForDecoding(PixelFormat::pf24bit);
    picture.bitmap.SetSizeForDecoding(width, height);
    config.output.colorspace = MODE_BGR;
    config.output.u.RGBA.rgba = picture.bitmap.data();
    config.output.u.RGBA.stride = int(picture.bitmap.stride());
    config.output.u.RGBA.size = picture.bitmap.stride() * size_t(height);
  }
  const VP8StatusCode decoded = WebPDecode(data, size, &config);
  // Freed before the status is looked at, because Fail throws. The pixels themselves survive,
  // being external memory.
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) Fail(StatusText(decoded));
  if (picture.hasAlpha) {
    CompositeOverWhite(width, height, picture.rgba.data(), picture.bitmap);
    // The swap gives the memory back; clear() would keep the capacity in the returned picture.
    if (!keepRgba) std::vector<uint8_t>().swap(picture.rgba);
  }
  return picture;
}

namespace {

// Ties libwebp's picture to a scope so its pixel buffers are freed when FailWrite throws. Copying
// is barred because two holders would free the same buffers.
struct PictureHolder {
  WebPPicture picture;
  PictureHolder() { WebPPictureInit(&picture); }
  ~PictureHolder() { WebPPictureFree(&picture); }
  PictureHolder(const PictureHolder&) = delete;
  PictureHolder& operator=(const PictureHolder&) = delete;
};

// The encoder's output goes straight into the vector that is returned (no second copy of it).
int AppendToVector(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
  // libwebp is C code and calls this function, so running out of memory is turned into its failure
  // value instead of an exception passing through it.
  try {
    out->insert(out->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return 0;  // the encoder reports a failed write
  }
  return 1;
}

[[noreturn]] void FailWrite(const std::string& reason) {
  throw FileError("Cannot write the picture as WebP: " + reason);
}

// Sets up the picture and the configuration; `import` fills the picture's pixels.
template <class Import>
std::vector<uint8_t> Encode(int width, int height, const WebpWriteOptions& options, Import import) {
  // Both size checks come before the import, so the import callbacks can rely on sides from 1 to
  // WEBP_MAX_DIMENSION.
  if (width <= 0 || height <= 0) FailWrite("the picture is empty");
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    FailWrite("the picture is larger than " + std::to_string(WEBP_MAX_DIMENSION) +
              " pixels on a side");
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) FailWrite("the encoder cannot be set up");
  if (options.lossless) {
    config.lossless = 1;  // the default effort (quality 75, method 4)
  } else {
    // A quality of 130 is written as 100, and -5 as 0.
    config.quality = float(std::clamp(options.quality, 0, 100));
  }
  // A second thread for the encoder's analysis and filtering: the same file, sooner.
  config.thread_level = 1;
  PictureHolder holder;
  WebPPicture& picture = holder.picture;
  picture.width = width;
  picture.height = height;
  picture.use_argb = options.lossless ? 1 : 0;
  // The import reads width, height and use_argb to lay out its buffers, so those are set first.
  if (!import(picture)) FailWrite("out of memory");
  std::vector<uint8_t> encoded;
  picture.writer = AppendToVector;
  // The writer finds the vector through this pointer and may be called several times, each call
  // appending the next piece.
  picture.custom_ptr = &encoded;
  if (!WebPEncode(&config, &picture)) {
    FailWrite("encoder error " + std::to_string(int(picture.error_code)));
  }
  return encoded;
}

}  // namespace

std::vector<uint8_t> EncodeWebp(const Bitmap& bitmap, const WebpWriteOptions& options) {
  if (bitmap.format() != PixelFormat::pf24bit) {
    // The importer below takes three bytes a pixel, so other formats are converted in a copy and
    // the caller's bitmap stays as it is.
    Bitmap colour = bitmap;
    colour.SetPixelFormat(PixelFormat::pf24bit);
    return EncodeWebp(colour, options);
  }
  return Encode(bitmap.width(), bitmap.height(), options, [&](WebPPicture& picture) {
    return WebPPictureImportBGR(&picture, bitmap.data(), int(bitmap.stride())) != 0;
  });
}

std::vector<uint8_t> EncodeWebpRgba(int width, int height, const uint8_t* rgba,
                                    const WebpWriteOptions& options) {
  // The row length is worked out only inside the callback, after the size checks: at most 16383 ×
  // 4 = 65532 bytes.
  return Encode(width, height, options, [&](WebPPicture& picture) {
    return WebPPictureImportRGBA(&picture, rgba, width * 4) != 0;
  });
}

}  // namespace tessaly
