#include "platform/jpeg_steps.h"

#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/decode_limit.h"

namespace tessaly {

namespace {

// Warnings that mean the data is damaged or ends early: libjpeg would fill the rest with grey,
// and a picture written from that looks whole. They end the decode like an error. Other
// warnings (an unknown JFIF revision, stray bytes between markers) leave the pixels intact.
bool IsDamageWarning(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:          // premature end of the file
    case JWRN_HIT_MARKER:        // premature end of a data segment
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:       // a marker out of place inside the scan
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && IsDamageWarning(cinfo->err->msg_code)) JpegErrorExit(cinfo);
}

JpegVectorDestination& DestinationOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<JpegVectorDestination*>(cinfo->dest);
}

// Makes room for at least as much again as is written (at first for what is expected); false
// when memory runs out.
bool Grow(JpegVectorDestination& d, size_t written) {
  const size_t least = std::max(d.expected + 4096, size_t(64) << 10);
  try {
    d.bytes->resize(written < least ? least : 2 * written);
  } catch (const std::bad_alloc&) {
    return false;
  }
  d.pub.next_output_byte = d.bytes->data() + written;
  d.pub.free_in_buffer = d.bytes->size() - written;
  return true;
}

void DestinationInit(j_compress_ptr cinfo) {
  if (!Grow(DestinationOf(cinfo), 0)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 13);
}

boolean DestinationEmpty(j_compress_ptr cinfo) {
  JpegVectorDestination& d = DestinationOf(cinfo);
  if (!Grow(d, d.bytes->size())) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 14);
  return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo) {
  JpegVectorDestination& d = DestinationOf(cinfo);
  d.bytes->resize(d.bytes->size() - d.pub.free_in_buffer);
}

}  // namespace

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void InitErrorManager(JpegErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegEmitMessage;
  err.message[0] = '\0';
}

bool RunJpegStep(JpegErrorManager& err, void (*step)(void*), void* arg) {
  if (setjmp(err.jump)) return false;
  step(arg);
  return true;
}

JpegTranscoders::JpegTranscoders(jpeg_error_mgr* errors) {
  in.err = errors;
  out.err = errors;
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
}

JpegTranscoders::~JpegTranscoders() {
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  std::free(buffer);
}

void WriteJpegInto(jpeg_compress_struct& out, JpegVectorDestination& destination,
                   std::vector<uint8_t>& bytes, size_t expected) {
  destination.bytes = &bytes;
  destination.expected = expected;
  destination.pub.init_destination = DestinationInit;
  destination.pub.empty_output_buffer = DestinationEmpty;
  destination.pub.term_destination = DestinationTerm;
  out.dest = &destination.pub;
}

}  // namespace tessaly
