/*
 * Recognises HEIC and AVIF data, reads its claimed size and metadata, and decodes the primary
 * image into a bitmap through a libheif opened at run time. Calls into the library go through one
 * table of function pointers, filled under a lock on first use and shared from then on. The entry
 * points test the data's signature before they touch that table, so other formats never load the
 * library. Size and metadata queries answer a missing library or unreadable container with false
 * or an empty result, whereas decoding throws. Contexts, handles, images and options are held by
 * smart pointers whose deleters call through the same table.
 */
#include "platform/decode_limit.h"
#include "platform/heif_codec.h"

#include <dlfcn.h>
#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/errors.h"

namespace tessaly {

namespace {

// Being marked as never returning lets callers such as Heif() use a pointer right after the check
// that calls this.
[[noreturn]] void Fail(const std::string& reason) {
  throw ImageReadError("Cannot read the HEIF picture: " + reason);
}

// libheif and its codecs (HEVC and AV1 encoders and decoders) are large and build their tables
// when they load; they are opened at the first HEIC or AVIF file instead of at every start.
#define TESSALY_HEIF_FUNCTIONS(F)                                                            \
  F(heif_context_alloc) F(heif_context_free) F(heif_context_read_from_memory_without_copy)   \
  F(heif_context_get_primary_image_handle) F(heif_image_handle_release)                      \
  F(heif_image_handle_get_width) F(heif_image_handle_get_height)                             \
  F(heif_image_handle_has_alpha_channel) F(heif_image_handle_is_premultiplied_alpha)         \
  F(heif_decoding_options_alloc) F(heif_decoding_options_free) F(heif_decode_image)          \
  F(heif_image_release) F(heif_image_get_width) F(heif_image_get_height)                     \
  F(heif_image_get_plane_readonly) F(heif_image_get_bits_per_pixel_range)                   \
  F(heif_image_handle_get_color_profile_type) F(heif_image_handle_get_raw_color_profile_size) \
  F(heif_image_handle_get_raw_color_profile) F(heif_image_handle_get_number_of_metadata_blocks) \
  F(heif_image_handle_get_list_of_metadata_block_IDs) F(heif_image_handle_get_metadata_type) \
  F(heif_image_handle_get_metadata_content_type) F(heif_image_handle_get_metadata_size)      \
  F(heif_image_handle_get_metadata)

// Holds one pointer per name in the list above, typed from the library's own header so calls stay
// type-checked without linking to it. A function added to the list gets its field here and its
// lookup in TryHeif() with no further edit.
struct HeifApi {
#define TESSALY_HEIF_POINTER(name) decltype(&::name) name = nullptr;
  TESSALY_HEIF_FUNCTIONS(TESSALY_HEIF_POINTER)
#undef TESSALY_HEIF_POINTER
};

// The mutex guards the fields below while the library is opened or renamed. `tried` without
// `loaded` means an attempt failed, which is remembered so that later calls don't search the disk
// again.
struct HeifLibrary {
  std::mutex mutex;
  std::string fileName = "libheif.so.1";
  bool tried = false;
  bool loaded = false;
  HeifApi api;
};

HeifLibrary& Library() {
  static HeifLibrary library;
  return library;
}

// The functions of libheif, opened on first use; null when the library is not installed.
const HeifApi* TryHeif() {
  HeifLibrary& library = Library();
  // Held across the whole opening, so threads that arrive during the first load wait for its
  // outcome instead of starting a second one.
  std::lock_guard lock(library.mutex);
  if (!library.tried) {
    library.tried = true;
    // Never closed: the codecs it loads keep threads and tables for the rest of the run.
    void* handle = dlopen(library.fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Filled locally and copied to the shared table only when complete, so a library that lacks
    // one function counts as not installed and no half-filled table is handed out.
    HeifApi api;
    bool complete = handle != nullptr;
#define TESSALY_HEIF_LOOKUP(name)                                               \
  if (complete) {                                                               \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));       \
    complete = api.name != nullptr;                                             \
  }
    TESSALY_HEIF_FUNCTIONS(TESSALY_HEIF_LOOKUP)
#undef TESSALY_HEIF_LOOKUP
    if (complete) {
      library.api = api;
      library.loaded = true;
    }
  }
  return library.loaded ? &library.api : nullptr;
}

const HeifApi& Heif() {
  const HeifApi* api = TryHeif();
  if (!api) Fail("HEIC and AVIF support (libheif) is not installed");
  return *api;
}

// libheif's message without the blank lines and spaces some of its messages end with.
std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  const size_t end = text.find_last_not_of(" \t\r\n");
  // Text made only of blanks finds no last character and is erased whole, which leads to the
  // fallback message below; "bad box \n" keeps its first 7 characters.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text.empty() ? "the data is damaged" : text;
}

