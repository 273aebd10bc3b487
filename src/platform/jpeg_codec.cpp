#include "platform/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h expects the standard C headers above it.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/colour_profile.h"
#include "platform/errors.h"
#include "platform/jpeg_steps.h"
#include "platform/file_write.h"

namespace tessaly {

namespace {

// A JPEG file read in blocks as the decoder asks for them, never beyond the size the file had
// when it was opened. The end of the file is reported as libjpeg's own file source does (a
// warning, then a fake end marker), which the decode treats as damage.
constexpr size_t kFileSourceBlock = size_t(1) << 16;

struct FileSource {
  jpeg_source_mgr pub;
  int fd;
  uint64_t left;  // bytes of the file not yet read
  uint8_t buffer[kFileSourceBlock];
};

void FileSourceInit(j_decompress_ptr) {}

boolean FileSourceFill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<FileSource*>(cinfo->src);
  ssize_t n = 0;
  if (s->left > 0) {
    do {
      n = ::read(s->fd, s->buffer, size_t(std::min<uint64_t>(s->left, sizeof s->buffer)));
    } while (n < 0 && errno == EINTR);
  }
  if (n <= 0) {
    if (n < 0) ERREXIT(cinfo, JERR_FILE_READ);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    static const uint8_t kEnd[2] = {0xFF, JPEG_EOI};
    s->pub.next_input_byte = kEnd;
    s->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  s->left -= uint64_t(n);
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = size_t(n);
  return TRUE;
}

void FileSourceSkip(j_decompress_ptr cinfo, long count) {
  auto* s = reinterpret_cast<FileSource*>(cinfo->src);
  while (count > 0) {
    if (s->pub.bytes_in_buffer == 0) FileSourceFill(cinfo);
    const size_t step = std::min(size_t(count), s->pub.bytes_in_buffer);
    s->pub.next_input_byte += step;
    s->pub.bytes_in_buffer -= step;
    count -= long(step);
  }
}

void FileSourceTerm(j_decompress_ptr) {}

// The blocks of the file sources and destinations, kept per thread once used: a worker reading
// and writing one file after the other takes the same blocks again rather than mapping fresh
// pages for every file. A thread keeps at most two spare blocks of each kind (a reader and a
// header read beside it); they go with the thread.
template <typename Block>
class ThreadBlocks {
 public:
  struct Return {
    void operator()(Block* block) const { ThreadBlocks::Give(block); }
  };
  using Ptr = std::unique_ptr<Block, Return>;

  static Ptr Take() {
    std::vector<std::unique_ptr<Block>>& spare = Spare();
    if (spare.empty()) return Ptr(new Block());
    Block* block = spare.back().release();
    spare.pop_back();
    return Ptr(block);
  }

