/*
 * Keeps one process-wide decoder pointer and a per-thread flag that hides it.
 */
#include "imaging/decoding_elsewhere.h"

#include <atomic>

namespace tessaly {

namespace {

std::atomic<DecoderElsewhere*> installed{nullptr};
thread_local bool decodingHere = false;

}  // namespace

DecoderElsewhere* SetDecoderElsewhere(DecoderElsewhere* decoder) { return installed.exchange(decoder); }

DecoderElsewhere* ActiveDecoderElsewhere() { return decodingHere ? nullptr : installed.load(); }

DecodeHere::DecodeHere() : outer_(decodingHere) { decodingHere = true; }

// Restoring the saved value, not false, keeps an outer object in force after a nested one ends.
DecodeHere::~DecodeHere() { decodingHere = outer_; }

}  // namespace tessaly
