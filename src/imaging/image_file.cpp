#include "imaging/image_file.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "imaging/decoding_elsewhere.h"
#include "imaging/output_names.h"
#include "imaging/photo_data.h"
#include "platform/bmp_codec.h"
#include "platform/entry_warnings.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/gif_codec.h"
#include "platform/heif_codec.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/orient.h"
#include "platform/png_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"

namespace tessaly {

namespace {

// Bytes outside A to Z stay as they are, so UTF-8 text survives and the result does not depend on
// the locale.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

enum class FileKind { kNone, kBmp, kJpeg, kPng, kWebp, kTiff, kGif, kHeif };

struct KnownExtension {
  const char* extension;
  FileKind kind;
  int kitType;
};

// Every extension the program reads, in the order it offers them.
constexpr KnownExtension kKnown[] = {
    {".jpg", FileKind::kJpeg, kKitJpeg}, {".jpeg", FileKind::kJpeg, kKitJpeg},
    {".png", FileKind::kPng, kKitPng},   {".bmp", FileKind::kBmp, kKitBmp},
    {".webp", FileKind::kWebp, kKitWebp}, {".tif", FileKind::kTiff, kKitTiff},
    {".tiff", FileKind::kTiff, kKitTiff}, {".gif", FileKind::kGif, kKitGif},
    {".heic", FileKind::kHeif, kKitHeif}, {".heif", FileKind::kHeif, kKitHeif},
    {".avif", FileKind::kHeif, kKitHeif},
};

// Spellings read as well but not offered (searches and dialogs keep the list above, as stored
// settings name it).
constexpr KnownExtension kAlsoRead[] = {
    {".jpe", FileKind::kJpeg, kKitJpeg}, {".jfif", FileKind::kJpeg, kKitJpeg},
};

const KnownExtension* Find(const std::string& extension) {
  const std::string lower = AsciiLower(extension);
  for (const KnownExtension& known : kKnown)
    if (lower == known.extension) return &known;
  for (const KnownExtension& known : kAlsoRead)
    if (lower == known.extension) return &known;
  return nullptr;
}

FileKind KindOf(const std::string& extension) {
  const KnownExtension* known = Find(extension);
  return known ? known->kind : FileKind::kNone;
}

void Write(const std::string& path, const Bitmap& bitmap, std::vector<uint8_t> (*encode)(const Bitmap&)) {
  if (bitmap.empty()) throw FileError("Cannot create file \"" + path + "\". The picture is empty.");
  WriteFileAtomic(path, encode(bitmap));
}
// The same for an encoder that writes the file itself as it goes.
void Write(const std::string& path, const Bitmap& bitmap, void (*write)(const Bitmap&, const std::string&)) {
  if (bitmap.empty()) throw FileError("Cannot create file \"" + path + "\". The picture is empty.");
  write(bitmap, path);
}

// Turns a picture decoded from the file `path` upright by its EXIF orientation (a HEIC or AVIF
// picture is turned by its decoder, and its orientation reads as 1).
void Upright(const std::string& path, Bitmap& picture, const OutputOptions& options) {
  if (!options.uprightOnLoad || picture.empty()) return;
  OrientBitmap(picture, SourcePhotoData(path)->orientation);
}

// The 16-bit picture of a PNG or TIFF file's data, every sample kept; false for a file of
// another depth or format.
bool DecodeDeep(FileKind kind, const std::vector<uint8_t>& data, DeepPicture& picture) {
  if (kind == FileKind::kPng) return DecodePngDeep(data.data(), data.size(), picture);
  if (kind == FileKind::kTiff) return DecodeTiffDeep(data.data(), data.size(), picture);
  return false;
}

// With the output option that keeps the source's depth, a 16-bit PNG or TIFF read for an
// operation that works in 8 bits: each sample rounded to its nearest 8-bit value (the decoders
// keep the high byte), as R, G, B, A bytes turned upright; false for any other file.
bool LoadRoundedDeep(const std::string& path, FileKind kind, const std::vector<uint8_t>& data,
                     const OutputOptions& options, std::vector<uint8_t>& rgba, int& width,
                     int& height, bool& alpha) {
  if (!options.keepLayout || data.empty()) return false;  // a file not read whole is not 16-bit
  DeepPicture deep;
  if (!DecodeDeep(kind, data, deep)) return false;
  if (options.uprightOnLoad) OrientDeep(deep, SourcePhotoData(path)->orientation);
  rgba = RoundedRgba(deep);
  width = deep.width, height = deep.height;
  alpha = deep.alpha;
  return true;
}

// The same as a bitmap: composited over white, as the decoders give pictures with alpha.
bool LoadRoundedDeep(const std::string& path, FileKind kind, const std::vector<uint8_t>& data,
                     const OutputOptions& options, Bitmap& bitmap) {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  bool alpha = false;
  if (!LoadRoundedDeep(path, kind, data, options, rgba, width, height, alpha)) return false;
  CompositeOverWhite(width, height, rgba.data(), bitmap);
  return true;
}

// Whether the PNG or TIFF file `path` stores 16 bits a sample, by its header.
bool HoldsSixteenBits(const std::string& path, FileKind kind) {
  if (kind == FileKind::kTiff) return TiffFileHoldsSixteenBits(path);
  if (kind != FileKind::kPng) return false;
  std::ifstream file(path, std::ios::binary);
  uint8_t head[26] = {};
  return file.read(reinterpret_cast<char*>(head), sizeof head) && std::memcmp(head + 12, "IHDR", 4) == 0 &&
         head[24] == 16;
}

// The formats photo data goes into (JPEG, PNG, BMP, WebP, TIFF); none for GIF.
std::optional<PhotoFormat> PhotoFormatOf(FileKind kind) {
  switch (kind) {
    case FileKind::kBmp: return PhotoFormat::kBmp;
    case FileKind::kJpeg:
    case FileKind::kHeif: return PhotoFormat::kJpeg;
    case FileKind::kPng: return PhotoFormat::kPng;
    case FileKind::kWebp: return PhotoFormat::kWebp;
    case FileKind::kTiff: return PhotoFormat::kTiff;
    default: return std::nullopt;
  }
}

// Tells the entry's warnings what the source's photo data could not give.
void WarnAbout(const PhotoData& data) {
  for (const std::string& warning : data.warnings) Warn(warning);
}

// Writes a result meant for `path` to the target the name policy picks: `stream(target)` writes
// it as it always was written when no photo data goes into it, else `encode()` gives the file's
// bytes for the data to be put in.
template <class Encode, class Stream>
void WriteOutput(const std::string& path, const std::string& source, const OutputOptions& options,
                 std::optional<PhotoFormat> format, int width, int height, const Encode& encode,
                 const Stream& stream) {
  const std::string target = ResolveOutputTarget(SizedOutputPath(path, width, height), options.nameClash);
  if (target.empty()) return;  // an output of that name exists and is kept
  std::shared_ptr<const PhotoData> data;
  if (!source.empty() && format) data = SourcePhotoData(source);
  if (data) WarnAbout(*data);
  if (data && CarriesPhotoData(*data, *format, options)) {
    std::vector<uint8_t> bytes = encode();
    EmbedPhotoData(bytes, *format, *data, width, height, options);
    WriteFileAtomic(target, bytes);
  } else {
    stream(target);
  }
  FinishOutput(source, target, options);
}

// Whether the WebP file at `path` is lossless: its chunk headers are read (a colour profile or
// other chunks may come before the picture's stream) until the stream tells.
bool IsLosslessWebpFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t head[12 + 8 + 8] = {};
  if (!file.read(reinterpret_cast<char*>(head), 12)) return false;
  for (int chunks = 0; chunks < 64; ++chunks) {
    if (!file.read(reinterpret_cast<char*>(head + 12), 8)) return false;
    // The RIFF header and this one chunk's header say all IsLosslessWebp needs.
    const uint32_t length = uint32_t(head[16]) | uint32_t(head[17]) << 8 | uint32_t(head[18]) << 16 |
                            uint32_t(head[19]) << 24;
    if (std::memcmp(head + 12, "VP8L", 4) == 0 || std::memcmp(head + 12, "VP8 ", 4) == 0) {
      return IsLosslessWebp(head, 20);
    }
    if (std::memcmp(head + 12, "ANMF", 4) == 0) {
      // An animation's first frame: 16 bytes of placing, then its stream (or alpha and a lossy one).
      char stream[4 + 16] = {};
      return file.read(stream, sizeof stream) && std::memcmp(stream + 16, "VP8L", 4) == 0;
    }
    file.seekg(std::streamoff(length) + (length & 1), std::ios::cur);
  }
  return false;
}

// The name the running run's plan gives `source` without its extension, or nullptr.
const std::string* PlannedStem(const std::string& source) {
  thread_local std::shared_ptr<const OutputNamePlan> plan;
  plan = ActiveNamePlan();  // held while the caller reads the name
  return plan ? plan->StemOf(source) : nullptr;
}

// The layout a JPEG made from `source` keeps: a JPEG source's grey or chroma subsampling; for
// other sources (or a JPEG whose header no longer reads) libjpeg's colour 4:2:0.
JpegLayout SourceJpegLayout(const std::string& source) {
  if (KindOf(ExtractFileExt(source)) != FileKind::kJpeg) return {};
  if (ActiveDecoderElsewhere()) return {};  // a process whose pictures are decoded elsewhere parses none
  try {
    return ReadJpegFileHeader(source).layout;
  } catch (const std::exception&) {
    return {};  // the decode of the picture reports what is wrong with the file
  }
}

// Whether the file `source` stores a palette picture, by its header: a GIF, a palette PNG, a BMP
// of 8 bits or fewer a pixel. (A TIFF's header lies anywhere in the file; its palette pictures
// with transparency, which only this question serves, are not known to occur.)
bool IsPaletteFile(const std::string& source) {
  if (source.empty()) return false;
  std::ifstream file(source, std::ios::binary);
  uint8_t head[32] = {};
  if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  switch (KindOf(ExtractFileExt(source))) {
    case FileKind::kGif: return true;
    case FileKind::kPng: return std::memcmp(head + 12, "IHDR", 4) == 0 && head[25] == 3;
    case FileKind::kBmp: return head[0] == 'B' && head[1] == 'M' && head[28] != 0 && head[28] <= 8 && head[29] == 0;
    default: return false;
  }
}

}  // namespace

