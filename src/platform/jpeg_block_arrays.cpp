/*
 * Serves libjpeg's virtual coefficient arrays from vectors recycled within a thread. Attach puts
 * hooks into the memory managers of the decoder and the encoder and points both at one shared
 * state, so blocks read by one can be handed to the other by handle. A handle is really the
 * address of a slot in that state. MakeArray fills the next slot, the access hooks turn a handle
 * back into row pointers, and the destructor returns the buffers to the thread's free list. The
 * object must therefore outlive all coefficient access through either struct.
 */
#include "platform/jpeg_block_arrays.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>

namespace tessaly {

namespace {

// Buffers of earlier files, kept per thread: their memory is already mapped. A worker keeps at
// most kKeptBytes (the source and result arrays of a 12-megapixel 4:2:0 photo); a larger
// picture's are freed.
thread_local std::vector<std::unique_ptr<std::vector<JCOEF>>> freeBuffers;
// Equals the summed capacity in bytes of the vectors in freeBuffers, so each push or pop there
// must adjust it.
thread_local size_t keptBytes = 0;
constexpr size_t kKeptBytes = size_t(64) << 20;

// `rows` points into `coefficients`, so the buffer must not be resized once the rows are set.
struct Array {
  std::unique_ptr<std::vector<JCOEF>> coefficients;
  std::vector<JBLOCKROW> rows;
  bool zero = false;  // every coefficient is zero (a buffer made for it)
};

// A source's components and a transform's as many again.
constexpr int kMaxArrays = 2 * MAX_COMPONENTS;

}  // namespace

// The slots sit in a fixed array because their addresses serve as handles; a container that moved
// them would leave libjpeg with dangling ones.
struct BlockArraysState {
  Array arrays[kMaxArrays];
  int count = 0;
  decltype(jpeg_memory_mgr::access_virt_barray) decoderAccess = nullptr;
  decltype(jpeg_memory_mgr::access_virt_barray) encoderAccess = nullptr;
};

namespace {

BlockArraysState* StateOf(j_common_ptr cinfo) {
  return static_cast<BlockArraysState*>(cinfo->client_data);
}

Array* ArrayOf(BlockArraysState* s, jvirt_barray_ptr handle) {
  for (int i = 0; i < s->count; ++i)
    if (reinterpret_cast<jvirt_barray_ptr>(&s->arrays[i]) == handle) return &s->arrays[i];
  return nullptr;
}

// An array of `rows` × `blocksPerRow` blocks from the thread's buffers; null when memory runs
// out or every array is taken.
Array* MakeArray(BlockArraysState* s, JDIMENSION blocksPerRow, JDIMENSION rows) {
  if (s->count >= kMaxArrays) return nullptr;
  Array& array = s->arrays[s->count];
  const size_t coefficients = size_t(blocksPerRow) * rows * DCTSIZE2;
  bool ok = true;
  // A new vector is zeroed by resize, but a recycled one keeps old coefficients, which
  // RequestArray then has to clear.
  array.zero = freeBuffers.empty();
  try {
    if (!freeBuffers.empty()) {
      array.coefficients = std::move(freeBuffers.back());
      freeBuffers.pop_back();
      // Subtracted before the resize below, which may change the capacity that was counted.
      keptBytes -= array.coefficients->capacity() * sizeof(JCOEF);
    } else {
      array.coefficients = std::make_unique<std::vector<JCOEF>>();
    }
    array.coefficients->resize(coefficients);
    array.rows.resize(rows);
  } catch (const std::bad_alloc&) {
    // The exception ends here, and callers raise the libjpeg error from the null result, so
    // nothing is thrown through libjpeg's frames.
    ok = false;
  }
  if (!ok) return nullptr;
  for (JDIMENSION r = 0; r < rows; ++r) {
    // With 10 blocks a row, row 2 starts at coefficient 2 × 10 × 64 = 1280.
    array.rows[r] = reinterpret_cast<JBLOCKROW>(array.coefficients->data() + size_t(r) * blocksPerRow * DCTSIZE2);
  }
  ++s->count;
  return &array;
}

jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int, boolean, JDIMENSION blocksPerRow,
                              JDIMENSION rows, JDIMENSION) {
  BlockArraysState* s = StateOf(cinfo);
  Array* array = MakeArray(s, blocksPerRow, rows);
  if (!array) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 15);
  // The decoder writes only the coefficients that are not zero.
  if (!array->zero) std::memset(array->coefficients->data(), 0, array->coefficients->size() * sizeof(JCOEF));
  return reinterpret_cast<jvirt_barray_ptr>(array);
}

JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow,
                   JDIMENSION rows, boolean writable,
                   decltype(jpeg_memory_mgr::access_virt_barray) original) {
  BlockArraysState* s = StateOf(cinfo);
  Array* array = ArrayOf(s, handle);
  // Only the decoder's requests are redirected, so the encoder's own arrays are not found here and
  // go to libjpeg's function.
  if (!array) return original(cinfo, handle, startRow, rows, writable);
  // Widened to size_t so that the sum cannot wrap in 32 bits and pass the check.
  if (size_t(startRow) + rows > array->rows.size()) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  return array->rows.data() + startRow;
}

JBLOCKARRAY DecoderAccess(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow,
                          JDIMENSION rows, boolean writable) {
  return Access(cinfo, handle, startRow, rows, writable, StateOf(cinfo)->decoderAccess);
}

JBLOCKARRAY EncoderAccess(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow,
                          JDIMENSION rows, boolean writable) {
  return Access(cinfo, handle, startRow, rows, writable, StateOf(cinfo)->encoderAccess);
}

}  // namespace

PooledBlockArrays::PooledBlockArrays() : state_(new BlockArraysState) {}

PooledBlockArrays::~PooledBlockArrays() {
  for (int i = 0; i < state_->count; ++i) {
    std::unique_ptr<std::vector<JCOEF>>& buffer = state_->arrays[i].coefficients;
    const size_t bytes = buffer->capacity() * sizeof(JCOEF);
    // Skips rather than stops, as a later, smaller buffer may still fit: with 60 MiB kept, one of
    // 8 MiB is freed but one of 3 MiB stays.
    if (keptBytes + bytes > kKeptBytes) continue;  // freed with the state
    try {
      freeBuffers.push_back(std::move(buffer));
      keptBytes += bytes;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  delete state_;
}

void PooledBlockArrays::Attach(jpeg_decompress_struct& in, jpeg_compress_struct& out) {
  in.client_data = state_;
  out.client_data = state_;
  in.mem->request_virt_barray = RequestArray;
  // The original is saved before it is replaced. Attaching the same structs twice would save the
  // hook as its own fallback, and an unknown handle would then recurse without end.
  state_->decoderAccess = in.mem->access_virt_barray;
  in.mem->access_virt_barray = DecoderAccess;
  state_->encoderAccess = out.mem->access_virt_barray;
  out.mem->access_virt_barray = EncoderAccess;
}

jvirt_barray_ptr PooledBlockArrays::Make(j_common_ptr cinfo, JDIMENSION blocksPerRow, JDIMENSION rows) {
  Array* array = MakeArray(state_, blocksPerRow, rows);
  if (!array) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 16);
  return reinterpret_cast<jvirt_barray_ptr>(array);
}

// Casts without a lookup, so the handle must come from this object.
JBLOCKARRAY PooledBlockArrays::Rows(jvirt_barray_ptr array) const {
  return reinterpret_cast<Array*>(array)->rows.data();
}

}  // namespace tessaly
