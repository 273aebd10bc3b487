// The floor of each task of the runner: the least work a program must do for it — the JPEG
// decode, the operation's core and the encode, through the same libjpeg(-turbo) calls and the
// same decoder and encoder settings as tessaly-batch — run in one process by N threads that take
// the files from one shared counter, with nothing per file besides: each thread keeps its codec
// structures and buffers from one file to the next and reads and writes the files in blocks. The benchmarks divide our times by these.
//
//   task_floor TASK OUT_DIR [options] FILE...
//
// TASK: resize (50 %, exact 2 × 2 area average of the full decode), shrink (50 % from a decode at
// half scale), reencode (decode, encode at --quality), crop (--box X,Y,W,H), rotate (a quarter turn
// clockwise; --left: counter-clockwise), watermark (--text in --font at --pixels, bottom-right at
// a margin of 10), colour (exact --from colour replaced by --to), outline (trim the uniform white
// border), combine (each file pasted at --at X,Y onto a copy of --background).
// Options: --threads N (default: the usable cores), --quality Q (default 90; every task but
// reencode writes at 90 unless told), --fsync (flush every file as it is written).
// Every JPEG written is baseline 4:2:0 on the standard tables; the output names are the sources'.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "task_floor: %s\n", message.c_str());
  std::exit(1);
}

struct Options {
  std::string task, out;
  int threads = 0;
  int quality = 90;
  bool fsync = false;
  bool left = false;
  int boxX = 0, boxY = 0, boxW = 1000, boxH = 1000;
  std::string text = "Tessaly";
  std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  int pixels = 16;
  uint32_t from = 0xFFFFFF, to = 0x000000;  // 0xRRGGBB
  std::string background;
  int atX = 100, atY = 100;
  std::vector<std::string> files;
};

// ---- libjpeg glue: errors end the program; the files read and written in blocks ----

void ErrorExit(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  Die(message);
}

void Quiet(j_common_ptr, int) {}

// The file is read and written in blocks of 64 KB through one buffer each that the thread keeps,
// so the compressed data stays in the cache while the codec works on it.
constexpr size_t kBlock = size_t(1) << 16;

struct FileSource {
  jpeg_source_mgr pub;
  int fd = -1;
  uint8_t buffer[kBlock];
};

void SourceInit(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<FileSource*>(cinfo->src);
  const ssize_t n = ::read(s->fd, s->buffer, sizeof s->buffer);
  if (n <= 0) Die("a file ends early");
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = size_t(n);
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
  auto* s = reinterpret_cast<FileSource*>(cinfo->src);
  while (count > 0) {
    if (s->pub.bytes_in_buffer == 0) SourceFill(cinfo);
    const size_t step = std::min(size_t(count), s->pub.bytes_in_buffer);
    s->pub.next_input_byte += step;
    s->pub.bytes_in_buffer -= step;
    count -= long(step);
  }
}

void SourceTerm(j_decompress_ptr) {}

struct FileDestination {
  jpeg_destination_mgr pub;
  int fd = -1;
  uint8_t buffer[kBlock];
};

void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) Die("cannot write a file");
    data += n;
    size -= size_t(n);
  }
}

void DestinationInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}

