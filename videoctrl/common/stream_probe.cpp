#include "videoctrl/common/stream_probe.h"

#include <algorithm>

namespace {

constexpr int kSpsNalType = 7;
constexpr int kPpsNalType = 8;

// One scaling_list() of a sequence parameter set, read only to pass over it.
void SkipScalingList(BitReader* reader, int size) {
  int64_t last_scale = 8;
  int64_t next_scale = 8;
  for (int j = 0; j < size && next_scale != 0 && !reader->error; ++j) {
    const int64_t code = ReadUe(reader);
    const int64_t magnitude = (code + 1) / 2;
    const int64_t delta_scale = code % 2 == 1 ? magnitude : -magnitude;
    next_scale = ((last_scale + delta_scale) % 256 + 256) % 256;
    if (next_scale != 0) last_scale = next_scale;
  }
}

// Fields between seq_parameter_set_id and log2_max_frame_num_minus4 that only
// the high profiles carry.
void SkipHighProfileFields(BitReader* reader) {
  const uint32_t chroma_format_idc = ReadUe(reader);
  if (chroma_format_idc == 3) ReadBit(reader);  // separate_colour_plane_flag
  ReadUe(reader);                               // bit_depth_luma_minus8
  ReadUe(reader);                               // bit_depth_chroma_minus8
  ReadBit(reader);                              // qpprime_y_zero_transform_bypass_flag
  if (ReadBit(reader) == 0) return;             // seq_scaling_matrix_present_flag
  const int listCount = chroma_format_idc == 3 ? 12 : 8;
  for (int i = 0; i < listCount && !reader->error; ++i) {
    if (ReadBit(reader) == 1) SkipScalingList(reader, i < 6 ? 16 : 64);
  }
}

// Picture order count fields; false for an unknown pic_order_cnt_type.
bool SkipPicOrderCountFields(BitReader* reader) {
  const uint32_t pic_order_cnt_type = ReadUe(reader);
  if (pic_order_cnt_type == 0) {
    ReadUe(reader);  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pic_order_cnt_type == 1) {
    ReadBit(reader);  // delta_pic_order_always_zero_flag
    ReadUe(reader);   // offset_for_non_ref_pic (a se(v) code has the same length)
    ReadUe(reader);   // offset_for_top_to_bottom_field
    const uint32_t cycle = std::min<uint32_t>(ReadUe(reader), 256);
    for (uint32_t i = 0; i < cycle && !reader->error; ++i) ReadUe(reader);  // offset_for_ref_frame
  } else if (pic_order_cnt_type > 2) {
    return false;
  }
  return true;
}

bool IsFourByteStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

bool IsMpeg4StartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// Offset of the first video object layer start code (00 00 01 20..2F) that
// comes before any video object plane (00 00 01 B6), or -1.
int32_t FindVolStartCode(const uint8_t* bytes, int32_t length) {
  for (int32_t i = 0; i + 3 < length; ++i) {
    if (!IsMpeg4StartCode(bytes + i)) continue;
    const uint8_t code = bytes[i + 3];
    if (code == 0xB6) return -1;
    if (code >= 0x20 && code <= 0x2F) return i;
  }
  return -1;
}

// Bits needed to write values 0 to resolution - 1, at least 1 (the length of
// fixed_vop_time_increment).
int TimeIncrementBits(uint32_t resolution) {
  int bits = 0;
  for (uint32_t top = resolution > 0 ? resolution - 1 : 0; top != 0; top >>= 1) ++bits;
  return bits > 0 ? bits : 1;
}

// Reads a video_object_layer() (ISO/IEC 14496-2) from just after its start code
// as far as its width and height. Marker bits are passed over unchecked, as
// XviD's reader does. False when the layer is not rectangular or runs past the end.
bool ReadVolSize(BitReader* reader, uint32_t* width, uint32_t* height) {
  constexpr uint32_t kExtendedPar = 15;
  constexpr uint32_t kShapeRectangular = 0;
  constexpr uint32_t kShapeGrayscale = 3;
  ReadBit(reader);        // random_accessible_vol
  ReadBits(reader, 8);    // video_object_type_indication
  uint32_t verid = 1;
  if (ReadBit(reader)) {  // is_object_layer_identifier
    verid = ReadBits(reader, 4);
    ReadBits(reader, 3);  // video_object_layer_priority
  }
  if (ReadBits(reader, 4) == kExtendedPar) ReadBits(reader, 16);  // par_width, par_height
  if (ReadBit(reader)) {                                            // vol_control_parameters
    ReadBits(reader, 3);                                            // chroma_format, low_delay
    if (ReadBit(reader)) {                                          // vbv_parameters
      ReadBits(reader, 16);  // first_half_bit_rate, marker
      ReadBits(reader, 16);  // latter_half_bit_rate, marker
      ReadBits(reader, 16);  // first_half_vbv_buffer_size, marker
      ReadBits(reader, 3);   // latter_half_vbv_buffer_size
      ReadBits(reader, 12);  // first_half_vbv_occupancy, marker
      ReadBits(reader, 16);  // latter_half_vbv_occupancy, marker
    }
  }
  const uint32_t shape = ReadBits(reader, 2);
  if (shape == kShapeGrayscale && verid != 1) ReadBits(reader, 4);  // video_object_layer_shape_extension
  ReadBit(reader);                                                  // marker
  const uint32_t resolution = ReadBits(reader, 16);                 // vop_time_increment_resolution
  ReadBit(reader);                                                  // marker
  if (ReadBit(reader)) ReadBits(reader, TimeIncrementBits(resolution));  // fixed_vop_time_increment
  if (shape != kShapeRectangular) return false;
  ReadBit(reader);  // marker
  *width = ReadBits(reader, 13);
  ReadBit(reader);  // marker
  *height = ReadBits(reader, 13);
  return !reader->error;
}

}  // namespace

