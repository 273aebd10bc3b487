#include "platform/jpeg_steps.h"

#include <jerror.h>

#include <cstdlib>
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

}  // namespace tessaly
