// The frames of an animated WebP, read and written one at a time through libwebp's animation
// decoder and encoder.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/webp_codec.h"

namespace tessaly {

namespace {

constexpr int kNoDelayMs = 100;

[[noreturn]] void FailRead(const std::string& reason) {
  throw ImageReadError("Cannot read the WebP picture: " + reason);
}

[[noreturn]] void FailWrite(const std::string& reason) {
  throw FileError("Cannot write the picture as WebP: " + reason);
}

// True when every frame of the animation holds its colours as a lossless stream.
bool EveryFrameLossless(const WebPData& whole) {
  // Reads the stream headers only and decodes no pixels. Data that cannot be parsed, or that has
  // no frame, counts as not lossless.
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&whole), WebPDemuxDelete);
  if (!demux) return false;
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return false;
  bool lossless = true;
  do {
    WebPBitstreamFeatures features;
    // The order of the tests matters: `features` is filled only when WebPGetFeatures succeeds.
    // Format 2 is libwebp's value for lossless, 1 being lossy.
    lossless = lossless && WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK &&
               features.format == 2;
  } while (lossless && WebPDemuxNextFrame(&frame));
  // One release after the loop is enough, as moving to the next frame reuses the same iterator.
  WebPDemuxReleaseIterator(&frame);
  return lossless;
}

// Gives out the frames in order, once, through repeated calls of Next. The constructor does all
// checks that need no pixels, so a damaged header throws there and a damaged frame only when Next
// reaches it. The data is pointed to, not copied, and must outlive the reader.
class WebpFrameReader : public FrameReader {
 public:
  WebpFrameReader(const uint8_t* data, size_t size) : whole_{data, size} {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) FailRead("the decoder cannot be set up");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // The header is read on its own first because creating the decoder allocates whole canvases;
    // the size has to be checked before that.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) FailRead("the data is damaged");
    // The decoder holds the canvas and the one before; a frame given out is a third.
    CheckDecodedSize(uint64_t(features.width), uint64_t(features.height), 12, "WebP");
    decoder_.reset(WebPAnimDecoderNew(&whole_, &options));
    if (!decoder_ || !WebPAnimDecoderGetInfo(decoder_.get(), &info_)) FailRead("the animation is damaged");
    lossless_ = EveryFrameLossless(whole_);
  }

  size_t frameCount() const override { return info_.frame_count; }
  // The loop count is handed on as stored; in WebP, zero means repeating without end.
  FrameTiming timing() const override { return FrameTiming{int(info_.loop_count)}; }
  bool lossless() const override { return lossless_; }

  bool Next(Frame& frame) override {
    // The end of the animation is a plain false; a frame that should be there but cannot be
    // decoded throws instead.
    if (!WebPAnimDecoderHasMoreFrames(decoder_.get())) return false;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas, &timestamp) || !canvas) {
      FailRead("a frame of the animation is damaged");
    }
    frame.width = int(info_.canvas_width), frame.height = int(info_.canvas_height);
    // The decoder reuses its canvas for the next frame, so each frame gets its own copy.
    frame.rgba.assign(canvas, canvas + size_t(frame.width) * size_t(frame.height) * 4);
    // The decoder gives the time each frame ends at.
    frame.delayMs = timestamp - shownUntil_;
    shownUntil_ = timestamp;
    return true;
  }

 private:
  WebPData whole_;
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder_{nullptr, WebPAnimDecoderDelete};
  WebPAnimInfo info_{};
  bool lossless_ = false;
  int shownUntil_ = 0;
};

// Collects frames through Add and returns the file from Finish, which needs at least one frame
// before it. The encoder is created by the first Add, since only then is the canvas size known,
// and later frames must match that size.
class WebpFrameWriter : public FrameWriter {
 public:
  WebpFrameWriter(const FrameTiming& timing, const WebpWriteOptions& options)
      : timing_(timing), options_(options) {}

