#include "support/colour_fixtures.h"

#include <lcms2.h>

#include <algorithm>

#include "imaging/image_file.h"
#include "platform/color.h"
#include "support/photo_tags.h"

namespace tessaly::test {

namespace {

std::vector<uint8_t> Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

struct Transforms {
  cmsHTRANSFORM toLab, fromLab;
};

// CMYK (0 … 65535) to Lab: the ink model's colour, red and blue swapped.
int InksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto* t = static_cast<const Transforms*>(cargo);
  const double k = 1.0 - in[3] / 65535.0;
  const double rgb[3] = {(1.0 - in[2] / 65535.0) * k, (1.0 - in[1] / 65535.0) * k,
                         (1.0 - in[0] / 65535.0) * k};
  cmsCIELab lab;
  cmsDoTransform(t->toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

// Lab to CMYK: the inverse of InksToLab.
int LabToInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto* t = static_cast<const Transforms*>(cargo);
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3];
  cmsDoTransform(t->fromLab, &lab, rgb, 1);
  const double r = std::clamp(rgb[2], 0.0, 1.0), g = std::clamp(rgb[1], 0.0, 1.0),
               b = std::clamp(rgb[0], 0.0, 1.0);
  const double k = 1.0 - std::max({r, g, b});
  const double d = k < 1.0 ? 1.0 - k : 1.0;
  const double inks[4] = {(1.0 - r - k) / d, (1.0 - g - k) / d, (1.0 - b - k) / d, k};
  for (int i = 0; i < 4; ++i) out[i] = cmsUInt16Number(std::clamp(inks[i], 0.0, 1.0) * 65535.0 + 0.5);
  return 1;
}

}  // namespace

std::vector<uint8_t> MakeCmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  Transforms t{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
               cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  for (const auto& [tag, ins, outs, sampler] :
       {std::tuple{cmsSigAToB0Tag, 4u, 3u, &InksToLab}, std::tuple{cmsSigBToA0Tag, 3u, 4u, &LabToInks}}) {
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, ins, outs);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, ins, outs, nullptr);
    cmsStageSampleCLut16bit(table, sampler, &t, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    cmsWriteTag(profile, tag, pipeline);
    cmsPipelineFree(pipeline);
  }
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Swapped inks");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  cmsDeleteTransform(t.toLab);
  cmsDeleteTransform(t.fromLab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return Saved(profile);
}

std::vector<uint8_t> MakeGreyProfile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  return Saved(profile);
}

std::vector<uint8_t> MakeLargeRgbProfile(size_t size) {
  std::string description;
  for (size_t i = 0; description.size() < size; ++i) description += "wide gamut " + std::to_string(i) + " ";
  return MakeIccProfile(description);
}

std::vector<JpegSegment> ProfileSegments(const std::vector<uint8_t>& icc, size_t part) {
  std::vector<JpegSegment> segments;
  const size_t count = (icc.size() + part - 1) / part;
  for (size_t i = 0; i < count; ++i) {
    JpegSegment segment;
    segment.marker = 0xE2;
    const char name[] = "ICC_PROFILE";
    segment.data.assign(name, name + sizeof name);
    segment.data.push_back(uint8_t(i + 1));
    segment.data.push_back(uint8_t(count));
    const size_t from = i * part, to = std::min(icc.size(), from + part);
    segment.data.insert(segment.data.end(), icc.begin() + long(from), icc.begin() + long(to));
    segments.push_back(std::move(segment));
  }
  return segments;
}

std::vector<uint8_t> WithSegments(std::vector<uint8_t> jpeg, const std::vector<JpegSegment>& segments) {
  std::vector<uint8_t> inserted;
  for (const JpegSegment& segment : segments) {
    const size_t length = segment.data.size() + 2;
    inserted.insert(inserted.end(), {0xFF, uint8_t(segment.marker), uint8_t(length >> 8), uint8_t(length)});
    inserted.insert(inserted.end(), segment.data.begin(), segment.data.end());
  }
  jpeg.insert(jpeg.begin() + 2, inserted.begin(), inserted.end());
  return jpeg;
}

std::vector<uint8_t> EncodeHeif(const Bitmap& picture, heif_compression_format format, bool alpha,
                                const HeifExtras& extras) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  std::vector<uint8_t> out;
  if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, picture.width(), picture.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int step = alpha ? 4 : 3;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const Color c = PixelColor(picture, x, y);
        uint8_t* p = plane + size_t(y) * size_t(stride) + size_t(x) * size_t(step);
        p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c);
        if (alpha) p[3] = x < picture.width() / 2 ? 0 : 255;
      }
    if (!extras.icc.empty()) {
      heif_image_set_raw_color_profile(image, "prof", extras.icc.data(), extras.icc.size());
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok) {
      if (!extras.exif.empty()) {
        heif_context_add_exif_metadata(context, handle, extras.exif.data(), int(extras.exif.size()));
      }
      if (!extras.xmp.empty()) {
        heif_context_add_XMP_metadata(context, handle, extras.xmp.data(), int(extras.xmp.size()));
      }
      heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* bytes = static_cast<std::vector<uint8_t>*>(user);
                           bytes->insert(bytes->end(), static_cast<const uint8_t*>(data),
                                         static_cast<const uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                         }};
      heif_context_write(context, &writer, &out);
      heif_image_handle_release(handle);
    }
    heif_image_release(image);
    heif_encoder_release(encoder);
  }
  heif_context_free(context);
  return out;
}

RgbaPixels ReadRgbaPixels(const std::string& path) {
  RgbaPixels p;
  if (LoadRgbaByExt(path, p.rgba, p.width, p.height, OutputOptions{})) return p;
  Bitmap b;
  LoadBitmapByExt(path, b, OutputOptions{});
  p.width = b.width(), p.height = b.height();
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const Color c = PixelColor(b, x, y);
      p.rgba.insert(p.rgba.end(), {RedOf(c), GreenOf(c), BlueOf(c), 255});
    }
  return p;
}

}  // namespace tessaly::test
