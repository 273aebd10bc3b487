#include "platform/jpeg_requantize.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/jpeg_coefficient_window.h"
#include "platform/jpeg_steps.h"

#include <jerror.h>

namespace tessaly {

namespace {

// The codec structures, released however the re-encode ends; the error manager is set up before
// the codecs are made.
struct Codecs {
  struct Errors : JpegErrorManager {
    Errors() { InitErrorManager(*this); }
  } err;
  JpegTranscoders codecs{&err.pub};
  CoefficientWindow window;
  std::vector<uint8_t> written;
};

struct Step {
  Codecs* codecs;
  const uint8_t* data;
  size_t size;
  int quality;
  bool supported = false;
  bool tooLarge = false;
  float ratio[MAX_COMPONENTS][DCTSIZE2] = {};  // per component: old step / new step
};

// One block's coefficients scaled from the source's steps to the new ones, rounded half away
// from zero, with no branch so that the loop runs on vectors. `ratio[k]` is old step / new step
// in single precision. A coefficient is at most 2^11 steps, so the product is off by at most
// 2.5e-4; a quotient that is not a tie lies at least 1 / 510 (new steps are at most 255) from
// one. The bias of 1e-3 beyond a half makes exact ties round up and moves nothing else. Made
// for AVX2 as well where the processor has it (twice the vector width).
__attribute__((target_clones("avx2", "default"))) void RequantizeBlock(JCOEF* block, const float* ratio) {
  for (int k = 0; k < DCTSIZE2; ++k) {
    const int c = block[k];
    const int magnitude = int(float(c < 0 ? -c : c) * ratio[k] + (0.5f + 1e-3f));
    block[k] = JCOEF(c < 0 ? -magnitude : magnitude);
  }
}

uint64_t CoefficientBytes(const jpeg_decompress_struct& in) {
  uint64_t bytes = 0;
  for (int ci = 0; ci < in.num_components; ++ci) {
    const jpeg_component_info& c = in.comp_info[ci];
    const uint64_t columns =
        (uint64_t(in.image_width) * c.h_samp_factor + 8 * in.max_h_samp_factor - 1) /
        (8 * uint64_t(in.max_h_samp_factor));
    const uint64_t rows =
        (uint64_t(in.image_height) * c.v_samp_factor + 8 * in.max_v_samp_factor - 1) /
        (8 * uint64_t(in.max_v_samp_factor));
    // Whole rows of blocks of a whole MCU row are allocated.
    bytes += (columns + c.h_samp_factor) * (rows + c.v_samp_factor) * sizeof(JBLOCK);
  }
  return bytes;
}

// The new tables, and per component the ratio of the source's steps to them.
void ChooseTables(Step& s) {
  JpegTranscoders& k = s.codecs->codecs;
  jpeg_copy_critical_parameters(&k.in, &k.out);
  // The tables the pixel encoder uses at this quality: luminance for the first component,
  // chrominance for the others.
  jpeg_set_quality(&k.out, s.quality, TRUE);
  k.out.optimize_coding = FALSE;
  for (int ci = 0; ci < k.out.num_components; ++ci) k.out.comp_info[ci].quant_tbl_no = ci == 0 ? 0 : 1;
  for (int ci = 0; ci < k.in.num_components; ++ci) {
    const JQUANT_TBL* from = k.in.comp_info[ci].quant_table;
    const JQUANT_TBL* to = k.out.quant_tbl_ptrs[k.out.comp_info[ci].quant_tbl_no];
    if (!from) ERREXIT(&k.in, JERR_NO_QUANT_TABLE);
    for (int i = 0; i < DCTSIZE2; ++i) s.ratio[ci][i] = float(from->quantval[i]) / float(to->quantval[i]);
  }
}

// A group of rows of blocks scaled as the encoder reaches it (the window's prepare step).
void RequantizeRows(void* arg, int component, JBLOCKARRAY rows, int rowCount, JDIMENSION blocks) {
  const float* ratio = static_cast<Step*>(arg)->ratio[component];
  for (int row = 0; row < rowCount; ++row) {
    for (JDIMENSION column = 0; column < blocks; ++column) RequantizeBlock(rows[row][column], ratio);
  }
}

void Requantize(void* arg) {
  auto* s = static_cast<Step*>(arg);
  JpegTranscoders& k = s->codecs->codecs;
  CoefficientWindow& window = s->codecs->window;
  window.UseSource(k.in, s->data, s->size);
  jpeg_read_header(&k.in, TRUE);
  s->supported = k.in.data_precision == 8 &&
                 ((k.in.jpeg_color_space == JCS_YCbCr && k.in.num_components == 3) ||
                  (k.in.jpeg_color_space == JCS_GRAYSCALE && k.in.num_components == 1));
  if (!s->supported) return;
  if (CoefficientBytes(k.in) > MaxDecodedPictureBytes()) {
    s->tooLarge = true;
    return;
  }
  window.WriteInto(k.out, s->codecs->written);
  if (CoefficientWindow::Fits(k.in)) {
    // Rows of blocks are decoded, scaled and written one group after another.
    window.Attach(k.in, k.out, RequantizeRows, s);
    jpeg_read_coefficients(&k.in);
    ChooseTables(*s);
    const CoefficientView whole[MAX_COMPONENTS] = {};
    jpeg_write_coefficients(&k.out, window.Views(whole));
    jpeg_finish_compress(&k.out);
    window.DecodeToEnd();
    jpeg_finish_decompress(&k.in);
    return;
  }
  // Progressive and multi-scan files: every scan adds to every block, so the whole picture's
  // coefficients are read first.
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&k.in);
  ChooseTables(*s);
  for (int ci = 0; ci < k.in.num_components; ++ci) {
    const jpeg_component_info& c = k.in.comp_info[ci];
    for (JDIMENSION row = 0; row < c.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*k.in.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&k.in), coefficients[ci], row, 1, TRUE);
      RequantizeRows(s, ci, blocks, 1, c.width_in_blocks);
    }
  }
  jpeg_write_coefficients(&k.out, coefficients);
  jpeg_finish_compress(&k.out);
  jpeg_finish_decompress(&k.in);
}

}  // namespace

bool RequantizeJpeg(const uint8_t* data, size_t size, int quality, RequantizedJpeg& out) {
  out = {};
  auto state = std::make_unique<Codecs>();
  const JpegTranscoders& k = state->codecs;
  Step step{state.get(), data, size, quality};
  if (!RunJpegStep(state->err, &Requantize, &step)) {
    throw ImageReadError(std::string("Cannot read the JPEG picture: ") + state->err.message);
  }
  if (step.tooLarge) throw ImageReadError(TooLargeMessage(k.in.image_width, k.in.image_height));
  if (!step.supported) return false;
  out.width = int(k.in.image_width);
  out.height = int(k.in.image_height);
  out.data = std::move(state->written);
  return true;
}

uint64_t RequantizeWorkingBytes(int width, int height) {
  // Three components of whole blocks, two bytes a coefficient.
  const uint64_t blocks = ((uint64_t(width) + 15) / 8) * ((uint64_t(height) + 15) / 8);
  return blocks * 3 * sizeof(JBLOCK);
}

}  // namespace tessaly
