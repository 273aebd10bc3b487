#pragma once
// The EXIF, XMP and IPTC work done by the metadata library (Exiv2). It lives in a module of its
// own (src/imaging/tags/, tessaly-photo-tags.so) that the program opens the first time a file
// holds tags: most JPEGs carry none, and a start without the library, its XML parser and its
// compression libraries spends a fraction of the time in the dynamic loader. The module and the
// program are built together; the table below is their whole interface.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/extended_xmp.h"
#include "imaging/photo_data.h"
#include "platform/program_module.h"

namespace tessaly {

// What the library read from a file or from a container's blocks.
struct FileTags {
  std::shared_ptr<const PhotoTags> tags;  // null when there is no tag at all
  int orientation = 0;                    // the EXIF orientation 1 … 8; 0 when none is stated
  std::vector<uint8_t> icc;               // the profile the library found (not a JPEG's)
  bool tiffPage = false;                  // a TIFF page: `resolution` is what its tags state
  Resolution resolution;                  // (kNone when they state none)
  std::vector<std::string> warnings;      // for the user, as PhotoData::warnings
};

// The tags written into an output of a new size.
struct EncodedTags {
  std::vector<uint8_t> exif;  // TIFF header on
  std::string xmp;            // the XMP packet
  JpegXmp jpegXmp;            // the same in a JPEG's segments (with forJpeg)
  std::vector<uint8_t> iptc;  // the Photoshop resource block holding the IPTC data
  bool hadXmp = false;        // the source holds XMP (so an empty packet means it was lost)
};

// How a file's tags are read: a JPEG's extended XMP is put together from `extendedXmp`; a TIFF
// page's layout tags are removed and its resolution tags read.
enum class TagFileKind : int { kJpeg, kTiff, kOther };

inline constexpr int kPhotoTagsModuleVersion = 1;
inline constexpr const char* kPhotoTagsModuleFile = kProgramModules[0];
inline constexpr char kPhotoTagsModuleEntry[] = "tessaly_photo_tags_module";

// None of these throws beyond std::bad_alloc: tags the library cannot read or write are left out.
struct PhotoTagsModule {
  int version;  // kPhotoTagsModuleVersion of the build that made the module
  // The tags of a file's EXIF block (TIFF header on) and XMP packet (WebP, HEIF containers).
  void (*readBlocks)(const std::vector<uint8_t>& exif, const std::string& xmp, FileTags& out);
  // The tags of the file at `path`.
  void (*readFile)(const std::string& path, TagFileKind kind,
                   const std::vector<std::vector<uint8_t>>& extendedXmp, FileTags& out);
  // The value of the EXIF tag `key` ("Exif.Photo.DateTimeOriginal") as text; "" when missing.
  std::string (*exifText)(const PhotoTags& tags, const char* key);
  // The tags of an output of `width` × `height` saying `orientation`, without the thumbnail.
  EncodedTags (*encode)(const PhotoTags& tags, int width, int height, int orientation, bool forJpeg);
  // Writes the tags into `tiff`, a TIFF file our encoder wrote; the file's own description of its
  // pixels stays. `tiff` is unchanged when the library cannot.
  void (*embedInTiff)(std::vector<uint8_t>& tiff, const PhotoTags& tags, int width, int height,
                      int orientation);
};

// The module's table, opened on the first call; null when the module is missing or of another
// build (tags are then neither read nor written).
const PhotoTagsModule* PhotoTagsLibrary();

}  // namespace tessaly
