// Probes that learn a stream's kind, key flag and picture size from the first
// bytes of a frame, before any decoder exists. They read only the given bytes.
#pragma once
#include <cstdint>

#include "videoctrl/common/nal_reader.h"

// Largest picture side, in pixels, a size probe accepts.
inline constexpr int32_t kMaxProbedSide = 8192;

// Reads a sequence parameter set (nal_unit_type 7) as far as its picture size:
// width = (pic_width_in_mbs_minus1 + 1) x 16 and height =
// (pic_height_in_map_units_minus1 + 1) x 16 (map units, so a field-coded stream
// gives its field height; cropping is not applied). Other NAL types: returns 0
// and writes nothing. Returns -1 for an unreadable set (identifier 32 or more or
// past the end, pic_order_cnt_type above 2, fields that run past the end, a side
// beyond kMaxProbedSide); the outputs are then untouched. Either output may be NULL.
int ParseSps(const NalUnit* nal, int32_t* width, int32_t* height);

// Picture size of a buffer that starts 00 00 00 01 with a sequence parameter set
// followed, anywhere in the buffer, by the start code 00 00 00 01 of a picture
// parameter set. Returns -1 when the buffer does not start that way; otherwise
// stores the size (0 x 0 when the set is unreadable) and returns 0. The set is
// unescaped into nal's buffer.
int ProbeSpsSize(NalUnit* nal, const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height);

// MPEG-4 part 2 picture size from the first video object layer header of the
// buffer (ISO/IEC 14496-2 video_object_layer(), found by its start code before
// any video object plane; visual object sequence, visual object and user data
// headers before it are passed over). Returns 0 with the size stored when both
// sides are non-zero, else 1 (no such header, a layer that is not rectangular, a
// truncated header). The reader allocates nothing; XviD's own decoder would
// allocate its frame buffers for the size it reads, once per key frame.
int ProbeVolSize(const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height);

// Kind and key flag of a frame: 2 for an H.264 start code 00 00 00 01 (key 1 only
// when the NAL header byte is 0x67, a sequence parameter set with nal_ref_idc 3);
// 0 for an MPEG-4 part 2 start code 00 00 01 B0 (key 1) or B2, B3, B6 (key 0);
// -1 for anything else, key untouched.
int ProbeStartCode(const uint8_t* bytes, int32_t length, int32_t* key);
