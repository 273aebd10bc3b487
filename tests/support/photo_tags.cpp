/*
 * Writes metadata into test photos through Exiv2, reads it back into a plain struct, and builds a
 * colour profile to embed. Writing and reading use the same keys, so a test can tag a file, run it
 * through the program and compare. Both call ReadPhotoData first, for its start-up of the library.
 */
#include "support/photo_tags.h"

#include <exiv2/exiv2.hpp>

#include "platform/jpeg_codec.h"
#include "support/support.h"

namespace tessaly::test {

void WritePhotoTags(const std::string& path, const PhotoTagsSpec& spec) {
  ReadPhotoData(path);  // starts the metadata library the way the program does
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
  // Loads the existing tags so that writeMetadata() keeps those the spec leaves unset.
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  // The C++ type picks the tag's stored type: uint16_t gives a Short, and uint32_t below gives a
  // Long.
  if (spec.orientation) exif["Exif.Image.Orientation"] = uint16_t(spec.orientation);
  if (!spec.dateTaken.empty()) exif["Exif.Photo.DateTimeOriginal"] = spec.dateTaken;
  if (!spec.gps.empty()) exif["Exif.GPSInfo.GPSLatitudeRef"] = spec.gps;
  if (spec.pixelDimensions) {
    exif["Exif.Photo.PixelXDimension"] = uint32_t(image->pixelWidth());
    exif["Exif.Photo.PixelYDimension"] = uint32_t(image->pixelHeight());
  }
  if (spec.thumbnail) {
    const std::vector<uint8_t> thumb = EncodeJpeg(MakePattern(16, 12), 80);
    exif["Exif.Image.Make"] = "Tessaly test camera";  // a thumbnail needs an IFD0 to sit beside
    Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), long(thumb.size()));
  }
  if (!spec.xmpTitle.empty()) image->xmpData()["Xmp.dc.title"] = "lang=x-default " + spec.xmpTitle;
  if (!spec.iptcCaption.empty()) image->iptcData()["Iptc.Application2.Caption"] = spec.iptcCaption;
  if (!spec.icc.empty()) {
    Exiv2::DataBuf icc(spec.icc.data(), long(spec.icc.size()));
    image->setIccProfile(icc);
  }
  image->writeMetadata();
}

PhotoTagsRead ReadPhotoTags(const std::string& path) {
  ReadPhotoData(path);
  PhotoTagsRead r;
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  const Exiv2::ExifData& exif = image->exifData();
  r.exif = !exif.empty();
  r.xmp = !image->xmpData().empty();
  r.iptc = !image->iptcData().empty();
  auto text = [&](const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
  };
  auto number = [&](const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? -1L : it->toLong();
  };
  // Turns the −1 of a missing tag into 0.
  r.orientation = int(std::max(0L, number("Exif.Image.Orientation")));
  r.dateTaken = text("Exif.Photo.DateTimeOriginal");
  r.gps = text("Exif.GPSInfo.GPSLatitudeRef");
  r.pixelX = number("Exif.Photo.PixelXDimension");
  r.pixelY = number("Exif.Photo.PixelYDimension");
  r.thumbnail = Exiv2::ExifThumbC(exif).copy().size_ > 0;
  const auto title = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"));
  // Component 0 is the default-language text without the "lang=" prefix used when writing.
  if (title != image->xmpData().end()) r.xmpTitle = title->toString(0);
  const auto caption = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
  if (caption != image->iptcData().end()) r.iptcCaption = caption->toString();
  if (image->iccProfileDefined()) {
    const Exiv2::DataBuf* icc = image->iccProfile();
    // The buffer belongs to the image, so the bytes are copied out before it goes away.
    r.icc.assign(icc->pData_, icc->pData_ + icc->size_);
  }
  return r;
}

std::vector<uint8_t> MakeIccProfile(const std::string& description) {
  std::vector<uint8_t> p(128, 0);
  // ICC numbers are big-endian, whatever the host's byte order.
  auto put32 = [&](size_t at, uint32_t v) {
    p[at] = uint8_t(v >> 24), p[at + 1] = uint8_t(v >> 16), p[at + 2] = uint8_t(v >> 8);
    p[at + 3] = uint8_t(v);
  };
  auto put4 = [&](size_t at, const char* s) { std::copy(s, s + 4, p.begin() + long(at)); };
  put32(8, 0x02100000);  // version 2.1
  put4(12, "mntr");
  put4(16, "RGB ");
  put4(20, "XYZ ");
  put4(36, "acsp");
  // one tag: the description, as a textDescriptionType
  std::vector<uint8_t> desc = {'d', 'e', 's', 'c', 0, 0, 0, 0};
  // The length counts the terminating zero: "Test" gives 5.
  const uint32_t n = uint32_t(description.size() + 1);
  for (int s = 24; s >= 0; s -= 8) desc.push_back(uint8_t(n >> s));
  desc.insert(desc.end(), description.begin(), description.end());
  desc.push_back(0);
  desc.resize(desc.size() + 12 + 67, 0);  // no Unicode or Macintosh description
  p.resize(128 + 4 + 12, 0);
  put32(128, 1);
  put4(132, "desc");
  // The description starts right after the header and the tag table, at 128 + 4 + 12 = 144, so
  // this is taken before the data is appended.
  put32(136, uint32_t(p.size()));
  put32(140, uint32_t(desc.size()));
  p.insert(p.end(), desc.begin(), desc.end());
  while (p.size() % 4) p.push_back(0);
  // Written last, when the padded size is known. A five-character description takes 97 bytes,
  // making 241, padded to 244; the tag entry keeps 97.
  put32(0, uint32_t(p.size()));
  return p;
}

}  // namespace tessaly::test