void Check(const heif_error& error) {
  if (error.code != heif_error_Ok) Fail(Trimmed(error.message));
}

// The deleters carry the function table because the release functions exist only as looked-up
// pointers. unique_ptr doesn't call a deleter for null, so a failed allocation needs no special
// case.
struct ContextFree {
  const HeifApi* heif;
  void operator()(heif_context* c) const { heif->heif_context_free(c); }
};
struct HandleRelease {
  const HeifApi* heif;
  void operator()(heif_image_handle* h) const { heif->heif_image_handle_release(h); }
};
struct ImageRelease {
  const HeifApi* heif;
  void operator()(heif_image* i) const { heif->heif_image_release(i); }
};
struct OptionsFree {
  const HeifApi* heif;
  void operator()(heif_decoding_options* o) const { heif->heif_decoding_options_free(o); }
};

}  // namespace

// Takes effect at the next call that needs the library: clearing `tried` makes TryHeif() open the
// new name. A library opened earlier stays in memory.
void UseHeifLibrary(const std::string& fileName) {
  HeifLibrary& library = Library();
  std::lock_guard lock(library.mutex);
  library.fileName = fileName;
  library.tried = false;
  library.loaded = false;
}

// Asking is not free the first time, since it loads the library.
bool HeifInstalled() { return TryHeif() != nullptr; }

// Twelve bytes are the least that hold a 4-byte box size, "ftyp" at offset 4 and the major brand
// at offset 8. Only that brand is compared, not the compatible brands that may follow.
bool IsHeifData(const uint8_t* data, size_t size) {
  if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
  static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                        "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  for (const char* brand : kBrands)
    if (std::memcmp(data + 8, brand, 4) == 0) return true;
  return false;
}

bool HeifClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed) {
  if (!IsHeifData(data, size)) return false;
  const HeifApi* heif = TryHeif();
  if (!heif) return false;
  // The context reads `data` in place without copying it, so the buffer must outlive the context.
  std::unique_ptr<heif_context, ContextFree> context(heif->heif_context_alloc(), {heif});
  heif_image_handle* rawHandle = nullptr;
  if (!context ||
      heif->heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code !=
          heif_error_Ok ||
      heif->heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
    return false;
  }
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle, {heif});
  // Negative sizes become 0 first; cast directly, −1 would turn into 2^64 − 1.
  claimed = {uint64_t(std::max(heif->heif_image_handle_get_width(handle.get()), 0)),
             uint64_t(std::max(heif->heif_image_handle_get_height(handle.get()), 0))};
  return true;
}

ContainerMetadata ReadHeifMetadata(const uint8_t* data, size_t size) {
  ContainerMetadata metadata;
  const HeifApi* heif = IsHeifData(data, size) ? TryHeif() : nullptr;
  if (!heif) return metadata;
  std::unique_ptr<heif_context, ContextFree> context(heif->heif_context_alloc(), {heif});
  heif_image_handle* rawHandle = nullptr;
  if (!context ||
      heif->heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code !=
          heif_error_Ok ||
      heif->heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
    return metadata;
  }
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle, {heif});
  const heif_color_profile_type type = heif->heif_image_handle_get_color_profile_type(handle.get());
  // Both of these types carry a raw ICC profile; a profile of another type is not taken.
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const size_t claimed = heif->heif_image_handle_get_raw_color_profile_size(handle.get());
    if (!MetadataBlockFits(claimed, size)) {
      metadata.leftOut.push_back({"the colour profile", claimed});
    }
    // A refused or zero size gives an empty vector, which skips the read below.
    std::vector<uint8_t> icc(MetadataBlockFits(claimed, size) ? claimed : 0);
    if (!icc.empty() &&
        heif->heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok) {
      metadata.icc = std::move(icc);
    }
  }
  const int count = heif->heif_image_handle_get_number_of_metadata_blocks(handle.get(), nullptr);
  std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
  if (!ids.empty()) {
    heif->heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), nullptr, ids.data(), count);
  }
  // The first usable EXIF block and the first XMP block win; later ones of the same kind are
  // ignored. A block that is too large or unreadable is passed over without losing the others.
  for (const heif_item_id id : ids) {
    const std::string kind = heif->heif_image_handle_get_metadata_type(handle.get(), id);
    const std::string content = heif->heif_image_handle_get_metadata_content_type(handle.get(), id);
    // The size the file's item claims, checked against what the file holds before it is made.
    const size_t claimed = heif->heif_image_handle_get_metadata_size(handle.get(), id);
    if (!MetadataBlockFits(claimed, size)) {
      metadata.leftOut.push_back({kind == "Exif" ? "the EXIF block" : "a metadata block (" + kind + ")", claimed});
      continue;
    }
    std::vector<uint8_t> block(claimed);
    if (block.empty() ||
        heif->heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok) {
      continue;
    }
    if (kind == "Exif" && metadata.exif.empty() && block.size() > 4) {
      // A 4-byte offset to the TIFF header comes first.
      const size_t offset = size_t(block[0]) << 24 | size_t(block[1]) << 16 | size_t(block[2]) << 8 | block[3];
      // The offset counts from after its own 4 bytes. In a 20-byte block an offset of 6 copies
      // from byte 10 on, and 15 is the largest accepted, leaving one byte.
      if (offset < block.size() - 4) metadata.exif.assign(block.begin() + std::ptrdiff_t(4 + offset), block.end());
    } else if (kind == "mime" && content == "application/rdf+xml" && metadata.xmp.empty()) {
      metadata.xmp.assign(block.begin(), block.end());
    }
  }
  return metadata;
}

