#pragma once
// XMP larger than one JPEG segment holds: the standard packet names a GUID (xmpNote:HasExtendedXMP)
// and the rest of the properties follow as an extended packet in numbered APP1 segments, each
// with that GUID, the extended packet's length and the part's offset.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/jpeg_codec.h"

namespace tessaly {

// The name an extended XMP segment begins with (with its end byte), and the largest standard
// packet one XMP segment holds.
inline constexpr char kExtendedXmpId[] = "http://ns.adobe.com/xmp/extension/";
inline constexpr size_t kMaxStandardXmp = 65533 - sizeof "http://ns.adobe.com/xap/1.0/";

// The upper-case hexadecimal MD5 digest of `bytes` (32 characters), as extended XMP names itself.
std::string Md5Hex(const std::string& bytes);

// The extended packet the segment bodies `parts` (each after its name: GUID, length, offset,
// data) hold for `guid`, put together by offset; "" with `problem` set when parts are missing,
// overlap or disagree about the length, or the digest does not match.
std::string AssembleExtendedXmp(const std::vector<std::vector<uint8_t>>& parts,
                                const std::string& guid, std::string& problem);

// XMP as written into a JPEG: one packet when it fits a segment (`extended` empty); otherwise
// a standard packet of the small properties and xmpNote:HasExtendedXMP, and the extended packet
// of the rest, which ExtendedXmpSegments cuts into segments (the metadata module splits it).
struct JpegXmp {
  std::string standard;
  std::string extended;
  std::string guid;
};

// The top-level property an XMP key belongs to ("Xmp.xmpMM.History[1]/stEvt:action" →
// "Xmp.xmpMM.History"): a structure or array stays whole in one of the two packets.
std::string TopXmpProperty(const std::string& key);

// The APP1 segments of an extended packet named `guid`.
std::vector<JpegSegment> ExtendedXmpSegments(const std::string& guid, const std::string& extended);

}  // namespace tessaly