 private:
  static constexpr size_t kKept = 2;
  static std::vector<std::unique_ptr<Block>>& Spare() {
    thread_local std::vector<std::unique_ptr<Block>> spare;
    return spare;
  }
  static void Give(Block* block) {
    std::unique_ptr<Block> owned(block);
    std::vector<std::unique_ptr<Block>>& spare = Spare();
    if (spare.size() < kKept) spare.push_back(std::move(owned));
  }
};

// The open JPEG file of ReadJpegFile and ReadJpegFilePart, closed with it.
struct JpegFile {
  ThreadBlocks<FileSource>::Ptr source = ThreadBlocks<FileSource>::Take();
  explicit JpegFile(const std::string& path) {
    const OpenedFile file = OpenRegularFile(path);
    source->fd = file.fd;
    source->left = file.size;
    source->pub.init_source = FileSourceInit;
    source->pub.fill_input_buffer = FileSourceFill;
    source->pub.skip_input_data = FileSourceSkip;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = FileSourceTerm;
  }
  ~JpegFile() { ::close(source->fd); }
  JpegFile(const JpegFile&) = delete;
  JpegFile& operator=(const JpegFile&) = delete;
};

// ---- decoding ----

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err{};
  Decompressor() { cinfo.err = &err.pub; InitErrorManager(err); }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  [[noreturn]] void Fail() const {
    throw ImageReadError(std::string("Cannot read the JPEG picture: ") + err.message);
  }
};

// The compressed data: bytes in memory, or an open file read as the decoder goes.
struct HeaderStep {
  jpeg_decompress_struct* cinfo;
  const uint8_t* data;
  size_t size;
  FileSource* file;
};

// Sets the decoded size to 1/scale of the picture's (libjpeg's scaled inverse DCT).
struct ScaleStep {
  jpeg_decompress_struct* cinfo;
  int scale;
};

void SetDecodeScale(void* arg) {
  auto* s = static_cast<ScaleStep*>(arg);
  s->cinfo->scale_num = 1;
  s->cinfo->scale_denom = unsigned(s->scale);
  jpeg_calc_output_dimensions(s->cinfo);
}

void ReadHeader(void* arg) {
  auto* s = static_cast<HeaderStep*>(arg);
  jpeg_create_decompress(s->cinfo);
  if (s->file) {
    s->cinfo->src = &s->file->pub;
    s->file->pub.bytes_in_buffer = 0;
    s->file->pub.next_input_byte = nullptr;
  } else {
    jpeg_mem_src(s->cinfo, s->data, static_cast<unsigned long>(s->size));
  }
  // The colour profile's segments, for CMYK pictures whose inks it describes.
  jpeg_save_markers(s->cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(s->cinfo, TRUE);
  switch (s->cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      s->cinfo->out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      s->cinfo->out_color_space = JCS_CMYK;  // libjpeg turns YCCK into CMYK; we make colour of it
      break;
    default:
      s->cinfo->out_color_space = JCS_EXT_BGR;
  }
  jpeg_calc_output_dimensions(s->cinfo);
}

// The converter of a CMYK picture's own profile (its saved APP2 segments), or null when it has
// none that is complete and describes CMYK.
std::unique_ptr<CmykToSrgb> CmykProfileOf(const jpeg_decompress_struct& cinfo) {
  std::vector<IccChunk> chunks;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < 14 ||
        std::memcmp(m->data, "ICC_PROFILE\0", 12) != 0) {
      continue;
    }
    chunks.push_back(IccChunk{m->data[12], m->data[13], m->data + 14, m->data_length - 14});
  }
  const AssembledProfile assembled = AssembleJpegProfile(chunks);
  return assembled.icc.empty() ? nullptr : CmykToSrgb::For(assembled.icc, true);
}

struct ScanStep {
  jpeg_decompress_struct* cinfo;
  Bitmap* bitmap;
  uint8_t* cmykRow;  // one row of C, M, Y, K samples when decoding CMYK, else null
  const CmykToSrgb* profile;  // the CMYK picture's own profile, or null
  JDIMENSION top;     // the picture row that becomes the bitmap's first row
  JDIMENSION bottom;  // the picture row the scan stops before
};

// Starts the scan of the columns [left, left + width) from row `top` on. libjpeg widens the
// columns to whole blocks and reports them back in `left` and `width`; the full width decodes
// every column.
struct StartStep {
  jpeg_decompress_struct* cinfo;
  JDIMENSION left;
  JDIMENSION width;
  JDIMENSION top;
};

void StartScan(void* arg) {
  auto* s = static_cast<StartStep*>(arg);
  jpeg_decompress_struct* cinfo = s->cinfo;
  jpeg_start_decompress(cinfo);
  if (s->left > 0 || s->width < cinfo->output_width) {
    jpeg_crop_scanline(cinfo, &s->left, &s->width);
  }
  while (cinfo->output_scanline < s->top) {
    if (jpeg_skip_scanlines(cinfo, s->top - cinfo->output_scanline) == 0) break;
  }
}

// Through the picture's own profile when it has one; otherwise the simple ink model: each channel
// is (1 − ink) × (1 − black). CMYK JPEG files store the inks inverted (the convention Adobe's
// writers set, which every reader assumes, with or without the Adobe marker), so the stored
// samples already are 1 − ink.
void CmykRowToBgr(const uint8_t* cmyk, int width, uint8_t* bgr, const CmykToSrgb* profile) {
  if (profile) {
    profile->Row(cmyk, width, bgr);
    return;
  }
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    bgr[0] = uint8_t((y * k + 127) / 255);
    bgr[1] = uint8_t((m * k + 127) / 255);
    bgr[2] = uint8_t((c * k + 127) / 255);
  }
}

