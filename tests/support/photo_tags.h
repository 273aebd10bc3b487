#pragma once
// Writing and reading back the tags of test photos with the metadata library, so fixtures carry
// EXIF, XMP, IPTC and colour profiles the way cameras and editors write them.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/photo_data.h"

namespace tessaly::test {

struct PhotoTagsSpec {
  int orientation = 0;              // 0: no orientation tag
  std::string dateTaken;            // Exif.Photo.DateTimeOriginal, "" for none
  bool thumbnail = false;           // an embedded JPEG thumbnail
  bool pixelDimensions = false;     // Exif.Photo.PixelXDimension/PixelYDimension of the file
  std::string gps;                  // Exif.GPSInfo.GPSLatitudeRef, "" for none
  std::string xmpTitle;             // Xmp.dc.title, "" for none
  std::string iptcCaption;          // Iptc.Application2.Caption, "" for none
  std::vector<uint8_t> icc;         // colour profile, empty for none
};

// Adds the tags of `spec` to the JPEG or PNG file at `path`.
void WritePhotoTags(const std::string& path, const PhotoTagsSpec& spec);

struct PhotoTagsRead {
  bool exif = false, xmp = false, iptc = false;
  int orientation = 0;  // 0 when the tag is missing
  std::string dateTaken, gps, xmpTitle, iptcCaption;
  long pixelX = -1, pixelY = -1;
  bool thumbnail = false;
  std::vector<uint8_t> icc;
};
// The tags the metadata library reads from the file at `path`.
PhotoTagsRead ReadPhotoTags(const std::string& path);

// A small but well-formed RGB display profile named `description`.
std::vector<uint8_t> MakeIccProfile(const std::string& description);

// `job` carrying `options` as its output options (a job made in a test has the design values).
template <class Job>
Job WithOutput(Job job, const OutputOptions& options) {
  job.SetOutputOptions(options);
  return job;
}

}  // namespace tessaly::test
