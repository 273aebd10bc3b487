#pragma once
// The error handling every libjpeg user of the codec layer shares: libjpeg reports an error by
// calling error_exit, which must not return, so each step runs under a setjmp of its own.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h expects the standard C headers above it.
#include <jpeglib.h>

#include "platform/decode_limit.h"  // TooLargeMessage

namespace tessaly {

// Keeps the formatted text of libjpeg's error and the jump back to the RunJpegStep that started
// the failing step.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// error_exit: formats the message and jumps back.
void JpegErrorExit(j_common_ptr cinfo);

// Sets up `err` so that errors, and warnings that mean the data is damaged or ends early (libjpeg
// would fill the rest with grey, and a picture written from that looks whole), jump back.
void InitErrorManager(JpegErrorManager& err);

// Runs one libjpeg step. An error inside libjpeg jumps back here and the step returns false.
// This function and every step own nothing with a destructor, so the jump skips no clean-up;
// buffers and the codec structures live in the callers' RAII objects.
bool RunJpegStep(JpegErrorManager& err, void (*step)(void*), void* arg);

// A decompressor handing coefficients to a compressor that writes into memory, both reporting
// to `errors` (which must outlive them); released, with the written buffer, however the work
// ends.
struct JpegTranscoders {
  explicit JpegTranscoders(jpeg_error_mgr* errors);
  ~JpegTranscoders();
  JpegTranscoders(const JpegTranscoders&) = delete;
  JpegTranscoders& operator=(const JpegTranscoders&) = delete;

  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  unsigned char* buffer = nullptr;  // the compressor's output once it has finished
  unsigned long bufferSize = 0;
};

// A destination that writes into `bytes`, growing it as libjpeg fills it. Both must outlive the
// step (they live in the caller's RAII objects); unlike jpeg_mem_dest it leaves nothing to free
// when a step ends half-way, as one does when a decoder feeding the encoder meets damage.
// `expected` (the source's size for a transcode) is the first size made room for.
struct JpegVectorDestination {
  jpeg_destination_mgr pub{};
  std::vector<uint8_t>* bytes = nullptr;
  size_t expected = 0;
};
void WriteJpegInto(jpeg_compress_struct& out, JpegVectorDestination& destination,
                   std::vector<uint8_t>& bytes, size_t expected = 0);

}  // namespace tessaly