JpegOutput PlanJpegOutput(const std::string& path, const std::string& source, int width,
                          int height, const OutputOptions& options) {
  JpegOutput output;
  output.target = ResolveOutputTarget(SizedOutputPath(path, width, height), options.nameClash);
  if (output.target.empty() || source.empty()) return output;
  const std::shared_ptr<const PhotoData> data = SourcePhotoData(source);
  WarnAbout(*data);
  output.header = JpegPhotoHeader(*data, width, height, options);
  if (options.keepLayout) output.header.layout = SourceJpegLayout(source);
  return output;
}

void FinishOutput(const std::string& source, const std::string& target,
                  const OutputOptions& options) {
  if (options.keepFileDates && !source.empty()) CopyFileDates(source, target);
}

// The last dot counts and is part of the result: "a.tar.gz" gives ".gz". A dot in a folder name
// does not count, so "b.c/d" gives the empty text.
std::string ExtractFileExt(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return "";
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > dot) return "";
  return path.substr(dot);
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LowerExt(const std::string& path) {
  std::string ext = AsciiLower(ExtractFileExt(path));
  // The rarer spellings of JPEG name the same format: every comparison with ".jpg" holds for them.
  if (ext == ".jpe" || ext == ".jfif") ext = ".jpg";
  return ext;
}