int ParseSps(const NalUnit* nal, int32_t* width, int32_t* height) {
  if (nal->nal_unit_type != kSpsNalType) return 0;
  BitReader reader;
  InitBitReader(&reader, nal->buffer, nal->buffer != nullptr ? nal->rbsp_length : 0);

  const uint32_t profile_idc = ReadBits(&reader, 8);
  ReadBits(&reader, 3);  // constraint_set0..2 flags
  ReadBits(&reader, 5);  // further constraint flags and reserved bits
  ReadBits(&reader, 8);  // level_idc
  const uint32_t seq_parameter_set_id = ReadUe(&reader);
  if (BitReaderAtEnd(&reader) || reader.error || seq_parameter_set_id >= 32) return -1;

  if (profile_idc >= 100) SkipHighProfileFields(&reader);
  ReadUe(&reader);  // log2_max_frame_num_minus4
  if (!SkipPicOrderCountFields(&reader)) return -1;
  ReadUe(&reader);   // num_ref_frames
  ReadBit(&reader);  // gaps_in_frame_num_value_allowed_flag
  const int64_t widthInPixels = (static_cast<int64_t>(ReadUe(&reader)) + 1) * 16;
  const int64_t heightInPixels = (static_cast<int64_t>(ReadUe(&reader)) + 1) * 16;
  if (reader.error || widthInPixels > kMaxProbedSide || heightInPixels > kMaxProbedSide) return -1;

  if (width != nullptr) *width = static_cast<int32_t>(widthInPixels);
  if (height != nullptr) *height = static_cast<int32_t>(heightInPixels);
  return 0;
}

int ProbeSpsSize(NalUnit* nal, const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height) {
  if (bytes == nullptr || length < 5 || !IsFourByteStartCode(bytes) || (bytes[4] & 0x1F) != kSpsNalType) return -1;
  // The picture parameter set is looked for in the whole buffer: a set with VUI timing,
  // colour or HRD fields, as camera encoders write it, runs well past 28 bytes.
  int32_t ppsOffset = 0;
  for (int32_t i = 1; i + 4 < length; ++i) {
    if (IsFourByteStartCode(bytes + i) && (bytes[i + 4] & 0x1F) == kPpsNalType) {
      ppsOffset = i;
      break;
    }
  }
  if (ppsOffset == 0) return -1;

  int32_t probedWidth = 0;
  int32_t probedHeight = 0;
  if (UnescapeNal(nal, bytes + 4, ppsOffset - 4) == 0) ParseSps(nal, &probedWidth, &probedHeight);
  if (width != nullptr) *width = probedWidth;
  if (height != nullptr) *height = probedHeight;
  return 0;
}

int ProbeVolSize(const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height) {
  if (bytes == nullptr || length <= 0) return 1;
  const int32_t vol = FindVolStartCode(bytes, length);
  if (vol < 0) return 1;
  BitReader reader;
  InitBitReader(&reader, bytes + vol + 4, length - vol - 4);
  uint32_t volWidth = 0;
  uint32_t volHeight = 0;
  if (!ReadVolSize(&reader, &volWidth, &volHeight) || volWidth == 0 || volHeight == 0) return 1;
  if (width != nullptr) *width = static_cast<int32_t>(volWidth);
  if (height != nullptr) *height = static_cast<int32_t>(volHeight);
  return 0;
}

int ProbeStartCode(const uint8_t* bytes, int32_t length, int32_t* key) {
  if (bytes == nullptr || length < 4 || bytes[0] != 0 || bytes[1] != 0) return -1;
  if (bytes[2] == 0 && bytes[3] == 1) {
    if (key != nullptr) *key = length >= 5 && bytes[4] == 0x67 ? 1 : 0;
    return 2;
  }
  if (bytes[2] != 1) return -1;
  switch (bytes[3]) {
    case 0xB0:
      if (key != nullptr) *key = 1;
      return 0;
    case 0xB2:
    case 0xB3:
    case 0xB6:
      if (key != nullptr) *key = 0;
      return 0;
    default:
      return -1;
  }
}
