#include "imaging/lossless_crop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_steps.h"

#include <jerror.h>

namespace tessaly {

namespace {

constexpr size_t kSourceChunk = size_t(1) << 14;

// The file's bytes handed to the decoder a chunk at a time, so that it can be told to stop once
// the rows of blocks the cut needs are read: a single-scan file's later rows are never decoded.
// The end of the data before that is damage, as elsewhere.
struct ChunkSource {
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t size;
  size_t next = 0;
  JDIMENSION rowsNeeded = 0;  // iMCU rows; 0: every row
  bool stopped = false;       // the decode was ended on purpose
};

void ChunkInit(j_decompress_ptr) {}

boolean ChunkFill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<ChunkSource*>(cinfo->src);
  static const uint8_t kEnd[2] = {0xFF, JPEG_EOI};
  const bool oneScan = !cinfo->progressive_mode && cinfo->comps_in_scan == cinfo->num_components;
  if (s->rowsNeeded > 0 && oneScan && cinfo->input_iMCU_row >= s->rowsNeeded) {
    s->stopped = true;
  } else if (s->next >= s->size) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
  } else {
    const size_t count = std::min(kSourceChunk, s->size - s->next);
    s->pub.next_input_byte = s->data + s->next;
    s->pub.bytes_in_buffer = count;
    s->next += count;
    return TRUE;
  }
  s->pub.next_input_byte = kEnd;
  s->pub.bytes_in_buffer = 2;
  return TRUE;
}

void ChunkSkip(j_decompress_ptr cinfo, long count) {
  auto* s = reinterpret_cast<ChunkSource*>(cinfo->src);
  while (count > long(s->pub.bytes_in_buffer)) {
    count -= long(s->pub.bytes_in_buffer);
    ChunkFill(cinfo);
  }
  s->pub.next_input_byte += count;
  s->pub.bytes_in_buffer -= size_t(count);
}

void ChunkTerm(j_decompress_ptr) {}

// The error manager of a cut: once the decode was stopped on purpose, the warnings of a scan
// that ends early are expected and say nothing about the file.
void CutEmitMessage(j_common_ptr cinfo, int level);

struct CutErrors {
  CutErrors() {
    InitErrorManager(err);
    emit = err.pub.emit_message;
    err.pub.emit_message = CutEmitMessage;
  }
  JpegErrorManager err;
  ChunkSource* source = nullptr;
  void (*emit)(j_common_ptr, int) = nullptr;
};

void CutEmitMessage(j_common_ptr cinfo, int level) {
  auto* errors = reinterpret_cast<CutErrors*>(cinfo->err);
  if (level < 0 && errors->source && errors->source->stopped) return;
  errors->emit(cinfo, level);
}

// The codec structures and the source, released however the cut ends; the error manager is set
// up before the codecs are made.
struct Codecs {
  explicit Codecs(const std::vector<uint8_t>& jpeg) {
    errors.source = &source;
    source.pub.init_source = ChunkInit;
    source.pub.fill_input_buffer = ChunkFill;
    source.pub.skip_input_data = ChunkSkip;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = ChunkTerm;
    source.data = jpeg.data();
    source.size = jpeg.size();
  }
  CutErrors errors;
  ChunkSource source{};
  JpegTranscoders codecs{&errors.err.pub};
};

// What the cut works on. Everything with a destructor lives here, outside the step, so that an
// error jumping out of libjpeg skips no clean-up.
struct Step {
  Codecs* codecs;
  BlockCut wanted;
  LosslessCrop mode;
  BlockCut cut;  // width 0: the blocks cannot give it
  // Per component: the cut's blocks and how many of them a row and a column hold.
  std::vector<jvirt_barray_ptr> arrays;
  std::vector<JDIMENSION> blocksWide, blocksHigh;
};

JDIMENSION DivRoundUp(uint64_t a, uint64_t b) { return JDIMENSION((a + b - 1) / b); }