boolean DestinationEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  WriteAll(d->fd, d->buffer, sizeof d->buffer);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  WriteAll(d->fd, d->buffer, sizeof d->buffer - d->pub.free_in_buffer);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The most rows handed to the encoder at once (the quarter turn's band).
constexpr int kBand = 64;

// One thread's codec structures and buffers, kept from file to file.
class Worker {
 public:
  explicit Worker(const Options& options) : o_(options) {
    d_.err = jpeg_std_error(&derr_);
    derr_.error_exit = ErrorExit;
    derr_.emit_message = Quiet;
    jpeg_create_decompress(&d_);
    c_.err = jpeg_std_error(&cerr_);
    cerr_.error_exit = ErrorExit;
    jpeg_create_compress(&c_);
    source_->pub.init_source = SourceInit;
    source_->pub.fill_input_buffer = SourceFill;
    source_->pub.skip_input_data = SourceSkip;
    source_->pub.resync_to_restart = jpeg_resync_to_restart;
    source_->pub.term_source = SourceTerm;
    dest_->pub.init_destination = DestinationInit;
    dest_->pub.empty_output_buffer = DestinationEmpty;
    dest_->pub.term_destination = DestinationTerm;
  }
  ~Worker() {
    if (source_->fd >= 0) ::close(source_->fd);
    jpeg_destroy_decompress(&d_);
    jpeg_destroy_compress(&c_);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Decodes `path` whole into `picture` (B, G, R rows), giving its size.
  // `slack` bytes after the last row may be read.
  void DecodeWhole(const std::string& path, std::vector<uint8_t>& picture, int& width, int& height,
                   size_t slack = 0) {
    Open(path, 1);
    width = int(d_.output_width);
    height = int(d_.output_height);
    const size_t stride = size_t(width) * 3;
    if (picture.size() < stride * size_t(height) + slack) picture.resize(stride * size_t(height) + slack);
    JSAMPROW rows[16];
    while (d_.output_scanline < d_.output_height) {
      int n = 0;
      for (; n < 16 && d_.output_scanline + unsigned(n) < d_.output_height; ++n) {
        rows[n] = picture.data() + stride * (d_.output_scanline + unsigned(n));
      }
      jpeg_read_scanlines(&d_, rows, JDIMENSION(n));
    }
    jpeg_finish_decompress(&d_);
  }

  void HandleFile(const std::string& path) {
    const std::string& task = o_.task;
    if (task == "resize") return Resize(path, 1);
    if (task == "shrink") return Resize(path, 2);
    if (task == "reencode" || task == "colour" || task == "watermark") return Rows(path);
    if (task == "crop") return Crop(path);
    if (task == "rotate") return Rotate(path);
    if (task == "outline") return Outline(path);
    if (task == "combine") return Combine(path);
    Die("no task " + task);
  }

  // The watermark's coverage mask (rendered once, shared), and the combine's background.
  static std::vector<uint8_t> mask;
  static int maskWidth, maskHeight;
  std::vector<uint8_t> background;
  int backgroundWidth = 0, backgroundHeight = 0;

 private:
  // Opens the file and starts its decode at 1/scale.
  void Open(const std::string& path, int scale) {
    if (source_->fd >= 0) ::close(source_->fd);
    source_->fd = ::open(path.c_str(), O_RDONLY);
    if (source_->fd < 0) Die("cannot open " + path);
    d_.src = &source_->pub;
    source_->pub.bytes_in_buffer = 0;
    source_->pub.next_input_byte = nullptr;
    jpeg_read_header(&d_, TRUE);
    d_.out_color_space = JCS_EXT_BGR;
    d_.scale_num = 1;
    d_.scale_denom = unsigned(scale);
    jpeg_start_decompress(&d_);
    density_ = {d_.density_unit, d_.X_density, d_.Y_density};
    name_ = BaseName(path);
  }

  void BeginEncode(int width, int height) {
    const std::string target = o_.out + "/" + name_;
    dest_->fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (dest_->fd < 0) Die("cannot create " + target);
    c_.dest = &dest_->pub;
    c_.image_width = JDIMENSION(width);
    c_.image_height = JDIMENSION(height);
    c_.input_components = 3;
    c_.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c_);
    jpeg_set_quality(&c_, o_.quality, TRUE);
    c_.optimize_coding = FALSE;
    c_.density_unit = density_.unit;
    c_.X_density = density_.x;
    c_.Y_density = density_.y;
    jpeg_start_compress(&c_, TRUE);
  }

  void EndEncode() {
    jpeg_finish_compress(&c_);
    if (o_.fsync && ::fsync(dest_->fd) != 0) Die("cannot flush " + name_);
    ::close(dest_->fd);
    dest_->fd = -1;
  }

  // Reads up to `count` rows into band_ (rows of `stride` bytes); returns how many.
  int ReadBand(size_t stride, int count) {
    if (band_.size() < stride * size_t(count)) band_.resize(stride * size_t(count));
    JSAMPROW rows[32];
    int n = 0;
    while (n < count && d_.output_scanline < d_.output_height) {
      for (int k = n; k < count; ++k) rows[k - n] = band_.data() + stride * size_t(k);
      n += int(jpeg_read_scanlines(&d_, rows, JDIMENSION(count - n)));
    }
    return n;
  }

  void WriteBand(const uint8_t* first, size_t stride, int count) {
    JSAMPROW rows[kBand];
    for (int k = 0; k < count; ++k) rows[k] = const_cast<uint8_t*>(first + stride * size_t(k));
    jpeg_write_scanlines(&c_, rows, JDIMENSION(count));
  }

  // 50 %: an exact 2 × 2 average (rounded) of the decode at 1/scale, or at scale 2 the decode as
  // it comes (already half the size).
  void Resize(const std::string& path, int scale) {
    Open(path, scale);
    const int w = int(d_.output_width), h = int(d_.output_height);
    const size_t stride = size_t(w) * 3;
    if (scale == 2) {
      BeginEncode(w, h);
      for (int n; (n = ReadBand(stride, 16)) > 0;) WriteBand(band_.data(), stride, n);
      jpeg_finish_decompress(&d_);
      return EndEncode();
    }
    const int tw = w / 2, th = h / 2;
    const size_t tstride = size_t(tw) * 3;
    if (small_.size() < tstride * 8) small_.resize(tstride * 8);
    BeginEncode(tw, th);
    int written = 0;
    for (int n; written < th && (n = ReadBand(stride, 16)) > 0;) {
      const int pairs = std::min(n / 2, th - written);
      for (int r = 0; r < pairs; ++r) {
        const uint8_t* a = band_.data() + stride * size_t(2 * r);
        const uint8_t* b = a + stride;
        uint8_t* out = small_.data() + tstride * size_t(r);
        for (size_t x = 0; x < size_t(tw) * 3; x += 3) {
          const size_t s = 2 * x;
          out[x] = uint8_t((a[s] + a[s + 3] + b[s] + b[s + 3] + 2) >> 2);
          out[x + 1] = uint8_t((a[s + 1] + a[s + 4] + b[s + 1] + b[s + 4] + 2) >> 2);
          out[x + 2] = uint8_t((a[s + 2] + a[s + 5] + b[s + 2] + b[s + 5] + 2) >> 2);
        }
      }
      WriteBand(small_.data(), tstride, pairs);
      written += pairs;
    }
    jpeg_abort_decompress(&d_);  // an odd last row is never needed
    EndEncode();
  }

  // The tasks that keep the size: rows pass from the decoder through the core into the encoder.
  void Rows(const std::string& path) {
    Open(path, 1);
    const int w = int(d_.output_width), h = int(d_.output_height);
    const size_t stride = size_t(w) * 3;
    BeginEncode(w, h);
    // The watermark's box: bottom-right, 10 pixels from both edges.
    const int mx = w - 10 - maskWidth, my = h - 10 - maskHeight;
    const uint8_t fb = uint8_t(o_.from), fg = uint8_t(o_.from >> 8), fr = uint8_t(o_.from >> 16);
    const uint8_t tb = uint8_t(o_.to), tg = uint8_t(o_.to >> 8), tr = uint8_t(o_.to >> 16);
    for (int n; (n = ReadBand(stride, 16)) > 0;) {
      const int top = int(d_.output_scanline) - n;
      if (o_.task == "colour") {
        for (int r = 0; r < n; ++r) {
          uint8_t* p = band_.data() + stride * size_t(r);
          for (int x = 0; x < w; ++x, p += 3) {
            if (p[0] == fb && p[1] == fg && p[2] == fr) {
              p[0] = tb;
              p[1] = tg;
              p[2] = tr;
            }
          }
        }
      } else if (o_.task == "watermark") {
        for (int r = 0; r < n; ++r) {
          const int my0 = top + r - my;
          if (my0 < 0 || my0 >= maskHeight) continue;
          uint8_t* p = band_.data() + stride * size_t(r) + size_t(std::max(mx, 0)) * 3;
          const uint8_t* cov = mask.data() + size_t(my0) * size_t(maskWidth);
          for (int c = 0; c < maskWidth && mx + c < w; ++c, p += 3) {
            const int a = cov[c];
            if (a == 0) continue;
            // black text: each channel keeps (255 − a) / 255 of itself
            for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * (255 - a) + 127) / 255);
          }
        }
      }
      WriteBand(band_.data(), stride, n);
    }
    jpeg_finish_decompress(&d_);
    EndEncode();
  }

  // The block columns of the box and the rows down to its bottom are decoded, nothing below it.
  // Smoothed chroma at the edge of a decoded part comes from inside the part only, so a margin
  // of one 16-pixel block beside the box (and above it) keeps its pixels those of a whole decode.
  void Crop(const std::string& path) {
    Open(path, 1);
    constexpr int kMargin = 16;
    const int W = int(d_.output_width), H = int(d_.output_height);
    const int w = std::min(o_.boxW, W - o_.boxX), h = std::min(o_.boxH, H - o_.boxY);
    const int from = std::max(0, o_.boxX - kMargin), to = std::min(W, o_.boxX + w + kMargin);
    JDIMENSION left = JDIMENSION(from), width = JDIMENSION(to - from);
    if (left > 0 || width < d_.output_width) jpeg_crop_scanline(&d_, &left, &width);
    const JDIMENSION first = JDIMENSION(std::max(0, o_.boxY - kMargin));
    while (d_.output_scanline < first) {
      if (jpeg_skip_scanlines(&d_, first - d_.output_scanline) == 0) break;
    }
    const size_t stride = size_t(width) * 3;
    const size_t offset = size_t(o_.boxX - int(left)) * 3;
    while (d_.output_scanline < JDIMENSION(o_.boxY)) {  // the margin above the box
      ReadBand(stride, std::min(16, o_.boxY - int(d_.output_scanline)));
    }
    BeginEncode(w, h);
    for (int done = 0; done < h;) {
      const int n = ReadBand(stride, std::min(16, h - done));
      if (n == 0) Die("short picture " + path);
      JSAMPROW rows[16];
      for (int k = 0; k < n; ++k) rows[k] = band_.data() + stride * size_t(k) + offset;
      jpeg_write_scanlines(&c_, rows, JDIMENSION(n));
      done += n;
    }
    jpeg_abort_decompress(&d_);
    EndEncode();
  }

  // A quarter turn: the whole decode, then kBand output rows at a time copied transposed into a
  // band (which stays in the cache) and encoded from there, so the turned picture is never held
  // whole. Pixels move as 4-byte words whose fourth byte the next pixel of the row overwrites
  // (3 bytes for the last pixel of a row).
  void Rotate(const std::string& path) {
    int w = 0, h = 0;
    DecodeWhole(path, picture_, w, h, /*slack=*/1);
    const size_t stride = size_t(w) * 3, tstride = size_t(h) * 3;
    if (turned_.size() < tstride * size_t(kBand)) turned_.resize(tstride * size_t(kBand));
    BeginEncode(h, w);
    for (int y0 = 0; y0 < w; y0 += kBand) {
      const int n = std::min(kBand, w - y0);
      auto column = [&](int x, size_t bytes) {
        // clockwise: output (x, y) is source column y of row h − 1 − x; counter-clockwise, source
        // column w − 1 − y of row x
        const uint8_t* row = picture_.data() + stride * size_t(o_.left ? x : h - 1 - x);
        uint8_t* t = turned_.data() + size_t(x) * 3;
        if (o_.left) {
          const uint8_t* p = row + size_t(w - 1 - y0) * 3;
          for (int k = 0; k < n; ++k, t += tstride, p -= 3) std::memcpy(t, p, bytes);
        } else {
          const uint8_t* p = row + size_t(y0) * 3;
          for (int k = 0; k < n; ++k, t += tstride, p += 3) std::memcpy(t, p, bytes);
        }
      };
      for (int x = 0; x < h - 1; ++x) column(x, 4);
      column(h - 1, 3);
      WriteBand(turned_.data(), tstride, n);
    }
    EndEncode();
  }

  // The box of everything that is not background (grey value within 3 % of white's): four scans
  // from the edges, each stopping at its first content pixel; then the box is encoded.
  void Outline(const std::string& path) {
    int w = 0, h = 0;
    DecodeWhole(path, picture_, w, h);
    const size_t stride = size_t(w) * 3;
    auto content = [&](int x, int y) {
      const uint8_t* p = picture_.data() + stride * size_t(y) + size_t(x) * 3;
      const int grey = (114 * p[0] + 587 * p[1] + 299 * p[2]) / 1000;
      return grey < 246;
    };
    int top = 0, bottom = h - 1, left = 0, right = w - 1;
    auto rowHas = [&](int y) {
      for (int x = 0; x < w; ++x)
        if (content(x, y)) return true;
      return false;
    };
    while (bottom >= 0 && !rowHas(bottom)) --bottom;
    if (bottom < 0) {  // no content: the picture stays whole
      top = 0, bottom = h - 1;
    } else {
      while (!rowHas(top)) ++top;
      auto columnHas = [&](int x) {
        for (int y = top; y <= bottom; ++y)
          if (content(x, y)) return true;
        return false;
      };
      while (!columnHas(left)) ++left;
      while (!columnHas(right)) --right;
    }
    const int bw = right - left + 1, bh = bottom - top + 1;
    BeginEncode(bw, bh);
    for (int y = 0; y < bh; y += 16) {
      JSAMPROW rows[16];
      const int n = std::min(16, bh - y);
      for (int k = 0; k < n; ++k) rows[k] = picture_.data() + stride * size_t(top + y + k) + size_t(left) * 3;
      jpeg_write_scanlines(&c_, rows, JDIMENSION(n));
    }
    EndEncode();
  }

  // Each row of the result: the background's row with the file's row laid over it from --at.
  void Combine(const std::string& path) {
    Open(path, 1);
    const int w = int(d_.output_width);
    const int W = backgroundWidth, H = backgroundHeight;
    const size_t stride = size_t(w) * 3, bstride = size_t(W) * 3;
    if (small_.size() < bstride * 16) small_.resize(bstride * 16);
    const int x0 = std::max(0, o_.atX), x1 = std::min(W, o_.atX + w);
    BeginEncode(W, H);
    int y = 0;
    // rows above the pasted picture: the background's own
    const int above = std::min(H, std::max(0, o_.atY));
    while (y < above) {
      const int n = std::min(16, above - y);
      WriteBand(background.data() + bstride * size_t(y), bstride, n);
      y += n;
    }
    // a picture that starts above the top loses its first rows
    while (o_.atY < 0 && d_.output_scanline < JDIMENSION(-o_.atY)) {
      if (jpeg_skip_scanlines(&d_, JDIMENSION(-o_.atY) - d_.output_scanline) == 0) break;
    }
    for (int n; y < H && (n = ReadBand(stride, std::min(16, H - y))) > 0;) {
      for (int k = 0; k < n; ++k) {
        uint8_t* out = small_.data() + bstride * size_t(k);
        std::memcpy(out, background.data() + bstride * size_t(y + k), bstride);
        if (x1 > x0) {
          std::memcpy(out + size_t(x0) * 3, band_.data() + stride * size_t(k) + size_t(x0 - o_.atX) * 3,
                      size_t(x1 - x0) * 3);
        }
      }
      WriteBand(small_.data(), bstride, n);
      y += n;
    }
    jpeg_abort_decompress(&d_);
    while (y < H) {  // rows below it
      const int n = std::min(16, H - y);
      WriteBand(background.data() + bstride * size_t(y), bstride, n);
      y += n;
    }
    EndEncode();
  }

  const Options& o_;
  jpeg_decompress_struct d_{};
  jpeg_compress_struct c_{};
  jpeg_error_mgr derr_{}, cerr_{};
  std::unique_ptr<FileSource> source_ = std::make_unique<FileSource>();
  std::unique_ptr<FileDestination> dest_ = std::make_unique<FileDestination>();
  struct {
    UINT8 unit = 0;
    UINT16 x = 1, y = 1;
  } density_;
  std::string name_;
  std::vector<uint8_t> band_, small_, picture_, turned_;
};

