#include "imaging/image_file.h"

#include <fstream>
#include <utility>

#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/gif_codec.h"
#include "platform/heif_codec.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/png_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"

namespace tessaly {

namespace {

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

const KnownExtension* Find(const std::string& extension) {
  const std::string lower = AsciiLower(extension);
  for (const KnownExtension& known : kKnown)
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

}  // namespace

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

std::string LowerExt(const std::string& path) { return AsciiLower(ExtractFileExt(path)); }

bool IsKnownExt(const std::string& extension) { return KindOf(extension) != FileKind::kNone; }

bool IsReadOnlyExt(const std::string& extension) { return KindOf(extension) == FileKind::kHeif; }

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

void LoadBitmapByExt(const std::string& path, Bitmap& bitmap) {
  const FileKind kind = KindOf(ExtractFileExt(path));
  switch (kind) {
    case FileKind::kBmp:
      bitmap = ReadBmpFile(path);
      return;
    case FileKind::kJpeg:
      ReadJpegFile(path, bitmap);
      return;
    case FileKind::kPng:
      // The RGBA copy is for callers that keep alpha; a bitmap does not need it.
      bitmap = std::move(ReadPngFile(path, false).bitmap);
      return;
    case FileKind::kNone:
      return;  // not a picture format of ours: nothing is read
    default:
      break;
  }
  const std::vector<uint8_t> data = ReadWholeFile(path);
  switch (kind) {
    case FileKind::kWebp:
      bitmap = std::move(DecodeWebp(data.data(), data.size(), false).bitmap);
      return;
    case FileKind::kTiff:
      bitmap = std::move(DecodeTiff(data.data(), data.size(), false).bitmap);
      return;
    case FileKind::kGif:
      bitmap = std::move(DecodeGif(data.data(), data.size()).bitmap);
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
    case FileKind::kWebp: {
      // A lossless WebP says so in its first chunks.
      uint8_t head[64] = {};
      std::ifstream file(source, std::ios::binary);
      file.read(reinterpret_cast<char*>(head), sizeof head);
      options.lossless = IsLosslessWebp(head, size_t(file.gcount()));
      break;
    }
    default:
      break;
  }
  return options;
}

void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path,
                     const WriteOptions& options) {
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
      Write(path, bitmap, EncodeTiff);
      return;
    case FileKind::kGif:
      Write(path, bitmap, EncodeGif);
      return;
    case FileKind::kNone:
      return;  // nothing is written, and that is no error
  }
}

std::string WithExtension(const std::string& fileName, const std::string& extension) {
  const size_t dot = fileName.rfind('.');
  return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + extension;
}

std::string OutputFileName(const std::string& source) {
  const std::string name = ExtractFileName(source);
  return IsReadOnlyExt(ExtractFileExt(name)) ? WithExtension(name, ".jpg") : name;
}

std::string OutputExt(const std::string& source) { return LowerExt(OutputFileName(source)); }

std::string OutputPath(const std::string& folderText, const std::string& source) {
  return folderText + "/" + OutputFileName(source);
}

}  // namespace tessaly
