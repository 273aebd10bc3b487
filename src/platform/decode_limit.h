#pragma once
// The largest picture the decoders accept, refused before anything is allocated.
#include <cstdint>
#include <string>

namespace tessaly {

// The limit's value until a run sets its memory budget: 1 GiB of decoded pixels.
constexpr uint64_t kDefaultMaxDecodedPictureBytes = uint64_t(1) << 30;

// The largest number of bytes a decoded picture's pixels may take; larger pictures are refused
// with TooLargeMessage. Safe to read from any thread.
uint64_t MaxDecodedPictureBytes();

// Sets that limit for the whole process (a run raises it to its memory budget, which then decides
// which pictures fit); 0 restores the default.
void SetMaxDecodedPictureBytes(uint64_t bytes);

// The message of a picture refused by that limit: "the picture is too large (W × H): more than the
// memory limit of 1.0 GB" while a run has set the limit to its memory budget, else "… more than
// the limit of 1.0 GB on a decoded picture".
std::string TooLargeMessage(uint64_t width, uint64_t height);
// The same for a picture refused by another bound of `bytes`.
std::string TooLargeMessage(uint64_t width, uint64_t height, uint64_t bytes);

// The bound of a picture read a band of rows at a time: the run's memory budget admits such a file
// by its working set, so a budget below the decoders' default bound does not refuse a picture that
// is never held whole; the default bound still stands against pictures no run should read.
inline uint64_t MaxBandedPictureBytes() {
  const uint64_t run = MaxDecodedPictureBytes();
  return run > kDefaultMaxDecodedPictureBytes ? run : kDefaultMaxDecodedPictureBytes;
}

// The largest block of metadata (a colour profile, EXIF, XMP) a decoder or the photo data reader
// keeps: 16 MiB. A larger block is left out (and said so), so what a file's metadata takes stays
// a few times this beside the picture the run's budget counts, whatever the file claims.
constexpr uint64_t kMaxMetadataBlockBytes = uint64_t(16) << 20;

// Whether a block of `claimed` bytes may be kept: no more than the data it comes from holds
// (`available`), checked before anything is allocated for it, and no more than
// kMaxMetadataBlockBytes.
inline bool MetadataBlockFits(uint64_t claimed, uint64_t available) {
  return claimed <= available && claimed <= kMaxMetadataBlockBytes;
}

}  // namespace tessaly
