#include "imaging/lossless_crop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_coefficient_window.h"
#include "platform/jpeg_steps.h"

#include <jerror.h>

namespace tessaly {

namespace {

// The codec structures and the window of rows, released however the cut ends; the error manager
// is set up before the codecs are made.
struct Codecs {
  struct Errors : JpegErrorManager {
    Errors() { InitErrorManager(*this); }
  } errors;
  JpegTranscoders codecs{&errors.pub};
  CoefficientWindow window;
  std::vector<uint8_t> written;
};

// What the cut works on. Everything with a destructor lives here, outside the step, so that an
// error jumping out of libjpeg skips no clean-up.
struct Step {
  Codecs* codecs;
  const std::vector<uint8_t>* jpeg;
  BlockCut wanted;
  LosslessCrop mode;
  BlockCut cut{};  // width 0: the blocks cannot give it
  // Per component: the cut's blocks and how many of them a row and a column hold (files read
  // whole).
  std::vector<jvirt_barray_ptr> arrays{};
  std::vector<JDIMENSION> blocksWide{}, blocksHigh{};
};

JDIMENSION DivRoundUp(uint64_t a, uint64_t b) { return JDIMENSION((a + b - 1) / b); }

// The cut's blocks written from a window of the source's rows: the decoder reads the file only
// down to the last row of blocks the cut needs, and never holds more than a few rows.
void CutFromWindow(Step& s) {
  JpegTranscoders& k = s.codecs->codecs;
  jpeg_decompress_struct& in = k.in;
  CoefficientWindow& window = s.codecs->window;
  const int gridX = 8 * in.max_h_samp_factor, gridY = 8 * in.max_v_samp_factor;
  window.Attach(in, k.out, nullptr, nullptr);
  jpeg_read_coefficients(&in);
  CoefficientView views[MAX_COMPONENTS] = {};
  for (int ci = 0; ci < in.num_components; ++ci) {
    views[ci].firstGroup = JDIMENSION(s.cut.y / gridY);
    views[ci].firstBlock = JDIMENSION(s.cut.x / gridX * in.comp_info[ci].h_samp_factor);
  }
  jpeg_copy_critical_parameters(&in, &k.out);
  k.out.image_width = JDIMENSION(s.cut.width);
  k.out.image_height = JDIMENSION(s.cut.height);
  k.out.optimize_coding = FALSE;
  window.WriteInto(k.out, s.codecs->written);
  jpeg_write_coefficients(&k.out, window.Views(views));
  jpeg_finish_compress(&k.out);
}

// Progressive and multi-scan files: every scan adds to every block, so the whole picture's
// coefficients are read and the cut's copied out.
void CutFromWholeArrays(Step& s) {
  JpegTranscoders& k = s.codecs->codecs;
  jpeg_decompress_struct& in = k.in;
  const BlockCut& cut = s.cut;
  const int gridX = 8 * in.max_h_samp_factor, gridY = 8 * in.max_v_samp_factor;
  // The cut's blocks, requested before the source's so that both are made together.
  std::vector<jvirt_barray_ptr>& arrays = s.arrays;
  std::vector<JDIMENSION>& blocksWide = s.blocksWide;
  std::vector<JDIMENSION>& blocksHigh = s.blocksHigh;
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
  s.codecs->window.WriteInto(k.out, s.codecs->written);
  jpeg_write_coefficients(&k.out, arrays.data());
  jpeg_finish_compress(&k.out);
  jpeg_finish_decompress(&in);
}

void Cut(void* arg) {
  auto* s = static_cast<Step*>(arg);
  JpegTranscoders& k = s->codecs->codecs;
  jpeg_decompress_struct& in = k.in;
  s->codecs->window.UseSource(in, s->jpeg->data(), s->jpeg->size());
  jpeg_read_header(&in, TRUE);
  if (in.data_precision != 8) return;
  const int gridX = 8 * in.max_h_samp_factor, gridY = 8 * in.max_v_samp_factor;
  s->cut = BlockCutFor(s->wanted, int(in.image_width), int(in.image_height), gridX, gridY, s->mode);
  if (s->cut.width <= 0) return;
  if (CoefficientWindow::Fits(in)) {
    CutFromWindow(*s);
  } else {
    CutFromWholeArrays(*s);
  }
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
  auto state = std::make_unique<Codecs>();
  Step step{.codecs = state.get(), .jpeg = &jpeg, .wanted = wanted, .mode = mode};
  // A file the blocks cannot be read from is cut from its decode, which names what is wrong.
  if (!RunJpegStep(state->errors, &Cut, &step) || step.cut.width <= 0) return false;
  SaveEncodedFrom(std::move(state->written), PhotoFormat::kJpeg, step.cut.width, step.cut.height,
                  path, source, options);
  return true;
}

}  // namespace tessaly
