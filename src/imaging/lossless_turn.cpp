#include "imaging/lossless_turn.h"

#include <memory>

#include "imaging/image_file.h"
#include "imaging/photo_data.h"
#include "platform/decode_limit.h"
#include "platform/file_write.h"
#include "platform/jpeg_block_arrays.h"
#include "platform/jpeg_requantize.h"
#include "platform/jpeg_steps.h"
#include "platform/orient.h"

namespace tessaly {

namespace {

// An orientation as OrientBitmap applies it: output (x, y) comes from (a, b) = (x, y), or (y, x)
// when it transposes, mirrored left-right (a → W − 1 − a) and top-bottom (b → H − 1 − b), W and
// H being the source's.
struct Turn {
  bool transpose = false, mirrorX = false, mirrorY = false;
};
Turn TurnOf(int orientation) {
  switch (orientation) {
    case 2: return {false, true, false};
    case 3: return {false, true, true};
    case 4: return {false, false, true};
    case 5: return {true, false, false};
    case 6: return {true, false, true};
    case 7: return {true, true, true};
    case 8: return {true, true, false};
    default: return {};
  }
}

// The codec structures and the arrays, released however the transform ends.
struct Codecs {
  struct Errors : JpegErrorManager {
    Errors() { InitErrorManager(*this); }
  } err;
  JpegTranscoders codecs{&err.pub};
  PooledBlockArrays arrays;
  JpegVectorDestination destination;
  std::vector<uint8_t> written;
};

struct Step {
  Codecs* codecs;
  const std::vector<uint8_t>* jpeg;
  Turn turn;
  bool done = false;  // false: the transform cannot be done exactly
};

JDIMENSION RoundUp(JDIMENSION a, JDIMENSION b) { return (a + b - 1) / b * b; }

// Where each coefficient of a turned block comes from, and its sign: the frequencies are swapped
// when the turn transposes, and a mirror negates the odd frequencies along its axis.
struct CoefficientMap {
  int from[DCTSIZE2];
  int sign[DCTSIZE2];
};
CoefficientMap MapOf(const Turn& turn) {
  CoefficientMap map{};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      const int p = turn.transpose ? v : u, q = turn.transpose ? u : v;  // source frequencies
      map.from[v * 8 + u] = q * 8 + p;
      map.sign[v * 8 + u] = ((turn.mirrorX && p % 2) ? -1 : 1) * ((turn.mirrorY && q % 2) ? -1 : 1);
    }
  return map;
}

// Every block of component `c` of the result, `wide` × `high`, from the source's blocks.
void MoveBlocks(JBLOCKARRAY to, JBLOCKARRAY from, JDIMENSION wide, JDIMENSION high,
                JDIMENSION fromWide, JDIMENSION fromHigh, const Turn& turn, const CoefficientMap& map) {
  for (JDIMENSION by = 0; by < high; ++by) {
    for (JDIMENSION bx = 0; bx < wide; ++bx) {
      const JDIMENSION a = turn.transpose ? by : bx, b = turn.transpose ? bx : by;
      const JDIMENSION sx = turn.mirrorX ? fromWide - 1 - a : a;
      const JDIMENSION sy = turn.mirrorY ? fromHigh - 1 - b : b;
      const JCOEF* source = from[sy][sx];
      JCOEF* target = to[by][bx];
      for (int k = 0; k < DCTSIZE2; ++k) target[k] = JCOEF(map.sign[k] * source[map.from[k]]);
    }
  }
}

void Transform(void* arg) {
  auto* s = static_cast<Step*>(arg);
  JpegTranscoders& k = s->codecs->codecs;
  jpeg_decompress_struct& in = k.in;
  jpeg_compress_struct& out = k.out;
  const Turn& turn = s->turn;
  jpeg_mem_src(&in, s->jpeg->data(), (unsigned long)s->jpeg->size());
  jpeg_read_header(&in, TRUE);
  if (in.data_precision != 8) return;
  // A mirror moves the right (bottom) column of blocks to the left (top) edge: it must be whole.
  const JDIMENSION unitX = in.num_components == 1 ? 8 : JDIMENSION(8 * in.max_h_samp_factor);
  const JDIMENSION unitY = in.num_components == 1 ? 8 : JDIMENSION(8 * in.max_v_samp_factor);
  if ((turn.mirrorX && in.image_width % unitX != 0) || (turn.mirrorY && in.image_height % unitY != 0)) {
    return;
  }
  // Held twice (source and result); larger pictures are left to the decode, which names them.
  if (2 * RequantizeWorkingBytes(int(in.image_width), int(in.image_height)) > MaxDecodedPictureBytes()) {
    return;
  }
  PooledBlockArrays& arrays = s->codecs->arrays;
  arrays.Attach(in, out);
  jvirt_barray_ptr* source = jpeg_read_coefficients(&in);

  jpeg_copy_critical_parameters(&in, &out);
  if (turn.transpose) {
    std::swap(out.image_width, out.image_height);
    for (int ci = 0; ci < out.num_components; ++ci) {
      std::swap(out.comp_info[ci].h_samp_factor, out.comp_info[ci].v_samp_factor);
    }
    // The steps follow their frequencies.
    for (JQUANT_TBL* table : out.quant_tbl_ptrs) {
      if (!table) continue;
      for (int v = 0; v < 8; ++v)
        for (int u = v + 1; u < 8; ++u) std::swap(table->quantval[v * 8 + u], table->quantval[u * 8 + v]);
    }
  }
  out.optimize_coding = FALSE;
  const CoefficientMap map = MapOf(turn);
  jvirt_barray_ptr turned[MAX_COMPONENTS] = {};
  for (int ci = 0; ci < in.num_components; ++ci) {
    const jpeg_component_info& c = in.comp_info[ci];
    const JDIMENSION wide = turn.transpose ? c.height_in_blocks : c.width_in_blocks;
    const JDIMENSION high = turn.transpose ? c.width_in_blocks : c.height_in_blocks;
    const jpeg_component_info& o = out.comp_info[ci];
    turned[ci] = arrays.Make(reinterpret_cast<j_common_ptr>(&in), RoundUp(wide, JDIMENSION(o.h_samp_factor)),
                             RoundUp(high, JDIMENSION(o.v_samp_factor)));
    MoveBlocks(arrays.Rows(turned[ci]), arrays.Rows(source[ci]), wide, high, c.width_in_blocks,
               c.height_in_blocks, turn, map);
  }
  WriteJpegInto(out, s->codecs->destination, s->codecs->written, s->jpeg->size());
  jpeg_write_coefficients(&out, turned);
  jpeg_finish_compress(&out);
  jpeg_finish_decompress(&in);
  s->done = true;
}

}  // namespace