std::string NotAPictureReason(const std::string& path) {
  if (IsKnownExt(ExtractFileExt(path))) return "";
  struct stat info {};
  const bool found = ::stat(path.c_str(), &info) == 0;
  if (found && S_ISDIR(info.st_mode)) return "a folder, not a picture file";
  const std::string ext = ExtractFileExt(path);
  std::string reason = "not a picture extension this program reads (";
  reason += ext.empty() ? std::string("the name has none") : "\"" + ext + "\"";
  reason += ")";
  // A pipe or terminal has no name to tell its format by; "-" reads one picture from it.
  if (found && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
    reason += "; give - to read a picture from standard input";
  }
  return reason;
}

bool IsKnownExt(const std::string& extension) { return KindOf(extension) != FileKind::kNone; }

bool IsReadOnlyExt(const std::string& extension) { return KindOf(extension) == FileKind::kHeif; }

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& KnownExtensions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> all;
    for (const KnownExtension& known : kKnown) all.push_back(known.extension);
    return all;
  }();
  return list;
}

std::string PicturePatterns() {
  std::string patterns;
  for (const KnownExtension& known : kKnown) patterns += (patterns.empty() ? "*" : ";*") + std::string(known.extension);
  return patterns;
}

// Gives the patterns of all extensions that share the format: ".jpg" yields "*.jpg;*.jpeg". An
// unknown extension yields the empty text.
std::string PicturePatterns(const std::string& extension) {
  const FileKind kind = KindOf(extension);
  std::string patterns;
  for (const KnownExtension& known : kKnown) {
    if (kind != FileKind::kNone && known.kind == kind) {
      patterns += (patterns.empty() ? "*" : ";*") + std::string(known.extension);
    }
  }
  return patterns;
}