DecodedPicture DecodeHeif(const uint8_t* data, size_t size, bool keepRgba) {
  // Tested before Heif(), so foreign data gets its own message whether or not the library is
  // installed.
  if (!IsHeifData(data, size)) Fail("the data is not a HEIC or AVIF file");
  const HeifApi& heif = Heif();
  std::unique_ptr<heif_context, ContextFree> context(heif.heif_context_alloc(), {&heif});
  if (!context) Fail("out of memory");
  Check(heif.heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr));
  heif_image_handle* rawHandle = nullptr;
  Check(heif.heif_context_get_primary_image_handle(context.get(), &rawHandle));
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle, {&heif});

  DecodedPicture picture;
  picture.lossless = false;
  picture.hasAlpha = heif.heif_image_handle_has_alpha_channel(handle.get()) != 0;
  // Checked on the sizes the handle reports, before the decoder allocates anything for the pixels.
  CheckDecodedSize(uint64_t(std::max(heif.heif_image_handle_get_width(handle.get()), 0)),
                   uint64_t(std::max(heif.heif_image_handle_get_height(handle.get()), 0)),
                   picture.hasAlpha ? 11 : 7, "HEIF");

  std::unique_ptr<heif_decoding_options, OptionsFree> options(
      heif.heif_decoding_options_alloc(), {&heif});
  if (!options) Fail("out of memory");
  // The copying below takes one byte per sample, so deeper pictures must be reduced by the
  // decoder; the bit depth is still verified afterwards.
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  Check(heif.heif_decode_image(
      handle.get(), &rawImage, heif_colorspace_RGB,
      picture.hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()));
  std::unique_ptr<heif_image, ImageRelease> image(rawImage, {&heif});
  const int width = heif.heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif.heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane =
      heif.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!plane || width <= 0 || height <= 0 || stride <= 0) Fail("the decoder gave no picture");
  if (heif.heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
    Fail("the decoder gave samples of more than 8 bits");
  }
  // The decoded image's own dimensions size the buffers below, so they are checked too, not just
  // those of the handle.
  CheckDecodedSize(uint64_t(width), uint64_t(height), picture.hasAlpha ? 7 : 3, "HEIF");

  if (picture.hasAlpha) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
      // Rows are copied one by one because the stride may include padding: 5 RGBA pixels need 20
      // bytes, though the next row may start later.
      std::memcpy(rgba.data() + size_t(y) * size_t(width) * 4, plane + size_t(y) * size_t(stride),
                  size_t(width) * 4);
    }
    if (heif.heif_image_handle_is_premultiplied_alpha(handle.get())) {
      for (size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        // Alpha 0 would divide by zero, and at 255 the colours are already right.
        if (a == 0 || a == 255) continue;
        // Undoes the premultiplication, rounded to nearest: a sample of 64 at alpha 128 gives
        // (16320 + 64) / 128 = 128. The cap catches samples larger than their alpha, which would
        // overflow a byte.
        for (int s = 0; s < 3; ++s) rgba[i + s] = uint8_t(std::min(255u, (rgba[i + s] * 255u + a / 2) / a));
      }
    }
    // Has to come before the move below, which empties `rgba`.
    CompositeOverWhite(width, height, rgba.data(), picture.bitmap);
    if (keepRgba) picture.rgba = std::move(rgba);
    return picture;
  }
  Bitmap& b = picture.bitmap;
  b.ResetForDecoding(PixelFormat::pf24bit);
  b.SetSizeForDecoding(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = plane + size_t(y) * size_t(stride);
    uint8_t* out = b.ScanLine(y);
    // The bitmap stores blue first, so the decoder's 10, 20, 30 is written as 30, 20, 10.
    for (int x = 0; x < width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
  }
  return picture;
}

}  // namespace tessaly