void Cut(void* arg) {
  auto* s = static_cast<Step*>(arg);
  JpegTranscoders& k = s->codecs->codecs;
  ChunkSource& chunks = s->codecs->source;
  jpeg_decompress_struct& in = k.in;
  in.src = &chunks.pub;
  jpeg_read_header(&in, TRUE);
  if (in.data_precision != 8) return;
  const int gridX = 8 * in.max_h_samp_factor, gridY = 8 * in.max_v_samp_factor;
  s->cut = BlockCutFor(s->wanted, int(in.image_width), int(in.image_height), gridX, gridY, s->mode);
  const BlockCut& cut = s->cut;
  if (cut.width <= 0) return;
  chunks.rowsNeeded = DivRoundUp(uint64_t(cut.y) + cut.height, gridY);

  // The cut's blocks, requested before the source's so that both are made together.
  std::vector<jvirt_barray_ptr>& arrays = s->arrays;
  std::vector<JDIMENSION>& blocksWide = s->blocksWide;
  std::vector<JDIMENSION>& blocksHigh = s->blocksHigh;
  arrays.resize(size_t(in.num_components));
  blocksWide.resize(arrays.size());
  blocksHigh.resize(arrays.size());
  for (int ci = 0; ci < in.num_components; ++ci) {
    const jpeg_component_info& c = in.comp_info[ci];
    blocksWide[ci] = DivRoundUp(uint64_t(cut.width) * c.h_samp_factor, gridX);
    blocksHigh[ci] = DivRoundUp(uint64_t(cut.height) * c.v_samp_factor, gridY);
    arrays[ci] = (*in.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&in), JPOOL_IMAGE, FALSE,
        DivRoundUp(blocksWide[ci], c.h_samp_factor) * c.h_samp_factor,
        DivRoundUp(blocksHigh[ci], c.v_samp_factor) * c.v_samp_factor, JDIMENSION(c.v_samp_factor));
  }
  jvirt_barray_ptr* source = jpeg_read_coefficients(&in);

  for (int ci = 0; ci < in.num_components; ++ci) {
    const jpeg_component_info& c = in.comp_info[ci];
    const JDIMENSION left = JDIMENSION(cut.x / gridX * c.h_samp_factor);
    const JDIMENSION top = JDIMENSION(cut.y / gridY * c.v_samp_factor);
    // Whole groups of rows, as the encoder reads them; a group's last rows past the cut are the
    // source's, which the encoder does not write.
    const JDIMENSION rows = DivRoundUp(blocksHigh[ci], c.v_samp_factor) * c.v_samp_factor;
    for (JDIMENSION row = 0; row < rows; ++row) {
      JBLOCKARRAY from = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in),
                                                       source[ci], top + row, 1, FALSE);
      JBLOCKARRAY to = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in),
                                                     arrays[ci], row, 1, TRUE);
      std::memcpy(to[0], from[0] + left, size_t(blocksWide[ci]) * sizeof(JBLOCK));
    }
  }

  jpeg_copy_critical_parameters(&in, &k.out);
  k.out.image_width = JDIMENSION(cut.width);
  k.out.image_height = JDIMENSION(cut.height);
  k.out.optimize_coding = FALSE;
  jpeg_mem_dest(&k.out, &k.buffer, &k.bufferSize);
  jpeg_write_coefficients(&k.out, arrays.data());
  jpeg_finish_compress(&k.out);
  if (!chunks.stopped) jpeg_finish_decompress(&in);
}

}  // namespace

BlockCut BlockCutFor(const BlockCut& wanted, int width, int height, int gridX, int gridY,
                     LosslessCrop mode) {
  if (mode == LosslessCrop::kOff || wanted.width <= 0 || wanted.height <= 0 || gridX <= 0 ||
      gridY <= 0) {
    return {};
  }
  if (wanted.x < 0 || wanted.y < 0 || int64_t(wanted.x) + wanted.width > width ||
      int64_t(wanted.y) + wanted.height > height) {
    return {};
  }
  const int dx = wanted.x % gridX, dy = wanted.y % gridY;
  if ((dx != 0 || dy != 0) && mode != LosslessCrop::kMoveToGrid) return {};
  return {wanted.x - dx, wanted.y - dy, wanted.width + dx, wanted.height + dy};
}

bool SaveLosslessJpegCrop(const std::string& source, const BlockCut& wanted, LosslessCrop mode,
                          const std::string& path, const OutputOptions& options) {
  if (mode == LosslessCrop::kOff) return false;
  const std::vector<uint8_t> jpeg = ReadWholeFile(source);
  auto state = std::make_unique<Codecs>(jpeg);
  const JpegTranscoders& k = state->codecs;
  Step step{state.get(), wanted, mode, {}};
  // A file the blocks cannot be read from is cut from its decode, which names what is wrong.
  if (!RunJpegStep(state->errors.err, &Cut, &step) || step.cut.width <= 0) return false;
  SaveEncodedFrom(std::vector<uint8_t>(k.buffer, k.buffer + k.bufferSize), PhotoFormat::kJpeg,
                  step.cut.width, step.cut.height, path, source, options);
  return true;
}

}  // namespace tessaly