int KitTypeByExt(const std::string& extension) {
  const KnownExtension* known = Find(extension);
  return known ? known->kitType : kKitNone;
}

void LoadBitmapByExt(const std::string& path, Bitmap& bitmap, const OutputOptions& options) {
  const FileKind kind = KindOf(ExtractFileExt(path));
  if (kind != FileKind::kNone) {
    if (DecoderElsewhere* elsewhere = ActiveDecoderElsewhere()) return elsewhere->LoadBitmap(path, bitmap, options);
  }
  switch (kind) {
    case FileKind::kBmp:
      bitmap = ReadBmpFile(path);
      return;
    case FileKind::kJpeg:
      ReadJpegFile(path, bitmap);
      Upright(path, bitmap, options);
      return;
    case FileKind::kPng:
    case FileKind::kTiff:
      // With the source's layout kept, a 16-bit file's samples are rounded (read whole, below).
      if (options.keepLayout && HoldsSixteenBits(path, kind)) break;
      if (kind == FileKind::kPng) {
        // The RGBA copy is for callers that keep alpha; a bitmap does not need it.
        bitmap = std::move(ReadPngFile(path, false).bitmap);
      } else {
        // Read a strip at a time into the storage of the picture before.
        bitmap = std::move(ReadTiffFile(path, false, std::move(bitmap)).bitmap);
      }
      Upright(path, bitmap, options);
      return;
    case FileKind::kNone:
      return;  // not a picture format of ours: nothing is read
    default:
      break;
  }
  const std::vector<uint8_t> data = ReadWholeFile(path);
  if (LoadRoundedDeep(path, kind, data, options, bitmap)) return;
  switch (kind) {
    case FileKind::kPng:
      bitmap = std::move(DecodePng(data, false).bitmap);
      Upright(path, bitmap, options);
      return;
    case FileKind::kTiff:
      bitmap = std::move(DecodeTiff(data.data(), data.size(), false).bitmap);
      Upright(path, bitmap, options);
      return;
    case FileKind::kWebp:
      bitmap = std::move(DecodeWebp(data.data(), data.size(), false).bitmap);
      Upright(path, bitmap, options);
      return;
    case FileKind::kGif:
      bitmap = std::move(DecodeGif(data.data(), data.size(), std::move(bitmap)).bitmap);
      return;
    default:
      bitmap = std::move(DecodeHeif(data.data(), data.size(), false).bitmap);
      return;
  }
}

WriteOptions WriteOptionsFor(const std::string& source) {
  WriteOptions options;
  switch (KindOf(ExtractFileExt(source))) {
    case FileKind::kBmp:
    case FileKind::kPng:
    case FileKind::kGif:
    case FileKind::kTiff:
      options.lossless = true;
      break;
    case FileKind::kWebp:
      options.lossless = IsLosslessWebpFile(source);
      break;
    default:
      break;
  }
  return options;
}

namespace {

// The picture to write into a format of `kind`: `bitmap` itself, or for a format without a
// transparent colour a copy in `opaque` whose clear pixels are white (as a PNG's alpha is
// composited over white), never the colour the transparent entry hides.
const Bitmap& ForFormat(const Bitmap& bitmap, FileKind kind, Bitmap& opaque) {
  if (!bitmap.transparent || kind == FileKind::kPng || kind == FileKind::kGif) return bitmap;
  opaque = bitmap;
  WhitenTransparentColour(opaque);
  return opaque;
}

}  // namespace

