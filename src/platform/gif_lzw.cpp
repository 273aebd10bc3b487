#include "platform/gif_lzw.h"

#include <array>

namespace tessaly {

namespace {

constexpr int kMaxCode = 4095;  // the largest code; the table is cleared when it is reached

// The dictionary of strings seen: a string is its prefix's code and one more index, looked up
// in an open-addressing table of 8192 entries (the table holds at most 4096 strings, so at
// least half the entries stay empty and probes stay short).
class Dictionary {
 public:
  Dictionary() { Clear(); }
  void Clear() { entries_.fill(kEmpty); }
  // The code of (prefix, index), or -1.
  int Find(uint32_t key) const {
    for (uint32_t at = Slot(key);; at = (at + 1) & kMask) {
      const uint32_t entry = entries_[at];
      if (entry == kEmpty) return -1;
      if ((entry >> 12) == key) return int(entry & 0xFFF);
    }
  }
  void Insert(uint32_t key, int code) {
    uint32_t at = Slot(key);
    while (entries_[at] != kEmpty) at = (at + 1) & kMask;
    entries_[at] = key << 12 | uint32_t(code);
  }
  static uint32_t Key(int prefix, uint8_t index) { return uint32_t(prefix) << 8 | index; }

 private:
  static constexpr uint32_t kSize = 8192, kMask = kSize - 1, kEmpty = 0xFFFFFFFFu;
  static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 19; }
  std::array<uint32_t, kSize> entries_;
};

// Codes packed least significant bit first into sub-blocks of 255 bytes.
class CodeWriter {
 public:
  CodeWriter(GifBlockSink sink, void* context) : sink_(sink), context_(context) {}
  void Put(int code, int bits) {
    bitBuffer_ |= uint64_t(code) << bitCount_;
    bitCount_ += bits;
    while (bitCount_ >= 8) {
      Byte(uint8_t(bitBuffer_));
      bitBuffer_ >>= 8;
      bitCount_ -= 8;
    }
  }
  // Gives what is left (the last bits in a byte of their own); false when the sink stopped.
  bool Finish() {
    if (bitCount_ > 0) Byte(uint8_t(bitBuffer_));
    bitBuffer_ = 0, bitCount_ = 0;
    if (block_[0] > 0) Give();
    return ok_;
  }

 private:
  void Byte(uint8_t value) {
    if (block_[0] == 255) Give();
    block_[++block_[0]] = value;
  }
  void Give() {
    ok_ = ok_ && sink_(context_, block_.data());
    block_[0] = 0;
  }
  GifBlockSink sink_;
  void* context_;
  std::array<uint8_t, 256> block_{};
  uint64_t bitBuffer_ = 0;
  int bitCount_ = 0;
  bool ok_ = true;
};

}  // namespace

bool CompressGifIndices(const uint8_t* indices, size_t count, int codeSize, GifBlockSink sink, void* context) {
  const int clearCode = 1 << codeSize, endCode = clearCode + 1;
  thread_local Dictionary dictionary;  // 32 KB, kept rather than made per frame
  dictionary.Clear();
  CodeWriter out(sink, context);
  int nextCode = endCode + 1;
  int bits = codeSize + 1;
  int limit = 1 << bits;  // the first code that needs one bit more
  // A code is written at the width of the moment; the width grows right after the code that
  // leaves the next free code past what it can hold.
  auto put = [&](int code) {
    out.Put(code, bits);
    if (nextCode >= limit && code <= kMaxCode) limit = 1 << ++bits;
  };
  put(clearCode);
  if (count > 0) {
    int current = indices[0];
    for (size_t i = 1; i < count; ++i) {
      const uint8_t index = indices[i];
      const uint32_t key = Dictionary::Key(current, index);
      const int found = dictionary.Find(key);
      if (found >= 0) {
        current = found;
        continue;
      }
      put(current);
      current = index;
      if (nextCode >= kMaxCode) {
        put(clearCode);
        nextCode = endCode + 1;
        bits = codeSize + 1;
        limit = 1 << bits;
        dictionary.Clear();
      } else {
        dictionary.Insert(key, nextCode++);
      }
    }
    put(current);
  }
  put(endCode);
  return out.Finish();
}

}  // namespace tessaly
