// The metadata module: everything the program does with Exiv2, built as a shared object of its
// own and opened when the first file with tags is met (src/imaging/photo_tags.h). Only its entry
// is visible outside it.
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <map>
#include <mutex>

#include "imaging/photo_tags.h"

namespace tessaly {

struct PhotoTags {
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  Exiv2::IptcData iptc;
  Exiv2::ByteOrder byteOrder = Exiv2::littleEndian;
};

namespace {

// The XMP toolkit keeps global state; it is started once, guarded for the runner's workers.
void LockXmp(void* mutex, bool lock) {
  if (lock) {
    static_cast<std::mutex*>(mutex)->lock();
  } else {
    static_cast<std::mutex*>(mutex)->unlock();
  }
}
void StartMetadataLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    static std::mutex xmpMutex;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);  // damaged tags are left out, not reported
    Exiv2::XmpParser::initialize(LockXmp, &xmpMutex);
    // The namespace of the note that names an extended XMP packet.
    Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
  });
}

// The EXIF tags of an output of `width` × `height`: its orientation, new pixel dimensions, no
// thumbnail.
Exiv2::ExifData OutputExif(const PhotoTags& tags, int width, int height, int orientation) {
  Exiv2::ExifData exif = tags.exif;
  auto set = [&](const char* key, auto value) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end()) *it = value;
  };
  set("Exif.Image.Orientation", uint16_t(orientation));
  set("Exif.Photo.PixelXDimension", uint32_t(width));
  set("Exif.Photo.PixelYDimension", uint32_t(height));
  Exiv2::ExifThumb(exif).erase();
  return exif;
}

// The XMP of an output, changed as OutputExif changes the EXIF tags.
Exiv2::XmpData OutputXmp(const PhotoTags& tags, int width, int height, int orientation) {
  Exiv2::XmpData xmp = tags.xmp;
  auto set = [&](const char* key, const std::string& value) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it != xmp.end()) it->setValue(value);
  };
  set("Xmp.tiff.Orientation", std::to_string(orientation));
  set("Xmp.exif.PixelXDimension", std::to_string(width));
  set("Xmp.exif.PixelYDimension", std::to_string(height));
  set("Xmp.tiff.ImageWidth", std::to_string(width));
  set("Xmp.tiff.ImageLength", std::to_string(height));
  for (auto it = xmp.begin(); it != xmp.end();) {
    it = it->key().rfind("Xmp.xmp.Thumbnails", 0) == 0 ? xmp.erase(it) : std::next(it);
  }
  return xmp;
}

// `xmp` as written into a JPEG (JpegXmp); empty when the library cannot encode it.
JpegXmp SplitXmpForJpeg(const Exiv2::XmpData& xmp) {
  JpegXmp out;
  if (Exiv2::XmpParser::encode(out.standard, xmp, Exiv2::XmpParser::useCompactFormat) != 0) {
    return JpegXmp{};
  }
  if (out.standard.size() <= kMaxStandardXmp) return out;
  // Small properties stay in the standard packet, large ones (with their whole structure) move.
  std::map<std::string, size_t> sizes;
  for (const Exiv2::Xmpdatum& datum : xmp) sizes[TopXmpProperty(datum.key())] += datum.size() + datum.key().size();
  Exiv2::XmpData standard, extended;
  for (const Exiv2::Xmpdatum& datum : xmp) {
    (sizes[TopXmpProperty(datum.key())] < 1024 ? standard : extended).add(datum);
  }
  // The extended packet is written without the packet wrapper.
  if (Exiv2::XmpParser::encode(out.extended, extended,
                               Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitPacketWrapper) != 0) {
    return JpegXmp{};
  }
  out.guid = Md5Hex(out.extended);
  standard["Xmp.xmpNote.HasExtendedXMP"] = out.guid;
  if (Exiv2::XmpParser::encode(out.standard, standard, Exiv2::XmpParser::useCompactFormat) == 0 &&
      out.standard.size() <= kMaxStandardXmp) {
    return out;
  }
  // Even the small properties are too many: all of them move, and the standard packet only
  // names the extension.
  if (Exiv2::XmpParser::encode(out.extended, xmp,
                               Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitPacketWrapper) != 0) {
    return JpegXmp{};
  }
  out.guid = Md5Hex(out.extended);
  Exiv2::XmpData note;
  note["Xmp.xmpNote.HasExtendedXMP"] = out.guid;
  if (Exiv2::XmpParser::encode(out.standard, note, Exiv2::XmpParser::useCompactFormat) != 0) return JpegXmp{};
  return out;
}