void SaveBitmapByExt(const Bitmap& picture, const std::string& extension, const std::string& path,
                     const WriteOptions& options) {
  Bitmap opaque;
  const Bitmap& bitmap = ForFormat(picture, KindOf(extension), opaque);
  switch (KindOf(extension)) {
    case FileKind::kBmp:
      WriteBmpFile(bitmap, path);
      return;
    case FileKind::kJpeg:
    case FileKind::kHeif:  // never written in its own format
      WriteJpegFile(bitmap, path, options.quality);
      return;
    case FileKind::kPng:
      WritePngFile(bitmap, path);
      return;
    case FileKind::kWebp:
      if (bitmap.empty()) throw FileError("Cannot create file \"" + path + "\". The picture is empty.");
      WriteFileAtomic(path, EncodeWebp(bitmap, WebpWriteOptions{options.quality, options.lossless}));
      return;
    case FileKind::kTiff:
      Write(path, bitmap, WriteTiffFile);
      return;
    case FileKind::kGif:
      Write(path, bitmap, EncodeGif);
      return;
    case FileKind::kNone:
      return;  // nothing is written, and that is no error
  }
}

void SaveBitmapByExt(const Bitmap& picture, const std::string& extension, const std::string& path,
                     const std::string& source, const OutputOptions& output) {
  const FileKind kind = KindOf(extension);
  if (kind == FileKind::kNone) return;  // nothing is written, and that is no error
  Bitmap opaque;
  const Bitmap& bitmap = ForFormat(picture, kind, opaque);
  WriteOptions options = source.empty() ? WriteOptions{} : WriteOptionsFor(source);
  options.quality = output.jpegQuality;
  if (kind == FileKind::kJpeg || kind == FileKind::kHeif) {
    SaveJpegFrom(bitmap, path, options.quality, source, output);
    return;
  }
  WriteOutput(
      path, source, output, PhotoFormatOf(kind), bitmap.width(), bitmap.height(),
      [&] {
        switch (kind) {
          case FileKind::kBmp: return WriteBmp(bitmap);
          case FileKind::kWebp:
            return EncodeWebp(bitmap, WebpWriteOptions{options.quality, options.lossless});
          case FileKind::kTiff: return EncodeTiff(bitmap);
          default: return EncodePng(bitmap);
        }
      },
      [&](const std::string& target) { SaveBitmapByExt(bitmap, extension, target, options); });
}

void SaveJpegFrom(const Bitmap& picture, const std::string& path, int quality,
                  const std::string& source, const OutputOptions& options) {
  JpegOutput output = PlanJpegOutput(path, source, picture.width(), picture.height(), options);
  if (output.target.empty()) return;  // an output of that name exists and is kept
  Bitmap opaque;
  const Bitmap& bitmap = ForFormat(picture, FileKind::kJpeg, opaque);
  // A grey source stays grey only while the operation has added no colour.
  if (output.header.layout.grey && !IsGreyPicture(bitmap)) output.header.layout.grey = false;
  WriteJpegFile(bitmap, output.target, quality, &output.header);
  FinishOutput(source, output.target, options);
}

void SavePngRgbaFrom(int width, int height, const uint8_t* rgba, const std::string& path,
                     const std::string& source, const OutputOptions& options) {
  WriteOutput(path, source, options, PhotoFormat::kPng, width, height,
              [&] { return EncodePngRgba(width, height, rgba); },
              [&](const std::string& target) { WritePngRgbaFile(width, height, rgba, target); });
}

void SaveEncodedFrom(std::vector<uint8_t> encoded, PhotoFormat format, int width, int height,
                     const std::string& path, const std::string& source,
                     const OutputOptions& options) {
  WriteOutput(path, source, options, format, width, height, [&] { return std::move(encoded); },
              [&](const std::string& target) { WriteFileAtomic(target, encoded); });
}

void SaveGifIndicesFrom(int width, int height, const std::vector<Color>& palette,
                        const std::vector<uint8_t>& indices, int transparentIndex,
                        const std::string& path, const std::string& source, const OutputOptions& output) {
  WriteOutput(path, source, output, std::nullopt, width, height, [] { return std::vector<uint8_t>(); },
              [&](const std::string& target) {
                WriteFileAtomic(target, EncodeGifIndices(width, height, palette, indices, transparentIndex));
              });
}

