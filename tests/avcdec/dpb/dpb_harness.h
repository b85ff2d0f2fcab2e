// A small decoder for the picture-buffer tests: decodes built streams and
// records list 0 of every P slice as text (see avcdec_describe_ref_list0).
#pragma once
#include <string>
#include <vector>

#include "avcdec/avcdec.h"
#include "tests/avcdec/stream_builder/stream_builder.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/ref_lists.h"

namespace avcdpb {

class Harness {
 public:
  explicit Harness(uint32_t flags = 0, uint32_t ref_frames = 16) {
    AvcConfig cfg{};
    cfg.max_width_mbs = 2;
    cfg.max_height_mbs = 6;
    cfg.ref_frames = ref_frames;
    cfg.flags = flags;
    ctx = avcdec_create(&cfg);
    ctx->observer.on_nal = &Harness::on_nal;
    ctx->observer.user = this;
  }
  ~Harness() { avcdec_destroy(ctx); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  int32_t decode(const avcstream::Bytes& bytes, AvcPicture* out = nullptr) {
    AvcPicture pic{};
    const int32_t result = avcdec_decode(ctx, bytes.data(), uint32_t(bytes.size()), 7, 9, &pic, 1);
    if (out) *out = pic;
    return result;
  }

  AvcContext* ctx = nullptr;
  std::vector<std::string> lists;  // list 0 of each P slice in decoding order
  std::vector<int32_t> slice_results;

 private:
  // Builds the list of every P slice that reached the picture buffer. The
  // slice-data stage builds the same list again; building is idempotent.
  static void on_nal(void* user, const AvcContext* ctx, uint32_t nal_unit_type, int32_t result) {
    auto* self = static_cast<Harness*>(user);
    if (nal_unit_type != 1 && nal_unit_type != 5) return;
    self->slice_results.push_back(result);
    const bool reached_picture = result == 2 || result == 3 || result >= 0x40000000;
    if (!reached_picture || ctx->slice.slice_type != AVCDEC_SLICE_P) return;
    AvcContext* mutable_ctx = const_cast<AvcContext*>(ctx);
    if (avcdec_build_ref_lists(mutable_ctx) != 0) {
      self->lists.push_back("<empty>");
      return;
    }
    char text[1024];
    avcdec_describe_ref_list0(ctx, text, sizeof(text));
    self->lists.push_back(text);
  }
};

// A run of pictures described compactly for table tests.
struct Pic {
  char kind;           // 'I' IDR, 'i' non-IDR I, 'P' reference P, 'p' non-reference P
  uint32_t frame_num;
  uint32_t poc_lsb = 0;
  avcstream::Structure structure = avcstream::Structure::Frame;
  std::vector<avcstream::Mmco> mmco = {};
  std::vector<avcstream::ListCommand> commands = {};
  int active_minus1 = -1;
  bool long_term_reference = false;
  bool no_output_of_prior_pics = false;
};

inline avcstream::PictureParams to_spec(const Pic& p) {
  avcstream::PictureParams s;
  s.kind = (p.kind == 'P' || p.kind == 'p') ? avcstream::SliceKind::P : avcstream::SliceKind::I;
  s.idr = p.kind == 'I';
  s.nal_ref_idc = p.kind == 'p' ? 0 : 1;
  s.frame_num = p.frame_num;
  s.poc_lsb = p.poc_lsb;
  s.structure = p.structure;
  s.mmco = p.mmco;
  s.list0_commands = p.commands;
  s.num_ref_idx_l0_active_minus1 = p.active_minus1;
  s.long_term_reference = p.long_term_reference;
  s.no_output_of_prior_pics = p.no_output_of_prior_pics;
  s.luma = uint8_t(16 + p.frame_num);
  return s;
}

// Decodes the parameter sets and then each picture in its own decode call.
inline std::vector<std::string> run(Harness& h, const avcstream::StreamBuilder& b, const std::vector<Pic>& pics) {
  h.decode(b.parameter_sets());
  for (const Pic& p : pics) h.decode(b.picture(to_spec(p)));
  return h.lists;
}

}  // namespace avcdpb
