/*
 * Keeps the process-wide picture limit in one atomic; relaxed order suffices because no other data
 * is published through it.
 */
#include "platform/decode_limit.h"

#include <atomic>

namespace tessaly {

namespace {
std::atomic<uint64_t> limit{kDefaultMaxDecodedPictureBytes};
}  // namespace

uint64_t MaxDecodedPictureBytes() { return limit.load(std::memory_order_relaxed); }

void SetMaxDecodedPictureBytes(uint64_t bytes) {
  limit.store(bytes == 0 ? kDefaultMaxDecodedPictureBytes : bytes, std::memory_order_relaxed);
}

}  // namespace tessaly
