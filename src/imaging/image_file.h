#pragma once
// Reading and writing picture files by the lower-cased extension of their name (never by their
// content), and the rule that names output files.
#include <string>

#include "platform/bitmap.h"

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
// Throws FileError naming the path when the file cannot be opened, ImageReadError when its content
// is not of the format the extension names.
void LoadBitmapByExt(const std::string& path, Bitmap& bitmap);

// Writes `bitmap` to `path` in the format `extension` names (compared without case): ".bmp" in
// the bitmap's pixel format, ".jpg"/".jpeg" as a baseline colour JPEG of quality 90, ".png" as a
// palette PNG for 1, 4, 8 bits and 8-bit RGB otherwise (with the transparent colour). An
// existing file is replaced only by a completely written one. Any other extension writes nothing.
// Throws FileError naming the path when the file cannot be written.
void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path);

// The output path of a processed file: the output folder text exactly as typed (not trimmed),
// "/", and the file name of `source`. A folder typed with a trailing "/" gives "//", which names
// the same file.
std::string OutputPath(const std::string& folderText, const std::string& source);

}  // namespace tessaly
