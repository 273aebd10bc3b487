/*
 * Cuts an extended XMP packet into APP1 segments and joins such parts back into one packet. Both
 * directions share a layout: a 32-character GUID, the packet's length and the part's offset as
 * big-endian 32-bit numbers, then data. Writing puts the segment name before it; joining expects
 * parts with that name already removed. The GUID is the packet's own MD5 digest, so the joined
 * bytes are hashed and compared with it.
 */
#include "imaging/extended_xmp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <map>

namespace tessaly {

namespace {

uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr size_t kGuidLength = 32;
constexpr size_t kPartHead = kGuidLength + 8;  // GUID, the packet's length, the part's offset
// A JPEG segment's 16-bit length counts its own two bytes, leaving 65533 for the body. Less the
// 35-byte name and the 40-byte head, that is 65458 bytes of data.
constexpr size_t kMaxPartData = 65533 - sizeof kExtendedXmpId - kPartHead;

}  // namespace

std::string TopXmpProperty(const std::string& key) {
  // find gives npos, the largest size_t, for a missing character, so the earlier separator wins
  // and a key with neither comes back whole.
  return key.substr(0, std::min(key.find('['), key.find('/')));
}

std::string Md5Hex(const std::string& bytes) {
  static constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                          5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                          4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                          6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  static const std::array<uint32_t, 64> kSine = [] {
    std::array<uint32_t, 64> k{};
    for (size_t i = 0; i < 64; ++i) k[i] = uint32_t(std::fabs(std::sin(double(i + 1))) * 4294967296.0);
    return k;
  }();
  std::string message = bytes;
  const uint64_t bits = uint64_t(bytes.size()) * 8;
  // The 0x80 byte is added even to a message that fills its blocks, then zeros up to 8 bytes short
  // of a block: 60 bytes grow to 120, and the length makes 128.
  message += char(0x80);
  while (message.size() % 64 != 56) message += char(0);
  for (int i = 0; i < 8; ++i) message += char(uint8_t(bits >> (8 * i)));
  uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(message.data() + block + size_t(i) * 4);
      m[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t a = a0, b = b0, c = c0, d = d0;
    for (uint32_t i = 0; i < 64; ++i) {
      uint32_t f, g;
      if (i < 16) f = (b & c) | (~b & d), g = i;
      else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
      else f = c ^ (b | ~d), g = (7 * i) % 16;
      f += a + kSine[i] + m[g];
      // By now f has taken in the old a, and c must copy b before the next line changes it.
      a = d, d = c, c = b;
      b += (f << kShift[i]) | (f >> (32 - kShift[i]));
    }
    a0 += a, b0 += b, c0 += c, d0 += d;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (uint32_t word : {a0, b0, c0, d0}) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t byte = uint8_t(word >> (8 * i));
      hex += kHex[byte >> 4];
      hex += kHex[byte & 15];
    }
  }
  return hex;
}

std::string AssembleExtendedXmp(const std::vector<std::vector<uint8_t>>& parts,
                                const std::string& guid, std::string& problem) {
  std::map<uint32_t, const std::vector<uint8_t>*> byOffset;
  uint32_t length = 0;
  bool any = false;
  for (const std::vector<uint8_t>& part : parts) {
    // The size test comes first so that the comparison and the header reads below stay inside the
    // part.
    if (part.size() < kPartHead || guid.size() != kGuidLength ||
        std::memcmp(part.data(), guid.data(), kGuidLength) != 0) {
      continue;  // another packet's part
    }
    const uint32_t full = Big32(part.data() + kGuidLength);
    if (any && full != length) {
      problem = "the extended XMP data's parts disagree about its length; it was left out";
      return "";
    }
    length = full, any = true;
    // The map sorts parts that come in any order; of two with the same offset, the later one
    // stays.
    byOffset[Big32(part.data() + kGuidLength + 4)] = &part;
  }
  if (!any) {
    problem = "the extended XMP data is missing; only the main XMP packet was kept";
    return "";
  }
  std::string packet;
  for (const auto& [offset, part] : byOffset) {
    // A gap or an overlap ends the joining; what is joined so far must still pass the length and
    // digest tests.
    if (offset != packet.size()) break;
    packet.append(reinterpret_cast<const char*>(part->data()) + kPartHead, part->size() - kPartHead);
  }
  if (packet.size() != length || Md5Hex(packet) != guid) {
    problem = "the extended XMP data is incomplete; only the main XMP packet was kept";
    return "";
  }
  return packet;
}

std::vector<JpegSegment> ExtendedXmpSegments(const std::string& guid, const std::string& extended) {
  std::vector<JpegSegment> segments;
  // 100000 bytes give two segments, 65458 at offset 0 and 34542 at offset 65458; an empty packet
  // gives none.
  for (size_t offset = 0; offset < extended.size(); offset += kMaxPartData) {
    JpegSegment segment;
    segment.marker = 0xE1;
    segment.data.assign(kExtendedXmpId, kExtendedXmpId + sizeof kExtendedXmpId);
    segment.data.insert(segment.data.end(), guid.begin(), guid.end());
    for (const uint32_t v : {uint32_t(extended.size()), uint32_t(offset)}) {
      for (int s = 24; s >= 0; s -= 8) segment.data.push_back(uint8_t(v >> s));
    }
    const size_t count = std::min(kMaxPartData, extended.size() - offset);
    segment.data.insert(segment.data.end(), extended.begin() + long(offset),
                        extended.begin() + long(offset + count));
    segments.push_back(std::move(segment));
  }
  return segments;
}

}  // namespace tessaly
