#pragma once
// Reading and writing picture files by the lower-cased extension of their name (never by their
// content), and the rule that names output files.
#include <string>
#include <vector>

#include "imaging/photo_data.h"
#include "platform/bitmap.h"
#include "platform/deep_picture.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"

namespace tessaly {

// The extension of `path`: from its last "." to the end, provided that "." lies after the last
// "/"; otherwise "". Case is kept (".JPG"). ":" is an ordinary character.
std::string ExtractFileExt(const std::string& path);
// The file name of `path`: everything after its last "/" (all of it when there is none).
std::string ExtractFileName(const std::string& path);
// ExtractFileExt(path) with ASCII letters lower-cased, the rarer spellings of JPEG (".jpe",
// ".jfif") given as ".jpg": the extension as the format it names.
std::string LowerExt(const std::string& path);
// True for the extensions the program reads (compared without case): ".bmp", ".jpg", ".jpeg",
// ".jpe", ".jfif", ".png", ".webp", ".tif", ".tiff", ".gif", ".heic", ".heif", ".avif".
bool IsKnownExt(const std::string& extension);
// Why the entry `path` is no picture this program reads, by its name alone (the format is chosen
// by the extension): "" for a known extension; "a folder, not a picture file" for a folder;
// otherwise "not a picture extension this program reads (\".ppm\")" or "(the name has none)",
// with a hint at "-" for a pipe or terminal such as /dev/stdin. Both programs skip such an entry
// with this reason and count it as not handled.
std::string NotAPictureReason(const std::string& path);
// True for the known extensions whose format is read but never written (".heic", ".heif",
// ".avif"): such pictures are written as JPEG under the name with ".jpg".
bool IsReadOnlyExt(const std::string& extension);
// The extensions the program offers (searches, open dialogs), lower-case, in its order; IsKnownExt
// also accepts ".jpe" and ".jfif".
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
// other extension reads nothing and leaves `bitmap` exactly as it was. A JPEG stored sideways or
// mirrored (EXIF orientation 2 … 8) comes out upright when `options` say so (uprightOnLoad).
// Throws FileError naming the path when the file cannot be opened, ImageReadError when its content
// is not of the format the extension names.
void LoadBitmapByExt(const std::string& path, Bitmap& bitmap, const OutputOptions& options);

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
// in the bitmap's depth, ".gif" with the bitmap's palette (deeper bitmaps on a palette of their own colours, adaptive beyond 256)
// and its transparent colour; ".heic", ".heif" and ".avif" as JPEG. An existing file is replaced
// only by a completely written one. Any other extension writes nothing.
// Throws FileError naming the path when the file cannot be written.
void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path,
                     const WriteOptions& options = {});
// The same for a picture made from the file `source` (may be empty), with WriteOptionsFor(source)
// at the JPEG quality of `output`, the job's output options: the output takes over the source's
// colour profile, resolution and, unless the options strip them, its EXIF, XMP and IPTC tags
// (JPEG, PNG, BMP outputs); the options' name policy may write it under a numbered name or skip
// it, and the source's modification time is copied when chosen. Every Save…From below takes the
// job's output options in the same way.
void SaveBitmapByExt(const Bitmap& bitmap, const std::string& extension, const std::string& path,
                     const std::string& source, const OutputOptions& output);

// Writes `bitmap` to `path` as a JPEG of `quality`, made from `source` as SaveBitmapByExt says.
void SaveJpegFrom(const Bitmap& bitmap, const std::string& path, int quality,
                  const std::string& source, const OutputOptions& options);
// Writes R, G, B, A rows (4 × width bytes each, top-down) to `path` as an RGBA PNG, made from
// `source` as SaveBitmapByExt says.
void SavePngRgbaFrom(int width, int height, const uint8_t* rgba, const std::string& path,
                     const std::string& source, const OutputOptions& options);
// Writes `encoded`, a complete file of `format` holding a `width` × `height` picture, to `path`,
// made from `source` as SaveBitmapByExt says.
void SaveEncodedFrom(std::vector<uint8_t> encoded, PhotoFormat format, int width, int height,
                     const std::string& path, const std::string& source,
                     const OutputOptions& options);

// True when a result written with the output extension `extension` holds transparency (PNG,
// WebP, TIFF, and GIF's transparent index).
bool HoldsAlpha(const std::string& extension);
// True when a result written with the output extension `extension` holds a palette picture as
// one (PNG, BMP, TIFF, GIF).
bool HoldsPalette(const std::string& extension);
// The pixels of the file at `path` as R, G, B, A bytes (rows top-down, not composited), turned
// upright as LoadBitmapByExt turns pictures, when its format holds transparency (PNG, WebP,
// TIFF, GIF) and it has some; false, with nothing read into `rgba`, otherwise. Throws as
// LoadBitmapByExt does.
bool LoadRgbaByExt(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
                   const OutputOptions& options);
