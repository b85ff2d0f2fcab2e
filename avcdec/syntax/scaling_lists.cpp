// Scaling lists: the scaling_list() syntax and the fall-back rules that give a
// picture parameter set's lists in effect under the sequence set it names.
#include <cstring>

#include "avcdec/syntax/constant_tables.h"
#include "avcdec/syntax/context.h"

namespace {

const uint8_t* default_list(int i) {
  if (i < 3) return kAvcDefault4x4Intra;
  if (i < 6) return kAvcDefault4x4Inter;
  return i == 6 ? kAvcDefault8x8Intra : kAvcDefault8x8Inter;
}

uint8_t* list_at(AvcScalingLists* lists, int i) { return i < 6 ? lists->list4x4[i] : lists->list8x8[i - 6]; }
const uint8_t* list_at(const AvcScalingLists* lists, int i) {
  return i < 6 ? lists->list4x4[i] : lists->list8x8[i - 6];
}

}  // namespace

int avcdec_parse_scaling_list(uint8_t* list, int size, AvcBitReader* reader) {
  const uint8_t* scan = size == 16 ? kAvcZigzag4x4 : kAvcZigzag8x8;
  int last_scale = 8;
  int next_scale = 8;
  for (int i = 0; i < size; ++i) {
    if (next_scale != 0) {
      const int32_t delta_scale = avcdec_read_se(reader);
      // delta_scale is -128..127 in a conforming stream; the modulo keeps any value in range.
      next_scale = int((int64_t(last_scale) + delta_scale + 256) & 0xff);
      if (i == 0 && next_scale == 0) return -1;
    }
    const int value = next_scale == 0 ? last_scale : next_scale;
    list[scan[i]] = uint8_t(value);
    last_scale = value;
  }
  return 0;
}

void avcdec_resolve_pps_scaling(const AvcPps* pps, const AvcSps* sps, AvcScalingLists* out) {
  if (!pps->pic_scaling_matrix_present_flag) {
    *out = sps->scaling;  // the sequence's own lists, or flat ones
    return;
  }
  for (int i = 0; i < 8; ++i) {
    const int size = i < 6 ? 16 : 64;
    uint8_t* list = list_at(out, i);
    if (pps->pic_scaling_list_present_flag[i]) {
      std::memcpy(list, pps->scaling_list_default[i] ? default_list(i) : list_at(&pps->scaling, i), size);
    } else if (i == 1 || i == 2 || i == 4 || i == 5) {
      std::memcpy(list, list_at(out, i - 1), size);
    } else if (sps->seq_scaling_matrix_present_flag) {
      std::memcpy(list, list_at(&sps->scaling, i), size);
    } else {
      std::memcpy(list, default_list(i), size);
    }
  }
}
