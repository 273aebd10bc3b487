#include "imaging/image_file.h"

#include <utility>

#include "imaging/photo_data.h"
#include "platform/bmp_codec.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/orient.h"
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

// Turns a picture decoded from the JPEG file `path` upright.
void Upright(const std::string& path, Bitmap& picture) {
  if (!ActiveOutputOptions().uprightOnLoad || picture.empty()) return;
  OrientBitmap(picture, SourcePhotoData(path)->orientation);
}

// Writes a result meant for `path` to the target the name policy picks: `stream(target)` writes
// it as it always was written when no photo data goes into it, else `encode()` gives the file's
// bytes for the data to be put in.
template <class Encode, class Stream>
void WriteOutput(const std::string& path, const std::string& source, PhotoFormat format, int width,
                 int height, const Encode& encode, const Stream& stream) {
  const OutputOptions& options = ActiveOutputOptions();
  const std::string target = ResolveOutputTarget(path, options.nameClash);
  if (target.empty()) return;  // an output of that name exists and is kept
  std::shared_ptr<const PhotoData> data;
  if (!source.empty()) data = SourcePhotoData(source);
  if (data && CarriesPhotoData(*data, format, options.keepPhotoData)) {
    std::vector<uint8_t> bytes = encode();
    EmbedPhotoData(bytes, format, *data, width, height, options.keepPhotoData);
    WriteFileAtomic(target, bytes);
  } else {
    stream(target);
  }
  if (options.keepFileDates && !source.empty()) CopyFileDates(source, target);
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
      Upright(path, bitmap);
      return;
    case FileKind::kPng:
      // The RGBA copy is for callers that keep alpha; a bitmap does not need it.
      bitmap = std::move(ReadPngFile(path, false).bitmap);
      return;
    case FileKind::kNone:
      return;  // not a picture format of ours: nothing is read
  }
}

void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path,
                     const std::string& source) {
  const int w = bitmap.width(), h = bitmap.height();
  switch (KindOf(extension)) {
    case FileKind::kBmp:
      WriteOutput(path, source, PhotoFormat::kBmp, w, h, [&] { return WriteBmp(bitmap); },
                  [&](const std::string& target) { WriteBmpFile(bitmap, target); });
      return;
    case FileKind::kJpeg:
      SaveJpegFrom(bitmap, path, ActiveOutputOptions().jpegQuality, source);
      return;
    case FileKind::kPng:
      WriteOutput(path, source, PhotoFormat::kPng, w, h, [&] { return EncodePng(bitmap); },
                  [&](const std::string& target) { WritePngFile(bitmap, target); });
      return;
    case FileKind::kNone:
      return;  // nothing is written, and that is no error
  }
}

void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path) {
  SaveBitmapByExt(bitmap, extension, path, "");
}

void SaveJpegFrom(const Bitmap& bitmap, const std::string& path, int quality,
                  const std::string& source) {
  WriteOutput(path, source, PhotoFormat::kJpeg, bitmap.width(), bitmap.height(),
              [&] { return EncodeJpeg(bitmap, quality); },
              [&](const std::string& target) { WriteJpegFile(bitmap, target, quality); });
}

void SavePngRgbaFrom(int width, int height, const uint8_t* rgba, const std::string& path,
                     const std::string& source) {
  WriteOutput(path, source, PhotoFormat::kPng, width, height,
              [&] { return EncodePngRgba(width, height, rgba); },
              [&](const std::string& target) { WritePngRgbaFile(width, height, rgba, target); });
}

void SaveEncodedFrom(std::vector<uint8_t> encoded, PhotoFormat format, int width, int height,
                     const std::string& path, const std::string& source) {
  WriteOutput(path, source, format, width, height, [&] { return std::move(encoded); },
              [&](const std::string& target) { WriteFileAtomic(target, encoded); });
}

bool TurnedOnLoad(const std::string& path) {
  return ActiveOutputOptions().uprightOnLoad && SourcePhotoData(path)->orientation != 1;
}

bool LoadKitPicture(const std::string& path, int code, KitImage& picture) {
  if (!picture.Load(path, code)) return false;
  if (picture.sourceType() == kKitJpeg && ActiveOutputOptions().uprightOnLoad) {
    const int orientation = SourcePhotoData(path)->orientation;
    if (orientation != 1) {
      Bitmap pixels = std::move(picture.pixels());
      OrientBitmap(pixels, orientation);
      picture.ReplacePixels(std::move(pixels));
    }
  }
  return true;
}

bool LoadKitByExt(const std::string& path, KitImage& picture) {
  return LoadKitPicture(path, KitTypeByExt(LowerExt(path)), picture);
}

bool SaveKitPicture(const KitImage& picture, const std::string& path, int code,
                    const std::string& source) {
  if (!picture.valid() || (code != kKitBmp && code != kKitJpeg && code != kKitPng)) return false;
  const PhotoFormat format = code == kKitBmp    ? PhotoFormat::kBmp
                             : code == kKitJpeg ? PhotoFormat::kJpeg
                                                : PhotoFormat::kPng;
  const int quality = ActiveOutputOptions().jpegQuality;
  WriteOutput(path, source, format, picture.width(), picture.height(),
              [&] { return picture.Encode(code, quality); },
              [&](const std::string& target) { picture.Save(target, code, quality); });
  return true;
}

std::string OutputPath(const std::string& folderText, const std::string& source) {
  return folderText + "/" + ExtractFileName(source);
}

}  // namespace tessaly