std::vector<uint8_t> Worker::mask;
int Worker::maskWidth = 0;
int Worker::maskHeight = 0;

// The text's coverage, rendered once with FreeType on one baseline.
void RenderMask(const Options& o) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, o.font.c_str(), 0, &face)) Die("no font " + o.font);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(o.pixels));
  const int ascent = int(face->size->metrics.ascender >> 6), descent = int(-face->size->metrics.descender >> 6);
  int width = 0;
  for (char ch : o.text) {
    if (FT_Load_Char(face, FT_ULong(ch), FT_LOAD_DEFAULT)) continue;
    width += int(face->glyph->advance.x >> 6);
  }
  Worker::maskWidth = width;
  Worker::maskHeight = ascent + descent;
  Worker::mask.assign(size_t(width) * size_t(ascent + descent), 0);
  int pen = 0;
  for (char ch : o.text) {
    if (FT_Load_Char(face, FT_ULong(ch), FT_LOAD_RENDER)) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned r = 0; r < b.rows; ++r) {
      const int y = ascent - face->glyph->bitmap_top + int(r);
      for (unsigned c = 0; c < b.width; ++c) {
        const int x = pen + face->glyph->bitmap_left + int(c);
        if (x < 0 || x >= width || y < 0 || y >= Worker::maskHeight) continue;
        Worker::mask[size_t(y) * size_t(width) + size_t(x)] = b.buffer[r * unsigned(b.pitch) + c];
      }
    }
    pen += int(face->glyph->advance.x >> 6);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