// Puts the extended XMP the main packet of `xmp` names into it (a property of the main packet
// stays as it is); a missing or damaged extension is a warning.
void TakeExtendedXmp(Exiv2::XmpData& xmp, const std::vector<std::vector<uint8_t>>& parts,
                     FileTags& out) {
  const auto note = xmp.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP"));
  if (note == xmp.end()) return;
  const std::string guid = note->toString();
  std::string problem;
  const std::string packet = AssembleExtendedXmp(parts, guid, problem);
  Exiv2::XmpData extended;
  if (!packet.empty() && Exiv2::XmpParser::decode(extended, packet) != 0) {
    problem = "the extended XMP data cannot be read; only the main XMP packet was kept";
  }
  if (!problem.empty()) {
    out.warnings.push_back(problem);
    return;  // the main packet keeps its note: the extension it names is not ours to drop
  }
  xmp.erase(note);
  for (const Exiv2::Xmpdatum& datum : extended) {
    if (xmp.findKey(Exiv2::XmpKey(datum.key())) == xmp.end()) xmp.add(datum);
  }
}

// The resolution a TIFF page states in its tags (unit 1 is an aspect ratio).
Resolution TiffResolution(const Exiv2::ExifData& exif) {
  Resolution r;
  const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
  const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
  if (x == exif.end() || y == exif.end() || x->count() == 0 || y->count() == 0) return r;
  const auto unitTag = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
  const long unit = unitTag == exif.end() || unitTag->count() == 0 ? 2 : unitTag->toLong();
  const float fx = x->toFloat(), fy = y->toFloat();
  if (!(fx >= 0.5f && fy >= 0.5f && fx < 1e9f && fy < 1e9f)) return r;
  r.x = uint32_t(std::lround(fx)), r.y = uint32_t(std::lround(fy));
  r.unit = unit == 3 ? Resolution::kPerCm : unit == 1 ? Resolution::kAspect : Resolution::kPerInch;
  return r;
}

// Removes the tags of a TIFF source that describe its own pages (sizes, samples, strips, other
// pages), which no output made from it shares; its camera tags stay.
void WithoutPageLayout(Exiv2::ExifData& exif) {
  static const char* const kLayout[] = {
      "NewSubfileType", "SubfileType", "ImageWidth", "ImageLength", "BitsPerSample",
      "Compression", "PhotometricInterpretation", "Thresholding", "FillOrder", "StripOffsets",
      "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "PlanarConfiguration", "Predictor",
      "ColorMap", "TileWidth", "TileLength", "TileOffsets", "TileByteCounts", "SubIFDs",
      "InkSet", "ExtraSamples", "SampleFormat", "SMinSampleValue", "SMaxSampleValue",
      "JPEGTables", "JPEGProc", "JPEGInterchangeFormat", "JPEGInterchangeFormatLength",
      "YCbCrCoefficients", "YCbCrSubSampling", "YCbCrPositioning", "ReferenceBlackWhite",
      "InterColorProfile", "XMLPacket", "IPTCNAA", "ImageResources", "PageNumber"};
  for (auto it = exif.begin(); it != exif.end();) {
    const std::string group = it->groupName();
    // Image2, Image3 … and SubImage1 … are the other pages and their reductions.
    bool layout = (group != "Image" && group.rfind("Image", 0) == 0) ||
                  group.rfind("SubImage", 0) == 0 || group == "Thumbnail";
    if (group == "Image") {
      for (const char* name : kLayout) layout = layout || it->tagName() == name;
    }
    // Orientation 1 says what a page without the tag says.
    layout = layout || (it->key() == "Exif.Image.Orientation" && it->count() > 0 && it->toLong() == 1);
    it = layout ? exif.erase(it) : std::next(it);
  }
}

// Hands the tags over with their orientation; no tag at all gives none.
void Take(std::shared_ptr<PhotoTags> tags, FileTags& out) {
  const auto it = tags->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (it != tags->exif.end() && it->count() > 0) {
    const long v = it->toLong();
    if (v >= 1 && v <= 8) out.orientation = int(v);
  }
  if (!tags->exif.empty() || !tags->xmp.empty() || !tags->iptc.empty()) out.tags = std::move(tags);
}

void ReadBlocks(const std::vector<uint8_t>& exif, const std::string& xmp, FileTags& out) {
  StartMetadataLibrary();
  try {
    auto tags = std::make_shared<PhotoTags>();
    if (!exif.empty()) {
      tags->byteOrder = Exiv2::ExifParser::decode(tags->exif, exif.data(), uint32_t(exif.size())) ==
                                Exiv2::bigEndian
                            ? Exiv2::bigEndian
                            : Exiv2::littleEndian;
    }
    if (!xmp.empty()) Exiv2::XmpParser::decode(tags->xmp, xmp);
    Take(std::move(tags), out);
  } catch (const std::exception&) {
    // damaged tags: the pixels are still worth writing, without them
  }
}

