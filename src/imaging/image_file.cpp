#include "imaging/image_file.h"

#include <utility>

#include "platform/bmp_codec.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"

namespace tessaly {

namespace {

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

enum class FileKind { kNone, kBmp, kJpeg, kPng };

FileKind KindOf(const std::string& extension) {
  const std::string lower = AsciiLower(extension);
  if (lower == ".bmp") return FileKind::kBmp;
  if (lower == ".jpg" || lower == ".jpeg") return FileKind::kJpeg;
  if (lower == ".png") return FileKind::kPng;
  return FileKind::kNone;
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

int KitTypeByExt(const std::string& extension) {
  switch (KindOf(extension)) {
    case FileKind::kBmp: return 1;
    case FileKind::kJpeg: return 3;
    case FileKind::kPng: return 4;
    default: return 0;
  }
}

void LoadBitmapByExt(const std::string& path, Bitmap& bitmap) {
  switch (KindOf(ExtractFileExt(path))) {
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
  }
}

void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path) {
  switch (KindOf(extension)) {
    case FileKind::kBmp:
      WriteBmpFile(bitmap, path);
      return;
    case FileKind::kJpeg:
      WriteJpegFile(bitmap, path, kDefaultJpegQuality);
      return;
    case FileKind::kPng:
      WritePngFile(bitmap, path);
      return;
    case FileKind::kNone:
      return;  // nothing is written, and that is no error
  }
}

std::string OutputPath(const std::string& folderText, const std::string& source) {
  return folderText + "/" + ExtractFileName(source);
}

}  // namespace tessaly