Options ReadOptions(int argc, char** argv) {
  Options o;
  if (argc < 3) {
    Die("usage: task_floor TASK OUT_DIR [--threads N] [--quality Q] [--fsync] [--left] "
        "[--box X,Y,W,H] [--text T] [--font FILE] [--pixels N] [--from RRGGBB] [--to RRGGBB] "
        "[--background FILE] [--at X,Y] FILE...");
  }
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die(a + " needs a value");
      return argv[++i];
    };
    if (a == "--threads") o.threads = std::atoi(value().c_str());
    else if (a == "--quality") o.quality = std::atoi(value().c_str());
    else if (a == "--fsync") o.fsync = true;
    else if (a == "--left") o.left = true;
    else if (a == "--box") {
      if (std::sscanf(value().c_str(), "%d,%d,%d,%d", &o.boxX, &o.boxY, &o.boxW, &o.boxH) != 4) Die("--box X,Y,W,H");
    } else if (a == "--text") o.text = value();
    else if (a == "--font") o.font = value();
    else if (a == "--pixels") o.pixels = std::atoi(value().c_str());
    else if (a == "--from") o.from = uint32_t(std::strtoul(value().c_str(), nullptr, 16));
    else if (a == "--to") o.to = uint32_t(std::strtoul(value().c_str(), nullptr, 16));
    else if (a == "--background") o.background = value();
    else if (a == "--at") {
      if (std::sscanf(value().c_str(), "%d,%d", &o.atX, &o.atY) != 2) Die("--at X,Y");
    } else positional.push_back(a);
  }
  if (positional.size() < 2) Die("no task or output folder");
  o.task = positional[0];
  o.out = positional[1];
  o.files.assign(positional.begin() + 2, positional.end());
  if (o.threads <= 0) {
    cpu_set_t set;
    o.threads = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
  }
  if (o.task == "combine" && o.background.empty()) Die("combine needs --background");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ReadOptions(argc, argv);
  if (o.task == "watermark") RenderMask(o);
  std::atomic<size_t> next{0};
  auto work = [&] {
    Worker worker(o);
    // The background is decoded once per thread, as each of our workers loads it once.
    if (o.task == "combine") {
      worker.DecodeWhole(o.background, worker.background, worker.backgroundWidth, worker.backgroundHeight);
    }
    for (size_t i; (i = next.fetch_add(1)) < o.files.size();) worker.HandleFile(o.files[i]);
  };
  std::vector<std::thread> threads;
  const int count = std::min<int>(o.threads, int(o.files.size()));
  for (int t = 0; t < std::max(count, 1); ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  return 0;
}