  void Add(const Frame& frame) override {
    const int w = frame.width, h = frame.height;
    // Checks the buffer's length too, because the import reads w × 4 bytes for each of h rows
    // whatever the vector holds. A longer buffer is accepted and its tail ignored.
    if (w <= 0 || h <= 0 || frame.rgba.size() < size_t(w) * size_t(h) * 4) FailWrite("the picture is empty");
    if (!encoder_) Open(w, h);
    // Cannot fail for the first frame, whose size Open has just stored.
    if (w != width_ || h != height_) FailWrite("the frames are not all of one size");
    WebPConfig config;
    if (!WebPConfigInit(&config)) FailWrite("the encoder cannot be set up");
    if (options_.lossless) {
      config.lossless = 1;  // the default effort, as for one picture
    } else {
      config.quality = float(std::clamp(options_.quality, 0, 100));
    }
    // WebPPictureFree releases only the pixel buffers, so the structure itself needs its own
    // delete.
    std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> picture(new WebPPicture, [](WebPPicture* p) {
      WebPPictureFree(p);
      delete p;
    });
    if (!WebPPictureInit(picture.get())) FailWrite("the encoder cannot be set up");
    // ARGB even for lossy frames: the animation encoder compares frames in that form to find what
    // changed.
    picture->width = w, picture->height = h, picture->use_argb = 1;
    if (!WebPPictureImportRGBA(picture.get(), frame.rgba.data(), w * 4)) FailWrite("out of memory");
    // The timestamp is the moment the frame begins to show, so it is advanced only after the frame
    // is added.
    if (!WebPAnimEncoderAdd(encoder_.get(), picture.get(), timestamp_, &config)) {
      FailWrite(WebPAnimEncoderGetError(encoder_.get()));
    }
    // A frame of no delay (a TIFF's page, some GIFs' frames) shows for 100 ms, as browsers show
    // such a GIF frame; libwebp's encoder would merge it into the next.
    timestamp_ += frame.delayMs > 0 ? frame.delayMs : kNoDelayMs;
  }

  std::vector<uint8_t> Finish() override {
    if (!encoder_) FailWrite("the animation has no frame");
    // A null frame marks the end. Its timestamp tells how long the last frame shows, which no
    // later frame would otherwise settle.
    if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, timestamp_, nullptr)) {
      FailWrite(WebPAnimEncoderGetError(encoder_.get()));
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (!WebPAnimEncoderAssemble(encoder_.get(), &assembled)) FailWrite(WebPAnimEncoderGetError(encoder_.get()));
    std::vector<uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
  }

 private:
  void Open(int w, int h) {
    if (w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION) {
      FailWrite("the picture is larger than " + std::to_string(WEBP_MAX_DIMENSION) + " pixels on a side");
    }
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) FailWrite("the encoder cannot be set up");
    // The file stores the loop count in 16 bits, hence the upper bound; a negative count becomes
    // 0.
    options.anim_params.loop_count = std::clamp(timing_.plays, 0, 65535);
    options.allow_mixed = 0;  // every frame as the options say: lossless stays lossless
    encoder_.reset(WebPAnimEncoderNew(w, h, &options));
    if (!encoder_) FailWrite("the encoder cannot be set up");
    width_ = w, height_ = h;
  }

  FrameTiming timing_;
  WebpWriteOptions options_;
  std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder_{nullptr, WebPAnimEncoderDelete};
  int width_ = 0, height_ = 0;
  // Start of the next frame in milliseconds. Delays of 50, 0 and 70 start frames at 0, 50 and 150,
  // and Finish closes at 220.
  int timestamp_ = 0;
};

}  // namespace

std::unique_ptr<FrameReader> ReadWebpFrames(const uint8_t* data, size_t size) {
  // The reader keeps the pointer, so the caller holds the data until the reader is gone.
  return std::make_unique<WebpFrameReader>(data, size);
}

std::unique_ptr<FrameWriter> WriteWebpFrames(const FrameTiming& timing, const WebpWriteOptions& options) {
  // Nothing is set up in libwebp yet, so a size or encoder failure shows up in the first Add.
  return std::make_unique<WebpFrameWriter>(timing, options);
}

}  // namespace tessaly
