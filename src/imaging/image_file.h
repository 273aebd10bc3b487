#pragma once
// Reading and writing picture files by the lower-cased extension of their name (never by their
// content), and the rule that names output files.
#include <string>

#include "imaging/photo_data.h"
#include "platform/bitmap.h"
#include "platform/kit_image.h"

namespace tessaly {

// The extension of `path`: from its last "." to the end, provided that "." lies after the last
// "/"; otherwise "". Case is kept (".JPG"). ":" is an ordinary character.
std::string ExtractFileExt(const std::string& path);
// The file name of `path`: everything after its last "/" (all of it when there is none).
std::string ExtractFileName(const std::string& path);
// ExtractFileExt(path) with ASCII letters lower-cased.
std::string LowerExt(const std::string& path);
// True for the extensions the program reads and writes: ".bmp", ".jpg", ".jpeg", ".png"
// (compared without case).
bool IsKnownExt(const std::string& extension);
// The imaging kit's file type for an extension (compared without case): ".bmp" 1, ".jpg" and
// ".jpeg" 3, ".png" 4, anything else 0 (none).
int KitTypeByExt(const std::string& extension);

// Reads the file at `path` into `bitmap` by its lower-cased extension: ".bmp" as a Windows
// bitmap in its stored format, ".jpg"/".jpeg" and ".png" through their codecs (formats as the
// codecs give them). Any other extension reads nothing and leaves `bitmap` exactly as it was.
// A JPEG stored sideways or mirrored (EXIF orientation 2 … 8) comes out upright while the
// output options say so (ActiveOutputOptions().uprightOnLoad).
// Throws FileError naming the path when the file cannot be opened, ImageReadError when its content
// is not of the format the extension names.
void LoadBitmapByExt(const std::string& path, Bitmap& bitmap);

// Writes `bitmap` to `path` in the format `extension` names (compared without case): ".bmp" in
// the bitmap's pixel format, ".jpg"/".jpeg" as a baseline colour JPEG at the output options'
// quality (90 unless chosen otherwise), ".png" as a palette PNG for 1, 4, 8 bits and 8-bit RGB
// otherwise (with the transparent colour). An existing file is replaced only by a completely
// written one. Any other extension writes nothing.
// Made from the file `source` (may be empty), the output takes over its colour profile,
// resolution and, unless the output options strip them, its EXIF, XMP and IPTC tags; the options'
// name policy may write it under a numbered name or skip it, and the source's modification time
// is copied when chosen.
// Throws FileError naming the path when the file cannot be written.
void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path,
                     const std::string& source);
// The same for a picture made from no file.
void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path);

// Writes `bitmap` to `path` as a JPEG of `quality`, made from `source` as SaveBitmapByExt says.
void SaveJpegFrom(const Bitmap& bitmap, const std::string& path, int quality,
                  const std::string& source);
// Writes R, G, B, A rows (4 × width bytes each, top-down) to `path` as an RGBA PNG, made from
// `source` as SaveBitmapByExt says.
void SavePngRgbaFrom(int width, int height, const uint8_t* rgba, const std::string& path,
                     const std::string& source);

// True when loading the JPEG file `path` turns its picture upright (an EXIF orientation 2 … 8
// while the output options turn pictures upright).
bool TurnedOnLoad(const std::string& path);

// Writes `encoded`, a complete file of `format` holding a `width` × `height` picture, to `path`,
// made from `source` as SaveBitmapByExt says.
void SaveEncodedFrom(std::vector<uint8_t> encoded, PhotoFormat format, int width, int height,
                     const std::string& path, const std::string& source);

// Loads `path` into the kit picture by the format `code` names (the content decides when that
// fails, KitImage::Load); a JPEG comes out upright as LoadBitmapByExt says. False when nothing
// could be read.
bool LoadKitPicture(const std::string& path, int code, KitImage& picture);
// LoadKitPicture with the format the extension of `path` names.
bool LoadKitByExt(const std::string& path, KitImage& picture);
// Writes the kit picture to `path` in the format `code` names (JPEG at the output options'
// quality), made from `source` as SaveBitmapByExt says. False, writing nothing, for an empty
// picture or a code the kit does not encode; true also when the name policy skips the file.
// Throws FileError naming the path when the file cannot be written.
bool SaveKitPicture(const KitImage& picture, const std::string& path, int code,
                    const std::string& source);

// The output path of a processed file: the output folder text exactly as typed (not trimmed),
// "/", and the file name of `source`. A folder typed with a trailing "/" gives "//", which names
// the same file.
std::string OutputPath(const std::string& folderText, const std::string& source);

}  // namespace tessaly