void ReadFile(const std::string& path, TagFileKind kind,
              const std::vector<std::vector<uint8_t>>& extendedXmp, FileTags& out) {
  StartMetadataLibrary();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    if (!image.get()) return;
    image->readMetadata();
    if (kind != TagFileKind::kJpeg && image->iccProfileDefined()) {
      const Exiv2::DataBuf* icc = image->iccProfile();
      out.icc.assign(icc->pData_, icc->pData_ + icc->size_);
    }
    auto tags = std::make_shared<PhotoTags>();
    tags->exif = image->exifData();
    tags->xmp = image->xmpData();
    if (kind == TagFileKind::kJpeg) TakeExtendedXmp(tags->xmp, extendedXmp, out);
    tags->iptc = image->iptcData();
    tags->byteOrder = image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
    if (kind == TagFileKind::kTiff) {
      out.tiffPage = true;
      out.resolution = TiffResolution(tags->exif);
      WithoutPageLayout(tags->exif);
    }
    Take(std::move(tags), out);
  } catch (const std::exception&) {
    // damaged or unreadable tags: the pixels are still worth writing, without them
  }
}

std::string ExifText(const PhotoTags& tags, const char* key) {
  try {
    const auto it = tags.exif.findKey(Exiv2::ExifKey(key));
    return it == tags.exif.end() ? "" : it->toString();
  } catch (const std::exception&) {
    return "";
  }
}

EncodedTags Encode(const PhotoTags& tags, int width, int height, int orientation, bool forJpeg) {
  StartMetadataLibrary();
  EncodedTags out;
  out.hadXmp = !tags.xmp.empty();
  try {
    if (!tags.exif.empty()) {
      const Exiv2::ExifData exif = OutputExif(tags, width, height, orientation);
      Exiv2::Blob blob;
      Exiv2::ExifParser::encode(blob, nullptr, 0, tags.byteOrder, exif);
      out.exif.assign(blob.begin(), blob.end());
    }
  } catch (const std::exception&) {
    out.exif.clear();  // tags the library cannot write again are left out
  }
  try {
    if (!tags.xmp.empty()) {
      const Exiv2::XmpData xmp = OutputXmp(tags, width, height, orientation);
      if (forJpeg) {
        out.jpegXmp = SplitXmpForJpeg(xmp);
      } else if (Exiv2::XmpParser::encode(out.xmp, xmp, Exiv2::XmpParser::useCompactFormat) != 0) {
        out.xmp.clear();
      }
    }
  } catch (const std::exception&) {
    out.xmp.clear();
    out.jpegXmp = JpegXmp{};
  }
  try {
    if (!tags.iptc.empty()) {
      const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, tags.iptc);
      out.iptc.assign(irb.pData_, irb.pData_ + irb.size_);
    }
  } catch (const std::exception&) {
    out.iptc.clear();
  }
  return out;
}

void EmbedInTiff(std::vector<uint8_t>& tiff, const PhotoTags& tags, int width, int height,
                 int orientation) {
  StartMetadataLibrary();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(tiff.data(), long(tiff.size()));
    if (!image.get() || image->imageType() != Exiv2::ImageType::tiff) return;
    image->readMetadata();
    {
      Exiv2::ExifData exif = OutputExif(tags, width, height, orientation);
      // The file's own description of its pixels stays as the encoder wrote it.
      for (const Exiv2::Exifdatum& own : image->exifData()) {
        if (own.key() == "Exif.Image.Orientation") continue;  // the output's own, set by the caller
        const auto it = exif.findKey(Exiv2::ExifKey(own.key()));
        if (it != exif.end()) exif.erase(it);
        exif.add(own);
      }
      image->setExifData(exif);
      image->setXmpData(OutputXmp(tags, width, height, orientation));
      image->setIptcData(tags.iptc);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) return;
    std::vector<uint8_t> written(size_t(io.size()));
    if (io.read(written.data(), long(written.size())) == long(written.size())) tiff = std::move(written);
    io.close();
  } catch (const std::exception&) {
    // tags the library cannot write: the picture is written without them
  }
}

constexpr PhotoTagsModule kModule = {kPhotoTagsModuleVersion, ReadBlocks, ReadFile, ExifText,
                                     Encode, EmbedInTiff};

}  // namespace

}  // namespace tessaly

extern "C" __attribute__((visibility("default"))) const tessaly::PhotoTagsModule*
tessaly_photo_tags_module() {
  return &tessaly::kModule;
}
