#pragma once
// Reading and writing picture files by the lower-cased extension of their name (never by their
// content), and the rule that names output files.
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/jpeg_codec.h"

namespace tessaly {

// The extension of `path`: from its last "." to the end, provided that "." lies after the last
// "/"; otherwise "". Case is kept (".JPG"). ":" is an ordinary character.
std::string ExtractFileExt(const std::string& path);
// The file name of `path`: everything after its last "/" (all of it when there is none).
std::string ExtractFileName(const std::string& path);
// ExtractFileExt(path) with ASCII letters lower-cased.
std::string LowerExt(const std::string& path);
// True for the extensions the program reads (compared without case): ".bmp", ".jpg", ".jpeg",
// ".png", ".webp", ".tif", ".tiff", ".gif", ".heic", ".heif", ".avif".
bool IsKnownExt(const std::string& extension);
// True for the known extensions whose format is read but never written (".heic", ".heif",
// ".avif"): such pictures are written as JPEG under the name with ".jpg".
bool IsReadOnlyExt(const std::string& extension);
// The extensions IsKnownExt accepts, lower-case, in the order the program offers them.
const std::vector<std::string>& KnownExtensions();
// Search patterns of the known extensions, ";"-separated: all of them ("*.jpg;*.jpeg;…"), or
// those of one format named by one of its extensions (".tif" gives "*.tif;*.tiff").
std::string PicturePatterns();
std::string PicturePatterns(const std::string& extension);
// The imaging kit's file type for an extension (compared without case): ".bmp" 1, ".jpg" and
// ".jpeg" 3, ".png" 4, ".tif"/".tiff" 5, ".gif" 6, ".webp" 7, ".heic"/".heif"/".avif" 8, anything
// else 0 (none).
int KitTypeByExt(const std::string& extension);

// Reads the file at `path` into `bitmap` by its lower-cased extension: ".bmp" as a Windows
// bitmap in its stored format, the other known extensions through their codecs (formats as the
// codecs give them: palette pictures keep their palette, alpha is composited over white). Any
// other extension reads nothing and leaves `bitmap` exactly as it was.
// Throws FileError naming the path when the file cannot be opened, ImageReadError when its content
// is not of the format the extension names.
void LoadBitmapByExt(const std::string& path, Bitmap& bitmap);

// What a write needs beyond the format: the quality of JPEG and lossy WebP output, and whether
// WebP output is lossless.
struct WriteOptions {
  int quality = kDefaultJpegQuality;
  bool lossless = false;
};
// The options for writing a picture read from `source`: lossless WebP when the source stores its
// pixels exactly (BMP, PNG, GIF, TIFF, lossless WebP), lossy otherwise.
WriteOptions WriteOptionsFor(const std::string& source);

// Writes `bitmap` to `path` in the format `extension` names (compared without case): ".bmp" in
// the bitmap's pixel format, ".jpg"/".jpeg" as a baseline colour JPEG at the options' quality
// (90 unless set), ".png" as a palette PNG for 1, 4, 8 bits and 8-bit RGB otherwise (with the
// transparent colour), ".webp" lossy at the quality or lossless, ".tif"/".tiff" deflate-compressed
// in the bitmap's depth, ".gif" with the bitmap's palette (deeper bitmaps on the half-tone palette)
// and its transparent colour; ".heic", ".heif" and ".avif" as JPEG. An existing file is replaced
// only by a completely written one. Any other extension writes nothing.
// Throws FileError naming the path when the file cannot be written.
void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path,
                     const WriteOptions& options = {});

// `fileName` with its extension (from the last ".") replaced by `extension` (".jpg"); a name
// without "." gets `extension` appended.
std::string WithExtension(const std::string& fileName, const std::string& extension);
// The file name a processed `source` is written under: its own, or for a format that is never
// written (IsReadOnlyExt) the name with ".jpg".
std::string OutputFileName(const std::string& source);
// The lower-cased extension of OutputFileName(source): the format a processed `source` is
// written in.
std::string OutputExt(const std::string& source);
// The output path of a processed file: the output folder text exactly as typed (not trimmed),
// "/", and OutputFileName(source). A folder typed with a trailing "/" gives "//", which names
// the same file.
std::string OutputPath(const std::string& folderText, const std::string& source);

}  // namespace tessaly