void DecodeScanlines(void* arg) {
  auto* s = static_cast<ScanStep*>(arg);
  jpeg_decompress_struct* cinfo = s->cinfo;
  Bitmap& bitmap = *s->bitmap;
  while (cinfo->output_scanline < s->bottom) {
    const int y = int(cinfo->output_scanline - s->top);
    // The memory source never suspends, so every call delivers at least one row.
    if (s->cmykRow) {
      JSAMPROW row = s->cmykRow;
      jpeg_read_scanlines(cinfo, &row, 1);
      CmykRowToBgr(s->cmykRow, bitmap.width(), bitmap.ScanLine(y), s->profile);
      continue;
    }
    // Hand libjpeg several of the picture's own rows at once; it writes into them directly.
    JSAMPROW rows[16];
    const int count = std::min(16, bitmap.height() - y);
    for (int i = 0; i < count; ++i) rows[i] = bitmap.ScanLine(y + i);
    jpeg_read_scanlines(cinfo, rows, JDIMENSION(count));
  }
  // A scan that stops early is abandoned by jpeg_destroy_decompress; the rest is never read.
  if (cinfo->output_scanline == cinfo->output_height) jpeg_finish_decompress(cinfo);
}

// ---- encoding ----

// Destination that grows a byte vector. Growth failure is reported as a libjpeg error, so no
// exception crosses libjpeg's frames.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* out;
};

void DestinationInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->pub.next_output_byte = d->out->data();
  d->pub.free_in_buffer = d->out->size();
}

boolean DestinationEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const size_t used = d->out->size();
  bool grown = true;
  try {
    d->out->resize(used * 2);
  } catch (...) {
    grown = false;
  }
  if (!grown) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  d->pub.next_output_byte = d->out->data() + used;
  d->pub.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

// Destination that hands the encoder's output to a safe file write in blocks, so no worker holds
// a whole encoded file. A failed write is reported as a libjpeg error (no exception crosses
// libjpeg's frames); the writer keeps the reason.
constexpr size_t kFileDestinationBlock = size_t(1) << 16;

struct FileDestination {
  jpeg_destination_mgr pub;
  AtomicFileWriter* writer;
  uint8_t buffer[kFileDestinationBlock];
};

void FileDestinationInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}