bool HoldsAlpha(const std::string& extension) {
  const FileKind kind = KindOf(extension);
  return kind == FileKind::kPng || kind == FileKind::kWebp || kind == FileKind::kTiff ||
         kind == FileKind::kGif;
}

bool HoldsPalette(const std::string& extension) {
  const FileKind kind = KindOf(extension);
  return kind == FileKind::kPng || kind == FileKind::kBmp || kind == FileKind::kTiff ||
         kind == FileKind::kGif;
}

bool LoadRgbaByExt(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
                   const OutputOptions& options) {
  const FileKind kind = KindOf(ExtractFileExt(path));
  if (kind != FileKind::kPng && kind != FileKind::kWebp && kind != FileKind::kTiff &&
      kind != FileKind::kGif) {
    return false;
  }
  if (DecoderElsewhere* elsewhere = ActiveDecoderElsewhere()) {
    return elsewhere->LoadRgba(path, rgba, width, height, options);
  }
  // A TIFF page without an alpha sample is not decoded only to find none.
  if (kind == FileKind::kTiff && !TiffFileMayHoldAlpha(path)) return false;
  // The file is read whole, but a TIFF's only for a 16-bit page's rounded samples.
  const bool readWhole = kind != FileKind::kTiff || (options.keepLayout && HoldsSixteenBits(path, kind));
  const std::vector<uint8_t> data = readWhole ? ReadWholeFile(path) : std::vector<uint8_t>();
  bool alpha = false;
  if (LoadRoundedDeep(path, kind, data, options, rgba, width, height, alpha)) {
    if (alpha) return true;  // turned upright already
    rgba.clear();
    return false;
  }
  if (kind == FileKind::kPng) {
    PngPicture png = DecodePng(data, /*keepRgba=*/true);
    if (png.colorType != kPngGrayAlpha && png.colorType != kPngRgba && !png.hasAlpha &&
        !png.hasTransparentColor) {
      return false;
    }
    rgba = std::move(png.rgba);
    width = png.width, height = png.height;
  } else {
    DecodedPicture picture = kind == FileKind::kWebp ? DecodeWebp(data.data(), data.size(), true)
                             : kind == FileKind::kTiff ? (readWhole ? DecodeTiff(data.data(), data.size(), true)
                                                                    : ReadTiffFile(path, true))
                                                       : DecodeGif(data.data(), data.size());
    const Bitmap& b = picture.bitmap;
    width = b.width(), height = b.height();
    if (kind == FileKind::kGif) {
      if (!b.transparent) return false;
      rgba.resize(size_t(width) * size_t(height) * 4);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const Color c = PixelColor(b, x, y);
          uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
          const bool clear = (c & 0xFFFFFF) == (b.transparentColor & 0xFFFFFF);
          // A clear pixel shows white, never the colour its palette entry hides.
          p[0] = clear ? 255 : RedOf(c), p[1] = clear ? 255 : GreenOf(c), p[2] = clear ? 255 : BlueOf(c);
          p[3] = clear ? 0 : 255;
        }
    } else {
      if (picture.rgba.empty()) return false;
      rgba = std::move(picture.rgba);
    }
  }
  if (options.uprightOnLoad) OrientRgba(rgba, width, height, SourcePhotoData(path)->orientation);
  return true;
}

