/*
 * Builds small H.264 streams from scripted scenarios, each a list of pictures with their
 * frame_num, picture order count, reference choice, memory-management operations and list-0
 * commands. build_stream finds a scenario by exact name. It converts every step to a PictureParams
 * with to_picture and has one StreamBuilder emit the parameter sets followed by each picture in
 * step order. The step's position in the scenario seeds that picture's sample pattern, so each
 * intra picture differs from every other. built_stream_names and build_stream both walk the same
 * kScenarios table, so a new scenario needs only a new entry there.
 */
#include "tests/avcdec/streams/built_streams.h"

#include "tests/avcdec/stream_builder/stream_builder.h"

namespace {

using avcstream::ListCommand;
using avcstream::Mmco;
using avcstream::mmco1;
using avcstream::mmco2;
using avcstream::mmco3;
using avcstream::mmco4;
using avcstream::mmco6;
using avcstream::PictureParams;
using avcstream::PpsParams;
using avcstream::SpsParams;
using avcstream::Structure;

// One picture of a scenario: 'I' IDR, 'i' I, 'P' reference P, 'p' non-reference P.
struct Step {
  // Steps are aggregate-initialised in field order, so {'P', 4, 8, 0, Structure::Frame,
  // {mmco1(1)}} is kind 'P', frame_num 4, poc_lsb 8, ref_idx 0, a frame, and one memory-management
  // operation; a later field can only be set by spelling out every field before it.
  char kind;
  uint32_t frame_num;
  uint32_t poc_lsb = 0;
  uint32_t ref_idx = 0;
  Structure structure = Structure::Frame;
  std::vector<Mmco> mmco = {};
  std::vector<ListCommand> commands = {};
  bool long_term_reference = false;
  int32_t delta_poc0 = 0;
};

struct Scenario {
  const char* name;
  SpsParams sps;
  PpsParams pps;
  std::vector<Step> steps;
};

// Intra pictures get a pattern unique to their position in the stream, so a
// wrong reference shows in every P picture copied from it.
PictureParams to_picture(const Step& s, int index) {
  PictureParams p;
  p.kind = (s.kind == 'P' || s.kind == 'p') ? avcstream::SliceKind::P : avcstream::SliceKind::I;
  p.idr = s.kind == 'I';
  // Only 'p' is a non-reference picture; 'i' stays a reference like 'I'.
  p.nal_ref_idc = s.kind == 'p' ? 0 : 1;
  p.frame_num = s.frame_num;
  p.poc_lsb = s.poc_lsb;
  p.delta_poc[0] = s.delta_poc0;
  p.structure = s.structure;
  p.ref_idx = s.ref_idx;
  p.mmco = s.mmco;
  p.list0_commands = s.commands;
  p.long_term_reference = s.long_term_reference;
  // Example: the third step has index 2 and seed 74, so luma sample (1, 0) is 74 + 3 = 77 and the
  // same sample in plane 1 is 77 + 61 = 138; the uint8_t cast wraps larger sums modulo 256.
  const int seed = 37 * index;
  p.samples = [seed](int plane, int x, int y) { return uint8_t(seed + plane * 61 + x * 3 + y * 5); };
  return p;
}

avcstream::Bytes build(const Scenario& s) {
  avcstream::StreamBuilder b(s.sps, s.pps);
  // Parameter sets go first because every picture slice refers to them; then index counts steps
  // from 0 so each picture gets its own seed.
  avcstream::Bytes out = b.parameter_sets();
  int index = 0;
  for (const Step& step : s.steps) avcstream::append(out, b.picture(to_picture(step, index++)));
  return out;
}

SpsParams sps_with(uint32_t poc_type, uint32_t num_ref_frames, bool frame_mbs_only = true) {
  SpsParams sps;
  sps.poc_type = poc_type;
  sps.num_ref_frames = num_ref_frames;
  sps.frame_mbs_only = frame_mbs_only;
  // These offsets and offset_for_non_ref_pic take effect only under picture order count type 1, as
  // in the poc1_cycle scenario.
  sps.offset_for_ref_frame = {2, 3};
  sps.offset_for_non_ref_pic = 1;
  return sps;
}

// The default list-0 size is active_minus1 + 1, so pps_with(2) gives three entries and ref_idx
// values 0 to 2.
PpsParams pps_with(uint32_t active_minus1) { return PpsParams{.num_ref_idx_l0_default_minus1 = active_minus1}; }

// A 'p' step and the step after it carry the same frame_num, since frame_num moves on only after a
// reference picture; the two fields of a pair share one frame_num as well. Field scenarios count
// list entries in fields, so two reference frames can fill four entries.
const Scenario kScenarios[] = {
    {"poc0_sliding_window",
     sps_with(0, 3),
     pps_with(2),
     {{'I', 0, 0},
      {'P', 1, 2, 0},
      {'P', 2, 4, 1},
      {'P', 3, 6, 2},
      {'P', 4, 8, 2},
      {'p', 5, 10, 1},
      {'P', 5, 12, 1},
      {'P', 6, 14, 2}}},
    {"poc0_lsb_wrap",
     sps_with(0, 2),
     pps_with(1),
     {{'I', 0, 0},
      {'P', 1, 20, 0},
      {'P', 2, 40, 1},
      {'P', 3, 60, 1},
      {'P', 4, 10, 0},
      {'P', 5, 30, 1},
      {'P', 6, 50, 1},
      {'P', 7, 6, 0}}},
    {"poc1_cycle",
     sps_with(1, 2),
     pps_with(1),
     {{'I', 0},
      {'P', 1, 0, 0},
      {'P', 2, 0, 1},
      {'p', 3, 0, 1},
      {'P', 3, 0, 0},
      {'P', 4, 0, 1},
      {'p', 5, 0, 0},
      {'P', 5, 0, 1}}},
    {"poc2_non_reference",
     sps_with(2, 2),
     pps_with(1),
     {{'I', 0}, {'P', 1, 0, 0}, {'p', 2, 0, 1}, {'P', 2, 0, 1}, {'p', 3, 0, 0}, {'P', 3, 0, 1}, {'P', 4, 0, 1}}},
    {"mmco1_removes_short_term",
     sps_with(0, 4),
     pps_with(3),
     {{'I', 0, 0},
      {'P', 1, 2, 0},
      {'P', 2, 4, 1},
      {'P', 3, 6, 2},
      {'P', 4, 8, 0, Structure::Frame, {mmco1(1)}},
      {'P', 5, 10, 2},
      {'P', 6, 12, 3}}},
    {"mmco3_long_term_then_removed",
     sps_with(0, 4),
     pps_with(3),
     {{'I', 0, 0},
      {'P', 1, 2, 0},
      {'P', 2, 4, 1, Structure::Frame, {mmco4(1), mmco3(1, 0)}},
      {'P', 3, 6, 2},
      {'P', 4, 8, 0, Structure::Frame, {}, {{2, 0}}},
      {'P', 5, 10, 3, Structure::Frame, {mmco2(0)}},
      {'P', 6, 12, 3}}},
    {"mmco6_current_long_term",
     sps_with(0, 3),
     pps_with(2),
     {{'I', 0, 0},
      {'P', 1, 2, 0, Structure::Frame, {mmco4(2), mmco6(1)}},
      {'P', 2, 4, 0},
      {'P', 3, 6, 2},
      {'P', 4, 8, 0, Structure::Frame, {}, {{2, 1}}},
      {'P', 5, 10, 1, Structure::Frame, {mmco4(0)}},
      {'P', 6, 12, 2}}},
    {"idr_long_term",
     sps_with(0, 3),
     pps_with(2),
     {{'I', 0, 0, 0, Structure::Frame, {}, {}, true},
      {'P', 1, 2, 0},
      {'P', 2, 4, 1},
      {'P', 3, 6, 2},
      {'P', 4, 8, 0, Structure::Frame, {}, {{2, 0}}}}},
    {"list_modification",
     sps_with(0, 4),
     pps_with(3),
     {{'I', 0, 0},
      {'P', 1, 2, 0},
      {'P', 2, 4, 0},
      {'P', 3, 6, 0},
      {'P', 4, 8, 1, Structure::Frame, {}, {{0, 1}, {1, 0}}},
      {'P', 5, 10, 0, Structure::Frame, {}, {{0, 3}}},
      {'p', 6, 12, 2, Structure::Frame, {}, {{0, 0}, {0, 0}}},
      {'P', 6, 14, 3, Structure::Frame, {}, {{0, 3}, {1, 1}}}}},
    {"field_pairs",
     sps_with(0, 2, false),
     pps_with(3),
     {{'I', 0, 0, 0, Structure::Top},
      {'P', 0, 1, 0, Structure::Bottom},
      {'P', 1, 4, 1, Structure::Top},
      {'P', 1, 5, 2, Structure::Bottom},
      {'P', 2, 8, 3, Structure::Top},
      {'P', 2, 9, 0, Structure::Bottom},
      {'P', 3, 12, 1}}},
    {"fields_and_frames_mixed",
     sps_with(0, 3, false),
     pps_with(5),
     {{'I', 0, 0},
      {'P', 1, 4, 0, Structure::Top},
      {'P', 1, 5, 1, Structure::Bottom},
      {'P', 2, 8, 1},
      {'P', 3, 12, 3, Structure::Top, {}, {{0, 2}}},
      {'P', 3, 13, 4, Structure::Bottom},
      {'P', 4, 16, 2}}},
    {"field_mmco_long_term",
     sps_with(0, 2, false),
     pps_with(3),
     {{'I', 0, 0, 0, Structure::Top},
      {'i', 0, 1, 0, Structure::Bottom},
      {'P', 1, 4, 1, Structure::Top, {mmco4(1), mmco3(1, 0), mmco3(2, 0)}},
      {'P', 1, 5, 1, Structure::Bottom},
      {'P', 2, 8, 2, Structure::Top, {}, {{2, 0}}},
      {'P', 2, 9, 3, Structure::Bottom}}},
};

}  // namespace

std::vector<std::string> built_stream_names() {
  std::vector<std::string> names;
  // Names come out in table order, and each one becomes a "built_" test case.
  for (const Scenario& s : kScenarios) names.push_back(s.name);
  return names;
}

std::vector<uint8_t> build_stream(const std::string& name) {
  for (const Scenario& s : kScenarios) {
    if (name == s.name) return build(s);
  }
  // An unknown name gives an empty stream, which the runner reports as a missing built stream.
  return {};
}