boolean FileDestinationEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  if (!d->writer->Append(d->buffer, sizeof d->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

void FileDestinationTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
  const size_t used = sizeof d->buffer - d->pub.free_in_buffer;
  if (!d->writer->Append(d->buffer, used)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct Compressor {
  jpeg_compress_struct cinfo{};
  JpegErrorManager err{};
  Compressor() { cinfo.err = &err.pub; InitErrorManager(err); }
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

// One row of any pixel format as B, G, R bytes (palette indices beyond the palette are black).
void RowToBgr(const Bitmap& bitmap, int y, uint8_t* bgr) {
  const uint8_t* row = bitmap.ScanLine(y);
  const int width = bitmap.width();
  if (bitmap.format() == PixelFormat::pf15bit) {
    for (int x = 0; x < width; ++x, bgr += 3) {
      const unsigned w = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
      auto expand = [](unsigned v) { return uint8_t((v << 3) | (v >> 2)); };
      bgr[0] = expand(w & 31);
      bgr[1] = expand((w >> 5) & 31);
      bgr[2] = expand((w >> 10) & 31);
    }
    return;
  }
  const int bits = int(bitmap.format());
  const int mask = (1 << bits) - 1;
  const size_t paletteSize = bitmap.palette.size();
  for (int x = 0; x < width; ++x, bgr += 3) {
    const size_t bit = size_t(x) * bits;
    const size_t index = size_t((row[bit / 8] >> (8 - bits - int(bit % 8))) & mask);
    const Color c = index < paletteSize ? bitmap.palette[index] : clBlack;
    bgr[0] = BlueOf(c);
    bgr[1] = GreenOf(c);
    bgr[2] = RedOf(c);
  }
}

struct CompressStep {
  jpeg_compress_struct* cinfo;
  jpeg_destination_mgr* destination;
  const Bitmap* bitmap;
  uint8_t* rowBuffer;  // one B, G, R row for formats libjpeg cannot take directly, else null
  int quality;
  const JpegHeaderData* header;
};

// Lays the frame out as `layout` says, after jpeg_set_defaults (which gives colour 4:2:0). The
// quality's tables stay: a grey frame uses the luma table.
void SetLayout(jpeg_compress_struct* cinfo, const JpegLayout& layout) {
  if (layout.grey) {
    jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);  // libjpeg takes the luma of the colour rows
    return;
  }
  cinfo->comp_info[0].h_samp_factor = layout.lumaAcross;
  cinfo->comp_info[0].v_samp_factor = layout.lumaDown;
}

// Creates the encoder on `destination` and starts a picture of width × height rows of B, G, R
// (or B, G, R, X) samples, with `header`'s density and segments (after the JFIF segment libjpeg
// writes at the start; the tables and the frame follow with the first rows).
void StartCompressing(jpeg_compress_struct* cinfo, jpeg_destination_mgr* destination, int width,
                      int height, bool bgrx, int quality, const JpegHeaderData* header) {
  jpeg_create_compress(cinfo);
  cinfo->dest = destination;
  cinfo->image_width = JDIMENSION(width);
  cinfo->image_height = JDIMENSION(height);
  cinfo->input_components = bgrx ? 4 : 3;
  cinfo->in_color_space = bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR;
  // Defaults: YCbCr with 2 × 2 chroma subsampling, baseline, standard Huffman tables.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  cinfo->optimize_coding = FALSE;
  if (header) SetLayout(cinfo, header->layout);
  if (header && header->density) {
    cinfo->density_unit = UINT8(header->density->units);
    cinfo->X_density = UINT16(header->density->x);
    cinfo->Y_density = UINT16(header->density->y);
  }
  jpeg_start_compress(cinfo, TRUE);
  if (!header) return;
  for (const JpegSegment& segment : header->segments) {
    jpeg_write_marker(cinfo, segment.marker, segment.data.data(), unsigned(segment.data.size()));
  }
}

void Compress(void* arg) {
  auto* s = static_cast<CompressStep*>(arg);
  jpeg_compress_struct* cinfo = s->cinfo;
  const Bitmap& bitmap = *s->bitmap;
  StartCompressing(cinfo, s->destination, bitmap.width(), bitmap.height(),
                   bitmap.format() == PixelFormat::pf32bit, s->quality, s->header);
  while (cinfo->next_scanline < cinfo->image_height) {
    const int y = int(cinfo->next_scanline);
    if (s->rowBuffer) {
      RowToBgr(bitmap, y, s->rowBuffer);
      JSAMPROW row = s->rowBuffer;
      jpeg_write_scanlines(cinfo, &row, 1);
      continue;
    }
    JSAMPROW rows[16];
    const int count = std::min(16, bitmap.height() - y);
    for (int i = 0; i < count; ++i) rows[i] = const_cast<uint8_t*>(bitmap.ScanLine(y + i));
    jpeg_write_scanlines(cinfo, rows, JDIMENSION(count));
  }
  jpeg_finish_compress(cinfo);
}

// What a scan should deliver: the whole picture, or the part a caller's rectangle needs.
using WantedPart = std::function<Rect(int width, int height)>;

// Columns and rows decoded beyond a wanted rectangle: smoothed chroma at the edge of a decoded
// part is taken from inside the part only, so a margin of one block keeps every wanted pixel
// exactly as a whole decode gives it.
constexpr int kPartMargin = 16;

Rect PartToDecode(const Rect& r, int width, int height) {
  const int left = std::clamp(r.left, 0, width), right = std::clamp(r.right, 0, width);
  const int top = std::clamp(r.top, 0, height), bottom = std::clamp(r.bottom, 0, height);
  if (left >= right || top >= bottom) return {};
  return {std::max(0, left - kPartMargin), std::max(0, top - kPartMargin),
          std::min(width, right + kPartMargin), std::min(height, bottom + kPartMargin)};
}

Rect PartToDecode(const WantedPart* wanted, int width, int height) {
  if (!wanted) return {0, 0, width, height};
  return PartToDecode((*wanted)(width, height), width, height);
}

// Decodes the picture, or with `wanted` the part of it that rectangle needs; `origin` receives
// the picture position of the bitmap's top-left pixel.
void DecodeJpegSource(const uint8_t* data, size_t size, FileSource* file, Bitmap& bitmap,
                      const WantedPart* wanted = nullptr, JpegPart* origin = nullptr) {
  Decompressor d;
  HeaderStep header{&d.cinfo, data, size, file};
  if (!RunJpegStep(d.err, ReadHeader, &header)) d.Fail();

  const bool grey = d.cinfo.out_color_space == JCS_GRAYSCALE;
  const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
  const PixelFormat format = grey ? PixelFormat::pf8bit : PixelFormat::pf24bit;
  const uint64_t width = d.cinfo.output_width, height = d.cinfo.output_height;
  if (uint64_t(RowStride(int(width), format)) * height > MaxDecodedPictureBytes()) {
    throw ImageReadError(TooLargeMessage(width, height));
  }
  const Rect part = PartToDecode(wanted, int(width), int(height));
  if (origin) {
    origin->pictureWidth = int(width);
    origin->pictureHeight = int(height);
  }

  // The caller's storage is reused (a run decodes one photo after the other into one bitmap).
  // Data that is no JPEG left the bitmap as it was above; data failing half-way leaves it empty.
  Bitmap picture = std::move(bitmap);
  bitmap = Bitmap();
  picture.ResetForDecoding(format);
  if (grey) {
    picture.palette.resize(256);
    for (int i = 0; i < 256; ++i) picture.palette[i] = RGB(uint8_t(i), uint8_t(i), uint8_t(i));
  }
  if (part.width() <= 0) {  // nothing wanted: no pixel is decoded
    picture.SetSizeForDecoding(0, 0);
    bitmap = std::move(picture);
    return;
  }

  StartStep start{&d.cinfo, JDIMENSION(part.left), JDIMENSION(part.width()), JDIMENSION(part.top)};
  if (!RunJpegStep(d.err, StartScan, &start)) d.Fail();
  if (d.cinfo.output_scanline != JDIMENSION(part.top)) {
    throw ImageReadError("Cannot read the JPEG picture: its rows end early");
  }
  const int decodedWidth = int(d.cinfo.output_width);  // the columns after libjpeg's widening
  picture.SetSizeForDecoding(decodedWidth, part.height());  // the scan writes every row
  std::vector<uint8_t> cmykRow(cmyk ? size_t(decodedWidth) * 4 : 0);
  const std::unique_ptr<CmykToSrgb> profile = cmyk ? CmykProfileOf(d.cinfo) : nullptr;

  ScanStep scan{&d.cinfo, &picture, cmyk ? cmykRow.data() : nullptr, profile.get(),
                JDIMENSION(part.top), JDIMENSION(part.bottom)};
  if (!RunJpegStep(d.err, DecodeScanlines, &scan)) d.Fail();
  if (origin) {
    origin->left = int(start.left);
    origin->top = part.top;
  }
  bitmap = std::move(picture);
}

// Encodes `bitmap` into `destination`; throws FileError with libjpeg's reason when it fails.
void CompressInto(const Bitmap& bitmap, int quality, const JpegHeaderData* header,
                  jpeg_destination_mgr* destination) {
  Compressor c;
  const bool direct =
      bitmap.format() == PixelFormat::pf24bit || bitmap.format() == PixelFormat::pf32bit;
  std::vector<uint8_t> rowBuffer(direct ? 0 : size_t(bitmap.width()) * 3);
  CompressStep step{&c.cinfo, destination, &bitmap, direct ? nullptr : rowBuffer.data(),
                    std::clamp(quality, 1, 100), header};
  if (!RunJpegStep(c.err, Compress, &step)) {
    throw FileError(std::string("Cannot write the picture as JPEG: ") + c.err.message);
  }
}

// Reads `count` rows of the scan into `rows` as B, G, R bytes; CMYK rows go through `cmykRow`.
struct RowsStep {
  jpeg_decompress_struct* cinfo;
  uint8_t* const* rows;
  int count;
  uint8_t* cmykRow;
  const CmykToSrgb* profile;
};

void ReadRowsStep(void* arg) {
  auto* s = static_cast<RowsStep*>(arg);
  jpeg_decompress_struct* cinfo = s->cinfo;
  const int width = int(cinfo->output_width);
  for (int done = 0; done < s->count;) {
    if (s->cmykRow) {
      JSAMPROW row = s->cmykRow;
      jpeg_read_scanlines(cinfo, &row, 1);
      CmykRowToBgr(s->cmykRow, width, s->rows[done], s->profile);
      ++done;
      continue;
    }
    JSAMPROW rows[16];
    const int count = std::min(16, s->count - done);
    for (int i = 0; i < count; ++i) rows[i] = s->rows[done + i];
    done += int(jpeg_read_scanlines(cinfo, rows, JDIMENSION(count)));
  }
  if (cinfo->output_scanline == cinfo->output_height) jpeg_finish_decompress(cinfo);
}

struct RowsOutStep {
  jpeg_compress_struct* cinfo;
  const uint8_t* const* rows;
  int count;
};

void WriteRowsStep(void* arg) {
  auto* s = static_cast<RowsOutStep*>(arg);
  for (int done = 0; done < s->count;) {
    JSAMPROW rows[16];
    const int count = std::min(16, s->count - done);
    for (int i = 0; i < count; ++i) rows[i] = const_cast<uint8_t*>(s->rows[done + i]);
    done += int(jpeg_write_scanlines(s->cinfo, rows, JDIMENSION(count)));
  }
  if (s->cinfo->next_scanline == s->cinfo->image_height) jpeg_finish_compress(s->cinfo);
}

struct WriterStartStep {
  jpeg_compress_struct* cinfo;
  jpeg_destination_mgr* destination;
  int width;
  int height;
  int quality;
  const JpegHeaderData* header;
};

void StartWriterStep(void* arg) {
  auto* s = static_cast<WriterStartStep*>(arg);
  StartCompressing(s->cinfo, s->destination, s->width, s->height, false, s->quality, s->header);
}

}  // namespace

namespace {

// The layout of the frame whose header `cinfo` has read: grey, or the luma sampling relative to
// chroma when both chroma components share one and the ratio is one an encoder can write again
// (at most 4 across and down and 10 blocks a unit); else the default.
JpegLayout LayoutOf(const jpeg_decompress_struct& cinfo) {
  JpegLayout layout;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    layout.grey = true;
    return layout;
  }
  if (cinfo.num_components != 3) return layout;
  const jpeg_component_info* c = cinfo.comp_info;
  if (c[1].h_samp_factor != c[2].h_samp_factor || c[1].v_samp_factor != c[2].v_samp_factor) return layout;
  if (c[0].h_samp_factor % c[1].h_samp_factor != 0 || c[0].v_samp_factor % c[1].v_samp_factor != 0) {
    return layout;
  }
  const int across = c[0].h_samp_factor / c[1].h_samp_factor;
  const int down = c[0].v_samp_factor / c[1].v_samp_factor;
  if (across > 4 || down > 4 || across * down + 2 > 10) return layout;
  layout.lumaAcross = across;
  layout.lumaDown = down;
  return layout;
}

JpegHeaderInfo HeaderInfo(const uint8_t* data, size_t size, FileSource* file) {
  Decompressor d;
  HeaderStep header{&d.cinfo, data, size, file};
  if (!RunJpegStep(d.err, ReadHeader, &header)) d.Fail();
  JpegHeaderInfo info;
  info.width = int(d.cinfo.output_width);
  info.height = int(d.cinfo.output_height);
  info.components = d.cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  info.layout = LayoutOf(d.cinfo);
  if (jpeg_has_multiple_scans(&d.cinfo)) {
    // libjpeg keeps every block of every component, in whole MCUs, 64 coefficients of 2 bytes.
    for (int c = 0; c < d.cinfo.num_components; ++c) {
      const jpeg_component_info& comp = d.cinfo.comp_info[c];
      const uint64_t h = uint64_t(std::max(comp.h_samp_factor, 1));
      const uint64_t v = uint64_t(std::max(comp.v_samp_factor, 1));
      const uint64_t across = (uint64_t(comp.width_in_blocks) + h - 1) / h * h;
      const uint64_t down = (uint64_t(comp.height_in_blocks) + v - 1) / v * v;
      info.coefficientBytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
  }
  return info;
}

}  // namespace

JpegHeaderInfo ReadJpegHeader(const uint8_t* data, size_t size) {
  return HeaderInfo(data, size, nullptr);
}

JpegHeaderInfo ReadJpegFileHeader(const std::string& path) {
  JpegFile file(path);
  return HeaderInfo(nullptr, 0, file.source.get());
}

void DecodeJpeg(const uint8_t* data, size_t size, Bitmap& bitmap) {
  DecodeJpegSource(data, size, nullptr, bitmap);
}

Bitmap DecodeJpeg(const std::vector<uint8_t>& data) {
  Bitmap bitmap;
  DecodeJpeg(data.data(), data.size(), bitmap);
  return bitmap;
}

void ReadJpegFile(const std::string& path, Bitmap& bitmap) {
  // The file is read as the decoder asks for it, so a run on several workers holds no copy of
  // every worker's compressed file beside its decoded picture.
  JpegFile file(path);
  DecodeJpegSource(nullptr, 0, file.source.get(), bitmap);
}

std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality, const JpegHeaderData* header) {
  if (bitmap.empty()) throw FileError("Cannot write an empty picture as JPEG.");
  // A first guess of the output size; the destination doubles it when needed.
  std::vector<uint8_t> out(std::max<size_t>(size_t(bitmap.width()) * bitmap.height() / 4, 4096));
  VectorDestination destination{};
  destination.pub.init_destination = DestinationInit;
  destination.pub.empty_output_buffer = DestinationEmpty;
  destination.pub.term_destination = DestinationTerm;
  destination.out = &out;
  CompressInto(bitmap, quality, header, &destination.pub);
  return out;
}

void ReadJpegFilePart(const std::string& path, const std::function<Rect(int, int)>& wanted,
                      JpegPart& part) {
  JpegFile file(path);
  part.left = part.top = part.pictureWidth = part.pictureHeight = 0;
  DecodeJpegSource(nullptr, 0, file.source.get(), part.bitmap, &wanted, &part);
}

void WriteJpegFile(const Bitmap& bitmap, const std::string& path, int quality,
                   const JpegHeaderData* header) {
  if (bitmap.empty()) throw FileError("Cannot create file \"" + path + "\". The picture is empty.");
  AtomicFileWriter writer(path);
  auto destination = ThreadBlocks<FileDestination>::Take();
  destination->pub.init_destination = FileDestinationInit;
  destination->pub.empty_output_buffer = FileDestinationEmpty;
  destination->pub.term_destination = FileDestinationTerm;
  destination->writer = &writer;
  try {
    CompressInto(bitmap, quality, header, &destination->pub);
  } catch (const FileError&) {
    // A failed write is reported with the file's name and the system's reason.
    if (writer.failed()) writer.Commit();
    throw;
  }
  writer.Commit();
}

}  // namespace tessaly

