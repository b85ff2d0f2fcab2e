// Test-only writer of small H.264 Annex B streams whose decoded content and
// reference structure are known exactly:
//  - sequence and picture parameter sets: Main profile, CAVLC, picture order
//    count types 0, 1 and 2, frame_num gaps allowed or not, frame or field
//    coding (frame_mbs_only_flag 0);
//  - I pictures made only of I_PCM macroblocks, whose samples are written as
//    given;
//  - P pictures made only of P_L0_16x16 macroblocks with one chosen ref_idx and
//    a zero motion-vector difference and no residual: with the zero predictor
//    of such a picture every macroblock copies the co-located macroblock of
//    list 0 entry ref_idx;
//  - deblocking disabled, reference or non-reference pictures, IDR flags,
//    memory-management operations 1 to 6 and list 0 modification commands.
//
//   avcstream::StreamBuilder b(sps, pps);
//   std::vector<uint8_t> s = b.parameter_sets();
//   avcstream::append(s, b.picture(avcstream::idr_picture(0x40)));
//   avcstream::PictureParams p; p.kind = avcstream::SliceKind::P; p.frame_num = 1; p.poc_lsb = 2;
//   avcstream::append(s, b.picture(p));
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/bit_writer.h"

namespace avcstream {

using testsupport::annexb_nal;
using testsupport::BitWriter;

using Bytes = std::vector<uint8_t>;
void append(Bytes& out, const Bytes& more);

struct SpsParams {
  uint32_t sps_id = 0;
  uint32_t level_idc = 30;
  uint32_t log2_max_frame_num_minus4 = 0;  // MaxFrameNum 16
  uint32_t poc_type = 0;
  uint32_t log2_max_poc_lsb_minus4 = 2;  // MaxPicOrderCntLsb 64 (type 0)
  // Type 1.
  bool delta_pic_order_always_zero = false;
  int32_t offset_for_non_ref_pic = 0;
  int32_t offset_for_top_to_bottom_field = 0;
  std::vector<int32_t> offset_for_ref_frame;  // the cycle
  uint32_t num_ref_frames = 4;
  bool gaps_allowed = false;
  uint32_t width_mbs = 2;
  uint32_t height_map_units = 2;  // frame rows of macroblocks, or field rows when frame_mbs_only is false
  bool frame_mbs_only = true;
};

struct PpsParams {
  uint32_t pps_id = 0;
  bool pic_order_present = false;  // delta_pic_order_cnt_bottom / delta_pic_order_cnt[1] in frame slices
  uint32_t num_ref_idx_l0_default_minus1 = 0;
};

enum class SliceKind { I, P };
enum class Structure { Frame, Top, Bottom };

struct ListCommand {
  uint32_t idc;    // modification_of_pic_nums_idc 0, 1 or 2
  uint32_t value;  // abs_diff_pic_num_minus1 (0, 1) or long_term_pic_num (2)
};

struct Mmco {
  uint32_t operation = 0;
  uint32_t difference_of_pic_nums_minus1 = 0;
  uint32_t long_term_pic_num = 0;
  uint32_t long_term_frame_idx = 0;
  uint32_t max_long_term_frame_idx_plus1 = 0;
};
Mmco mmco1(uint32_t difference_of_pic_nums_minus1);
Mmco mmco2(uint32_t long_term_pic_num);
Mmco mmco3(uint32_t difference_of_pic_nums_minus1, uint32_t long_term_frame_idx);
Mmco mmco4(uint32_t max_long_term_frame_idx_plus1);
Mmco mmco5();
Mmco mmco6(uint32_t long_term_frame_idx);

// Sample of an I_PCM picture: plane 0 Y, 1 Cb, 2 Cr; x, y in samples of the
// coded picture (field rows for a field).
using SampleFn = std::function<uint8_t(int plane, int x, int y)>;

struct PictureParams {
  SliceKind kind = SliceKind::I;
  bool idr = false;
  int nal_ref_idc = 1;  // 0 makes a non-reference picture
  uint32_t frame_num = 0;
  Structure structure = Structure::Frame;
  uint32_t idr_pic_id = 0;
  // Picture order count fields as the SPS type asks for them.
  uint32_t poc_lsb = 0;
  int32_t delta_poc_bottom = 0;
  int32_t delta_poc[2] = {0, 0};
  // P slices.
  int num_ref_idx_l0_active_minus1 = -1;  // -1: the PPS default
  std::vector<ListCommand> list0_commands;  // empty: no modification
  uint32_t ref_idx = 0;
  // Marking (reference pictures).
  bool no_output_of_prior_pics = false;
  bool long_term_reference = false;
  std::vector<Mmco> mmco;  // non-empty: adaptive marking with these operations
  // I_PCM content: a flat picture of these values unless `samples` is set.
  uint8_t luma = 0x80;
  uint8_t cb = 0x80;
  uint8_t cr = 0x80;
  SampleFn samples;
};

// An IDR I picture of flat luma `luma`.
PictureParams idr_picture(uint8_t luma);

class StreamBuilder {
 public:
  StreamBuilder(const SpsParams& sps, const PpsParams& pps) : sps_(sps), pps_(pps) {}
  Bytes sps() const;
  Bytes pps() const;
  Bytes parameter_sets() const;  // SPS then PPS
  // One picture: a single slice covering it.
  Bytes picture(const PictureParams& picture) const;
  // Macroblocks in the picture of `structure`.
  uint32_t mbs_in_picture(Structure structure) const;

 private:
  void slice_header(BitWriter& w, const PictureParams& p) const;
  void pcm_slice_data(BitWriter& w, const PictureParams& p) const;
  void p_slice_data(BitWriter& w, const PictureParams& p) const;
  SpsParams sps_;
  PpsParams pps_;
};

}  // namespace avcstream
