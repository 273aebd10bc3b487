/*
 * Keeps one process-wide byte limit in an atomic and words the message for a picture that goes
 * past it.
 */
#include "platform/decode_limit.h"

#include <atomic>
#include <cstdio>

namespace tessaly {

namespace {
// Relaxed access is enough because no other data is published through this number.
std::atomic<uint64_t> limit{kDefaultMaxDecodedPictureBytes};
}  // namespace

uint64_t MaxDecodedPictureBytes() { return limit.load(std::memory_order_relaxed); }

void SetMaxDecodedPictureBytes(uint64_t bytes) {
  limit.store(bytes == 0 ? kDefaultMaxDecodedPictureBytes : bytes, std::memory_order_relaxed);
}

std::string TooLargeMessage(uint64_t width, uint64_t height) {
  return TooLargeMessage(width, height, MaxDecodedPictureBytes());
}

std::string TooLargeMessage(uint64_t width, uint64_t height, uint64_t bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f GB", double(bytes) / double(uint64_t(1) << 30));
  // Overwrites the GB text for bounds under 1 GiB: 512 MiB reads "512.0 MB" rather than "0.5 GB".
  if (bytes < (uint64_t(1) << 30)) std::snprintf(size, sizeof size, "%.1f MB", double(bytes) / double(1 << 20));
  const std::string limit = bytes == kDefaultMaxDecodedPictureBytes
                                ? std::string("the limit of ") + size + " on a decoded picture"
                                : std::string("the memory limit of ") + size;
  // The space after \x97 ends the hex escape.
  return "the picture is too large (" + std::to_string(width) + " \xC3\x97 " + std::to_string(height) +
         "): more than " + limit;
}

}  // namespace tessaly
