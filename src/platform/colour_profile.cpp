/*
 * Identifies an ICC profile's colour space, rebuilds a profile split into numbered chunks, and
 * converts CMYK rows to sRGB through LittleCMS. AssembleJpegProfile reports a bad set through
 * problem instead of throwing, and leaves icc empty. CmykToSrgb::For goes on only when
 * ProfileColourSpace finds CMYK, and returns null if LittleCMS cannot build the transform. Each
 * converter owns its own context, reached through the transform.
 */
#include "platform/colour_profile.h"

#include <lcms2.h>

#include <cstring>

namespace tessaly {

ProfileSpace ProfileColourSpace(const std::vector<uint8_t>& icc) {
  // The signature occupies bytes 16 to 19, so 20 bytes are the least that can be compared.
  if (icc.size() < 20) return ProfileSpace::kNone;
  const char* space = reinterpret_cast<const char*>(icc.data() + 16);
  if (std::memcmp(space, "RGB ", 4) == 0) return ProfileSpace::kRgb;
  if (std::memcmp(space, "GRAY", 4) == 0) return ProfileSpace::kGrey;
  if (std::memcmp(space, "CMYK", 4) == 0) return ProfileSpace::kCmyk;
  return ProfileSpace::kOther;
}

AssembledProfile AssembleJpegProfile(const std::vector<IccChunk>& chunks) {
  AssembledProfile result;
  if (chunks.empty()) return result;
  const int count = chunks.front().count;
  std::vector<const IccChunk*> byNumber(size_t(count > 0 ? count : 0), nullptr);
  for (const IccChunk& chunk : chunks) {
    // The count and range tests come first because they keep the slot lookup in bounds; a slot
    // already filled means a repeated number.
    if (count <= 0 || chunk.count != count || chunk.number < 1 || chunk.number > count ||
        byNumber[size_t(chunk.number - 1)]) {
      result.problem = "the colour profile's parts do not fit together; it was left out";
      return result;
    }
    byNumber[size_t(chunk.number - 1)] = &chunk;
  }
  size_t present = 0;
  for (const IccChunk* chunk : byNumber) present += chunk ? 1 : 0;
  if (present != byNumber.size()) {
    result.problem = "the colour profile is incomplete (" + std::to_string(present) + " of " +
                     std::to_string(count) + " parts); it was left out";
    return result;
  }
  for (const IccChunk* chunk : byNumber) {
    result.icc.insert(result.icc.end(), chunk->data, chunk->data + chunk->size);
  }
  return result;
}

std::unique_ptr<CmykToSrgb> CmykToSrgb::For(const std::vector<uint8_t>& icc, bool inverted) {
  if (ProfileColourSpace(icc) != ProfileSpace::kCmyk) return nullptr;
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (!context) return nullptr;
  cmsHPROFILE in = cmsOpenProfileFromMemTHR(context, icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfileTHR(context);
  cmsHTRANSFORM transform = nullptr;
  if (in && out) {
    transform = cmsCreateTransformTHR(context, in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out,
                                      TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  }
  // A finished transform no longer needs its profiles, so both are closed whether or not it was
  // created.
  if (in) cmsCloseProfile(in);
  if (out) cmsCloseProfile(out);
  if (!transform) {
    cmsDeleteContext(context);
    return nullptr;
  }
  return std::unique_ptr<CmykToSrgb>(new CmykToSrgb(transform));
}

CmykToSrgb::~CmykToSrgb() {
  // The context is fetched while the transform still exists, and deleted last because the
  // transform belongs to it.
  cmsContext context = cmsGetTransformContextID(static_cast<cmsHTRANSFORM>(transform_));
  cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  cmsDeleteContext(context);
}

void CmykToSrgb::Row(const uint8_t* cmyk, int width, uint8_t* bgr) const {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, bgr, cmsUInt32Number(width));
}

}  // namespace tessaly