void SaveRgbaByExt(int width, int height, const std::vector<uint8_t>& rgba,
                   const std::string& extension, const std::string& path, const std::string& source,
                   const OutputOptions& output) {
  const FileKind kind = KindOf(extension);
  std::vector<uint8_t> palettePng;
  if (kind == FileKind::kPng && output.keepLayout && IsPaletteFile(source) &&
      EncodePngRgbaAsPalette(width, height, rgba.data(), palettePng)) {
    // A palette source stays a palette picture while its colours fit one.
    SaveEncodedFrom(std::move(palettePng), PhotoFormat::kPng, width, height, path, source, output);
    return;
  }
  if (kind == FileKind::kPng) {
    SavePngRgbaFrom(width, height, rgba.data(), path, source, output);
    return;
  }
  if (kind == FileKind::kWebp || kind == FileKind::kTiff) {
    WriteOptions options = source.empty() ? WriteOptions{} : WriteOptionsFor(source);
    options.quality = output.jpegQuality;
    std::vector<uint8_t> encoded =
        kind == FileKind::kWebp
            ? EncodeWebpRgba(width, height, rgba.data(), WebpWriteOptions{options.quality, options.lossless})
            : EncodeTiffRgba(width, height, rgba.data());
    SaveEncodedFrom(std::move(encoded), kind == FileKind::kWebp ? PhotoFormat::kWebp : PhotoFormat::kTiff,
                    width, height, path, source, output);
    return;
  }
  if (kind == FileKind::kGif) {
    WriteOutput(path, source, output, std::nullopt, width, height, [] { return std::vector<uint8_t>(); },
                [&](const std::string& target) { WriteFileAtomic(target, EncodeGifRgba(width, height, rgba.data())); });
    return;
  }
  // A format without transparency: over white, as the tabs always composite.
  Bitmap flat;
  CompositeOverWhite(width, height, rgba.data(), flat);
  SaveBitmapByExt(flat, extension, path, source, output);
}

bool LoadDeepByExt(const std::string& path, DeepPicture& picture, const OutputOptions& options) {
  const FileKind kind = KindOf(ExtractFileExt(path));
  if (kind != FileKind::kPng && kind != FileKind::kTiff) return false;
  // A process that has its pictures decoded elsewhere parses none itself: it takes them in 8 bits.
  if (ActiveDecoderElsewhere()) return false;
  if (!DecodeDeep(kind, ReadWholeFile(path), picture)) return false;
  if (options.uprightOnLoad) OrientDeep(picture, SourcePhotoData(path)->orientation);
  return true;
}

void SaveDeepByExt(const DeepPicture& picture, const std::string& extension, const std::string& path,
                   const std::string& source, const OutputOptions& options) {
  const FileKind kind = KindOf(extension);
  if (kind == FileKind::kPng || kind == FileKind::kTiff) {
    const bool png = kind == FileKind::kPng;
    SaveEncodedFrom(png ? EncodePngDeep(picture) : EncodeTiffDeep(picture),
                    png ? PhotoFormat::kPng : PhotoFormat::kTiff, picture.width, picture.height,
                    path, source, options);
    return;
  }
  // Formats of 8 bits a sample: each sample rounded to its nearest 8-bit value.
  const std::vector<uint8_t> rgba = RoundedRgba(picture);
  if (picture.alpha) {
    SaveRgbaByExt(picture.width, picture.height, rgba, extension, path, source, options);
    return;
  }
  Bitmap flat;
  CompositeOverWhite(picture.width, picture.height, rgba.data(), flat);
  SaveBitmapByExt(flat, extension, path, source, options);
}

bool TurnedOnLoad(const std::string& path, const OutputOptions& options) {
  return options.uprightOnLoad && SourcePhotoData(path)->orientation != 1;
}

namespace {

// With the source's depth kept, a 16-bit PNG or TIFF the kit decoded (to each sample's high byte)
// takes each sample rounded to its nearest 8-bit value instead, its alpha too.
void RoundDeepKitPicture(const std::string& path, KitImage& picture) {
  const FileKind kind = KindOf(ExtractFileExt(path));
  DeepPicture deep;
  if ((kind != FileKind::kPng && kind != FileKind::kTiff) || !DecodeDeep(kind, ReadWholeFile(path), deep) ||
      deep.width != picture.width() || deep.height != picture.height()) {
    return;
  }
  const std::vector<uint8_t> rgba = RoundedRgba(deep);
  Bitmap colours;
  colours.ResetForDecoding(PixelFormat::pf24bit);
  colours.SetSizeForDecoding(deep.width, deep.height);
  for (int y = 0; y < deep.height; ++y) {
    uint8_t* row = colours.ScanLine(y);
    const uint8_t* p = rgba.data() + size_t(y) * size_t(deep.width) * 4;
    for (int x = 0; x < deep.width; ++x, p += 4, row += 3) row[0] = p[2], row[1] = p[1], row[2] = p[0];
  }
  picture.ReplacePixels(std::move(colours));  // the same size: an alpha plane stays
  if (!deep.alpha) return;
  if (!picture.hasAlpha()) picture.AddAlpha();
  picture.transparent = false;  // a 16-bit transparent colour is alpha now
  for (int y = 0; y < deep.height; ++y) {
    uint8_t* alpha = picture.AlphaRow(y);
    const uint8_t* p = rgba.data() + size_t(y) * size_t(deep.width) * 4;
    for (int x = 0; x < deep.width; ++x) alpha[x] = p[4 * x + 3];
  }
}

}  // namespace