namespace tessaly {

int JpegScaleFor(int pictureWidth, int pictureHeight, int width, int height) {
  for (int scale : {8, 4, 2}) {
    if (int64_t(width) * scale <= pictureWidth && int64_t(height) * scale <= pictureHeight) {
      return scale;
    }
  }
  return 1;
}

struct JpegRowReader::State {
  std::unique_ptr<JpegFile> file;
  Decompressor d;
  std::vector<uint8_t> cmykRow;
  std::unique_ptr<CmykToSrgb> profile;
  bool started = false;
};

JpegRowReader::JpegRowReader(const std::string& path) : state_(std::make_unique<State>()) {
  state_->file = std::make_unique<JpegFile>(path);
  HeaderStep header{&state_->d.cinfo, nullptr, 0, state_->file->source.get()};
  if (!RunJpegStep(state_->d.err, ReadHeader, &header)) state_->d.Fail();
  grey_ = state_->d.cinfo.out_color_space == JCS_GRAYSCALE;
  if (grey_) {
    state_->d.cinfo.out_color_space = JCS_EXT_BGR;  // grey repeated in B, G and R
    jpeg_calc_output_dimensions(&state_->d.cinfo);
  }
  pictureWidth_ = int(state_->d.cinfo.image_width);
  pictureHeight_ = int(state_->d.cinfo.image_height);
  width_ = int(state_->d.cinfo.output_width);
  height_ = int(state_->d.cinfo.output_height);
}

JpegRowReader::~JpegRowReader() = default;

void JpegRowReader::Start(int scale) {
  Decompressor& d = state_->d;
  if (scale > 1) {
    ScaleStep step{&d.cinfo, scale};
    if (!RunJpegStep(d.err, SetDecodeScale, &step)) d.Fail();
  }
  width_ = int(d.cinfo.output_width);
  height_ = int(d.cinfo.output_height);
  CheckDecodable();
  StartStep start{&d.cinfo, 0, JDIMENSION(width_), 0};
  if (!RunJpegStep(d.err, StartScan, &start)) d.Fail();
  if (d.cinfo.out_color_space == JCS_CMYK) {
    state_->cmykRow.resize(size_t(width_) * 4);
    if (!state_->profile) state_->profile = CmykProfileOf(d.cinfo);
  }
  state_->started = true;
}

void JpegRowReader::CheckDecodable() const {
  // The rows are read a band at a time: the bound of a banded picture, not of a whole one.
  const jpeg_decompress_struct& cinfo = state_->d.cinfo;
  const uint64_t width = cinfo.output_width, height = cinfo.output_height;
  const uint64_t bound = MaxBandedPictureBytes();
  if (uint64_t(RowStride(int(width), grey_ ? PixelFormat::pf8bit : PixelFormat::pf24bit)) * height > bound) {
    throw ImageReadError(TooLargeMessage(width, height, bound));
  }
}

bool JpegRowReader::StartPart(const Rect& wanted) {
  Decompressor& d = state_->d;
  CheckDecodable();
  const Rect part = PartToDecode(wanted, width_, height_);
  if (part.width() <= 0) {
    width_ = height_ = left_ = top_ = 0;
    return false;
  }
  StartStep start{&d.cinfo, JDIMENSION(part.left), JDIMENSION(part.width()), JDIMENSION(part.top)};
  if (!RunJpegStep(d.err, StartScan, &start)) d.Fail();
  if (d.cinfo.output_scanline != JDIMENSION(part.top)) {
    throw ImageReadError("Cannot read the JPEG picture: its rows end early");
  }
  width_ = int(d.cinfo.output_width);  // the columns after libjpeg's widening
  height_ = part.height();
  left_ = int(start.left);
  top_ = part.top;
  if (d.cinfo.out_color_space == JCS_CMYK) {
    state_->cmykRow.resize(size_t(width_) * 4);
    if (!state_->profile) state_->profile = CmykProfileOf(d.cinfo);
  }
  state_->started = true;
  return true;
}

void JpegRowReader::ReadRows(uint8_t* const* rows, int count) {
  Decompressor& d = state_->d;
  if (!state_->started) Start(1);
  RowsStep step{&d.cinfo, rows, count, state_->cmykRow.empty() ? nullptr : state_->cmykRow.data(),
                state_->profile.get()};
  if (!RunJpegStep(d.err, ReadRowsStep, &step)) d.Fail();
}

struct JpegRowWriter::State {
  Compressor c;
  std::unique_ptr<AtomicFileWriter> writer;
  ThreadBlocks<FileDestination>::Ptr file;
  VectorDestination memory{};
  std::string path;
};

JpegRowWriter::JpegRowWriter(const std::string& path, int width, int height, int quality,
                             const JpegHeaderData* header)
    : state_(std::make_unique<State>()) {
  state_->path = path;
  if (width <= 0 || height <= 0) {
    throw FileError("Cannot create file \"" + path + "\". The picture is empty.");
  }
  state_->writer = std::make_unique<AtomicFileWriter>(path);
  state_->file = ThreadBlocks<FileDestination>::Take();
  state_->file->pub.init_destination = FileDestinationInit;
  state_->file->pub.empty_output_buffer = FileDestinationEmpty;
  state_->file->pub.term_destination = FileDestinationTerm;
  state_->file->writer = state_->writer.get();
  Begin(&state_->file->pub, width, height, quality, header);
}

JpegRowWriter::JpegRowWriter(std::vector<uint8_t>& out, int width, int height, int quality,
                             const JpegHeaderData* header)
    : state_(std::make_unique<State>()) {
  if (width <= 0 || height <= 0) throw FileError("Cannot write an empty picture as JPEG.");
  out.resize(std::max<size_t>(size_t(width) * size_t(height) / 4, 4096));
  state_->memory.pub.init_destination = DestinationInit;
  state_->memory.pub.empty_output_buffer = DestinationEmpty;
  state_->memory.pub.term_destination = DestinationTerm;
  state_->memory.out = &out;
  Begin(&state_->memory.pub, width, height, quality, header);
}

JpegRowWriter::~JpegRowWriter() = default;

void JpegRowWriter::Begin(void* destination, int width, int height, int quality,
                          const JpegHeaderData* header) {
  WriterStartStep step{&state_->c.cinfo, static_cast<jpeg_destination_mgr*>(destination), width,
                       height, std::clamp(quality, 1, 100), header};
  if (!RunJpegStep(state_->c.err, StartWriterStep, &step)) Fail();
}

void JpegRowWriter::Fail() {
  // A failed write is reported with the file's name and the system's reason.
  if (state_->writer && state_->writer->failed()) state_->writer->Commit();
  throw FileError(std::string("Cannot write the picture as JPEG: ") + state_->c.err.message);
}

void JpegRowWriter::WriteRows(const uint8_t* const* rows, int count) {
  RowsOutStep step{&state_->c.cinfo, rows, count};
  if (!RunJpegStep(state_->c.err, WriteRowsStep, &step)) Fail();
}

void JpegRowWriter::Commit() {
  if (state_->c.cinfo.next_scanline != state_->c.cinfo.image_height) {
    throw FileError("Cannot write the picture as JPEG: rows are missing");
  }
  if (state_->writer) state_->writer->Commit();
}

}  // namespace tessaly
