#include "support/jpeg_coefficients.h"

namespace tessaly::test {

Coefficients ReadCoefficients(const std::vector<uint8_t>& jpeg) {
  Decompressor reading(jpeg);
  jpeg_decompress_struct& cinfo = reading.cinfo;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  Coefficients result;
  result.width = int(cinfo.image_width);
  result.height = int(cinfo.image_height);
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& info = cinfo.comp_info[c];
    Coefficients::Component component;
    component.hSampling = info.h_samp_factor;
    component.vSampling = info.v_samp_factor;
    component.blocksWide = int(info.width_in_blocks);
    component.blocksHigh = int(info.height_in_blocks);
    for (int k = 0; k < 64; ++k) component.quant[size_t(k)] = info.quant_table->quantval[k];
    for (int by = 0; by < component.blocksHigh; ++by) {
      JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(j_common_ptr(&cinfo), arrays[c],
                                                         JDIMENSION(by), 1, FALSE);
      for (int bx = 0; bx < component.blocksWide; ++bx) {
        component.blocks.insert(component.blocks.end(), row[0][bx], row[0][bx] + 64);
      }
    }
    result.components.push_back(std::move(component));
  }
  jpeg_finish_decompress(&cinfo);
  return result;
}

}  // namespace tessaly::test