bool LoadKitPicture(const std::string& path, int code, KitImage& picture,
                    const OutputOptions& options) {
  if (DecoderElsewhere* elsewhere = ActiveDecoderElsewhere()) return elsewhere->LoadKit(path, code, picture, options);
  if (!picture.Load(path, code)) return false;
  if (options.keepLayout) RoundDeepKitPicture(path, picture);
  if (picture.sourceType() != kKitHeif && options.uprightOnLoad) {
    const int orientation = SourcePhotoData(path)->orientation;
    if (orientation != 1) picture.Orient(orientation);
  }
  return true;
}

bool LoadKitByExt(const std::string& path, KitImage& picture, const OutputOptions& options) {
  return LoadKitPicture(path, KitTypeByExt(LowerExt(path)), picture, options);
}

bool SaveKitPicture(const KitImage& picture, const std::string& path, int code,
                    const std::string& source, const OutputOptions& options) {
  if (!picture.valid() || code == kKitNone) return false;
  const int quality = options.jpegQuality;
  if (SavedAsJpeg(code)) {
    // Streamed, the data in its header; clear pixels show white, as JPEG holds no transparency.
    SaveJpegFrom(picture.SeeThrough() ? picture.OverWhite() : picture.pixels(), path, quality, source,
                 options);
    return true;
  }
  std::optional<PhotoFormat> format;
  if (code == kKitBmp) format = PhotoFormat::kBmp;
  if (code == kKitPng) format = PhotoFormat::kPng;
  if (code == kKitWebp) format = PhotoFormat::kWebp;
  if (code == kKitTiff) format = PhotoFormat::kTiff;
  bool saved = true;
  WriteOutput(path, source, options, format, picture.width(), picture.height(),
              [&] { return picture.Encode(code, quality); },
              [&](const std::string& target) { saved = picture.Save(target, code, quality); });
  return saved;
}

// Expects a name without folders, since a dot in a folder name would be taken for the start of the
// extension. "a.b.jpeg" with ".png" becomes "a.b.png", and a name without a dot gets the extension
// appended.
std::string WithExtension(const std::string& fileName, const std::string& extension) {
  const size_t dot = fileName.rfind('.');
  return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + extension;
}

std::string ChosenOutputExt(const OutputOptions& options) {
  switch (options.outputFormat) {
    case OutputFormat::kJpeg: return ".jpg";
    case OutputFormat::kPng: return ".png";
    case OutputFormat::kWebp: return ".webp";
    case OutputFormat::kTiff: return ".tif";
    default: return "";
  }
}

std::string OutputFileName(const std::string& source, const OutputOptions& options) {
  const std::string name = ExtractFileName(source);
  const std::string chosen = ChosenOutputExt(options);
  if (const std::string* stem = PlannedStem(source)) {
    const std::string ext = ExtractFileExt(name);
    return *stem + (!chosen.empty() ? chosen : IsReadOnlyExt(ext) ? ".jpg" : ext);
  }
  if (!chosen.empty()) return WithExtension(name, chosen);
  return IsReadOnlyExt(ExtractFileExt(name)) ? WithExtension(name, ".jpg") : name;
}

std::string OutputFileNameAs(const std::string& source, const std::string& extension) {
  if (const std::string* stem = PlannedStem(source)) return *stem + extension;
  return WithExtension(ExtractFileName(source), extension);
}

std::string OutputExt(const std::string& source, const OutputOptions& options) {
  return LowerExt(OutputFileName(source, options));
}

bool IsJpegOutputExt(const std::string& extension) {
  const FileKind kind = KindOf(extension);
  return kind == FileKind::kJpeg || kind == FileKind::kHeif;  // HEIF results are written as JPEG
}

std::string OutputPath(const std::string& folderText, const std::string& source,
                       const OutputOptions& options) {
  return folderText + "/" + OutputFileName(source, options);
}

}  // namespace tessaly
