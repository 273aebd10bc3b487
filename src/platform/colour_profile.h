#pragma once
// Colour profiles (ICC): what a profile describes, the reassembly of a profile a JPEG stores in
// chunks, and the conversion of CMYK pixels through their profile to sRGB (LittleCMS).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

// The colour space of the pixels a profile describes (its header's data colour space).
enum class ProfileSpace { kNone, kRgb, kGrey, kCmyk, kOther };
ProfileSpace ProfileColourSpace(const std::vector<uint8_t>& icc);

// One APP2 "ICC_PROFILE" segment's content after its 12-byte name: its sequence number, the
// chunk count, and the chunk's bytes.
struct IccChunk {
  int number = 0;
  int count = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The profile the chunks make, put together by sequence number whatever order they came in. An
// incomplete set (a number missing), an inconsistent one (counts that differ, a number twice or
// out of range) gives no profile and a `problem` for the user ("the colour profile is incomplete
// (2 of 3 parts)"). No chunk at all gives nothing and no problem.
struct AssembledProfile {
  std::vector<uint8_t> icc;
  std::string problem;
};
AssembledProfile AssembleJpegProfile(const std::vector<IccChunk>& chunks);

// Turns rows of C, M, Y, K bytes into B, G, R bytes through a CMYK profile, to sRGB (perceptual
// intent). One converter serves one thread.
class CmykToSrgb {
 public:
  // A converter for `icc`, or null when it is no CMYK profile LittleCMS can use. `inverted`:
  // the samples are stored as 255 − ink (as Adobe's JPEG writers store them).
  static std::unique_ptr<CmykToSrgb> For(const std::vector<uint8_t>& icc, bool inverted);
  ~CmykToSrgb();
  CmykToSrgb(const CmykToSrgb&) = delete;
  CmykToSrgb& operator=(const CmykToSrgb&) = delete;
  void Row(const uint8_t* cmyk, int width, uint8_t* bgr) const;

 private:
  explicit CmykToSrgb(void* transform) : transform_(transform) {}
  void* transform_;
};

}  // namespace tessaly