std::vector<uint8_t> LosslessJpegTransform(const std::vector<uint8_t>& jpeg, int orientation,
                                           int& width, int& height) {
  if (jpeg.empty() || orientation < 1 || orientation > 8) return {};
  auto state = std::make_unique<Codecs>();
  Step step{state.get(), &jpeg, TurnOf(orientation)};
  if (!RunJpegStep(state->err, &Transform, &step) || !step.done) return {};
  width = int(state->codecs.out.image_width);
  height = int(state->codecs.out.image_height);
  return std::move(state->written);
}

int OrientationOfTurn(int index) {
  switch (index) {
    case 0: return 8;  // a quarter turn counter-clockwise
    case 1: return 6;  // a quarter turn clockwise
    case 2: return 3;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
  }
}

bool SaveLosslessJpegTurn(const std::string& source, int orientation, const std::string& path,
                          const OutputOptions& options) {
  const std::vector<uint8_t> jpeg = ReadWholeFile(source);
  const std::shared_ptr<const PhotoData> data = SourcePhotoData(source);
  const int stored = options.uprightOnLoad ? data->orientation : 1;
  int width = 0, height = 0;
  std::vector<uint8_t> turned =
      LosslessJpegTransform(jpeg, CombineOrientations(stored, orientation), width, height);
  if (turned.empty()) return false;
  SaveEncodedFrom(std::move(turned), PhotoFormat::kJpeg, width, height, path, source, options);
  return true;
}

}  // namespace tessaly