// Writes R, G, B, A pixels to `path` in the format `extension` names with their transparency
// (PNG, WebP as WriteOptionsFor(source) says, TIFF; GIF with alpha below 128 clear; any other
// format composited over white), made from `source` as SaveBitmapByExt says.
void SaveRgbaByExt(int width, int height, const std::vector<uint8_t>& rgba,
                   const std::string& extension, const std::string& path, const std::string& source,
                   const OutputOptions& output);
// Writes palette indices as the GIF `path` (EncodeGifIndices), made from `source` as
// SaveBitmapByExt says (a GIF carries no photo data).
void SaveGifIndicesFrom(int width, int height, const std::vector<Color>& palette,
                        const std::vector<uint8_t>& indices, int transparentIndex,
                        const std::string& path, const std::string& source, const OutputOptions& output);

// The 16-bit samples of the PNG or TIFF file at `path`, every one kept and turned upright as
// LoadBitmapByExt turns pictures, when it stores 16 bits a sample (grey or colour, with or
// without alpha); false, with nothing read into `picture`, otherwise. Throws as LoadBitmapByExt.
// (With the output option that keeps the source's layout on, LoadBitmapByExt and LoadRgbaByExt
// give such a file's samples rounded to 8 bits, not cut to their high byte.)
bool LoadDeepByExt(const std::string& path, DeepPicture& picture, const OutputOptions& options);
// Writes a 16-bit picture to `path` in the format `extension` names: PNG and TIFF in 16 bits and
// the picture's grey or colour layout and alpha, every other format from the samples rounded to 8
// bits (as SaveRgbaByExt with alpha, else as SaveBitmapByExt), made from `source` as
// SaveBitmapByExt says.
void SaveDeepByExt(const DeepPicture& picture, const std::string& extension, const std::string& path,
                   const std::string& source, const OutputOptions& options);

// Where a JPEG made from `source` (may be empty) and meant for `path` goes, for an encoder that
// writes it as it goes (JpegRowWriter): the target the name policy picks ("" when an output of
// that name exists and is kept), and the photo data to write in its header, the same as
// SaveEncodedFrom puts into an encoded file. After the writer's Commit, FinishOutput.
struct JpegOutput {
  std::string target;
  JpegHeaderData header;
};
JpegOutput PlanJpegOutput(const std::string& path, const std::string& source, int width, int height,
                          const OutputOptions& options);
// What follows a file made from `source` once it is in place at `target`: it gets the source's
// modification time when the output options say so.
void FinishOutput(const std::string& source, const std::string& target, const OutputOptions& options);

// True when loading the JPEG file `path` turns its picture upright (an EXIF orientation 2 … 8
// while `options` turn pictures upright).
bool TurnedOnLoad(const std::string& path, const OutputOptions& options);

// Loads `path` into the kit picture by the format `code` names (the content decides when that
// fails, KitImage::Load); a JPEG comes out upright as LoadBitmapByExt says. False when nothing
// could be read.
bool LoadKitPicture(const std::string& path, int code, KitImage& picture, const OutputOptions& options);
// LoadKitPicture with the format the extension of `path` names.
bool LoadKitByExt(const std::string& path, KitImage& picture, const OutputOptions& options);
// Writes the kit picture to `path` in the format `code` names (JPEG and lossy WebP at the output
// options' quality), made from `source` as SaveBitmapByExt says. False, writing nothing, for an
// empty picture or a code the kit does not encode; true also when the name policy skips the file.
// Throws FileError naming the path when the file cannot be written.
bool SaveKitPicture(const KitImage& picture, const std::string& path, int code,
                    const std::string& source, const OutputOptions& options);

// `fileName` with its extension (from the last ".") replaced by `extension` (".jpg"); a name
// without "." gets `extension` appended.
std::string WithExtension(const std::string& fileName, const std::string& extension);
// The extension of the output format `options` choose (".jpg", ".png", ".webp", ".tif"), or ""
// when each result keeps its source's format.
std::string ChosenOutputExt(const OutputOptions& options);
// The file name a processed `source` is written under: its own, or for a format that is never
// written (IsReadOnlyExt) the name with ".jpg"; with an output format chosen, the name with that
// format's extension. While a run plans its names (a name template, the folder tree), the
// planned name with that extension, which may hold folders ("2024/05/a.jpg").
std::string OutputFileName(const std::string& source, const OutputOptions& options);
// The name a processed `source` is written under in the format of `extension` (".jpg"), whatever
// the output format: the file-size tab always writes JPEG.
std::string OutputFileNameAs(const std::string& source, const std::string& extension);
// The lower-cased extension of OutputFileName(source): the format a processed `source` is
// written in.
std::string OutputExt(const std::string& source, const OutputOptions& options);
// True when a result with the output extension `extension` is written as a JPEG.
bool IsJpegOutputExt(const std::string& extension);
// The output path of a processed file: the output folder text exactly as typed (not trimmed),
// "/", and OutputFileName(source). A folder typed with a trailing "/" gives "//", which names
// the same file.
std::string OutputPath(const std::string& folderText, const std::string& source,
                       const OutputOptions& options);

}  // namespace tessaly
