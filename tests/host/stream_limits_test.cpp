// The limits check reads parameter sets and slice headers from files the user names: cut,
// damaged or random bytes must never read past an entry, and sets it cannot read add no
// reason.
#include "host/vxhost/stream_limits.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/bit_writer.h"

namespace {

using recorder::StreamEntry;

StreamEntry Entry(std::vector<uint8_t> bytes) { return StreamEntry{std::move(bytes), false}; }

// A Baseline sequence parameter set of 176x144 with `refs` reference frames and the given
// frame_mbs_only / mb_adaptive flags, behind a 4-byte start code.
std::vector<uint8_t> Sps(uint32_t profile, uint32_t refs, bool frame_mbs_only, bool mbaff) {
  testsupport::BitWriter w;
  w.u(8, profile);
  w.u(16, 30);  // constraint flags, level 3.0
  w.ue(0);      // seq_parameter_set_id
  if (profile == 100) {
    w.ue(1);  // 4:2:0
    w.ue(0);
    w.ue(0);
    w.u(1, 0);
    w.u(1, 0);
  }
  w.ue(0);  // log2_max_frame_num_minus4
  w.ue(2);  // pic_order_cnt_type
  w.ue(refs);
  w.u(1, 0);
  w.ue(10);  // 11 macroblocks wide
  w.ue(8);   // 9 map units high
  w.u(1, frame_mbs_only ? 1 : 0);
  if (!frame_mbs_only) w.u(1, mbaff ? 1 : 0);
  w.u(1, 1);  // direct_8x8_inference_flag
  w.u(1, 0);
  w.u(1, 0);
  w.trailing();
  std::vector<uint8_t> nal = {0, 0, 0, 1, 0x67};
  const std::vector<uint8_t> rbsp = testsupport::escape(w.bytes());
  nal.insert(nal.end(), rbsp.begin(), rbsp.end());
  return nal;
}

TEST(StreamLimits, ReasonsFromTheSequenceParameterSet) {
  struct Case {
    uint32_t profile, refs;
    bool frame_mbs_only, mbaff;
    std::vector<std::string> reasons;
  } const cases[] = {
      {66, 1, true, false, {}},
      {100, 2, true, false, {}},
      {66, 3, true, false, {"3 reference frames; the video control decodes at most 2"}},
      {66, 1, false, false, {"field coding; the video control decodes only progressive frames"}},
      {66, 1, false, true, {"MBAFF (frame/field adaptive) coding; the video control decodes only progressive frames"}},
      {88, 1, true, false, {"profile 88; the video control decodes only the Baseline, Main and High profiles (66, 77, 100)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile * 100 + c.refs);
    const std::vector<StreamEntry> entries = {Entry(Sps(c.profile, c.refs, c.frame_mbs_only, c.mbaff))};
    EXPECT_EQ(vxhost::ReasonsNotShown(entries), c.reasons);
  }
}

// A picture parameter set after a Baseline sequence parameter set.
std::vector<uint8_t> Pps(uint32_t slice_groups_minus1, bool weighted_p, uint32_t weighted_bipred) {
  testsupport::BitWriter w;
  w.ue(0);
  w.ue(0);
  w.u(1, 0);
  w.u(1, 0);
  w.ue(slice_groups_minus1);
  if (slice_groups_minus1 > 0) w.ue(6);  // slice_group_map_type: nothing more to write for it
  w.ue(0);
  w.ue(0);
  w.u(1, weighted_p ? 1 : 0);
  w.u(2, weighted_bipred);
  w.se(0);
  w.se(0);
  w.se(0);
  w.u(3, 0);
  w.trailing();
  std::vector<uint8_t> nal = {0, 0, 0, 1, 0x68};
  const std::vector<uint8_t> rbsp = testsupport::escape(w.bytes());
  nal.insert(nal.end(), rbsp.begin(), rbsp.end());
  return nal;
}

TEST(StreamLimits, ReasonsFromThePictureParameterSetAndUnitTypes) {
  const std::string weighted = "weighted prediction; the video control decodes none";
  struct Case {
    std::vector<uint8_t> unit;
    std::vector<std::string> reasons;
  } const cases[] = {
      {Pps(0, false, 0), {}},
      {Pps(0, true, 0), {weighted}},
      {Pps(0, false, 1), {weighted}},
      {Pps(0, false, 2), {weighted}},
      {Pps(1, false, 0), {"slice groups; the video control decodes only one slice group"}},
      {{0, 0, 0, 1, 0x22, 0x80}, {"data partitioning; the video control decodes only whole slices"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> bytes = Sps(66, 1, true, false);
    bytes.insert(bytes.end(), cases[i].unit.begin(), cases[i].unit.end());
    const std::vector<StreamEntry> entries = {Entry(bytes)};
    EXPECT_EQ(vxhost::ReasonsNotShown(entries), cases[i].reasons);
  }
}

TEST(StreamLimits, CutAndRandomEntriesAreReadWithinTheirBounds) {
  const std::vector<uint8_t> sps = Sps(100, 3, true, false);
  for (size_t cut = 0; cut <= sps.size(); ++cut) {
    // An exact-size heap copy, so that the sanitizer sees any read past the cut.
    const std::vector<StreamEntry> entries = {Entry(std::vector<uint8_t>(sps.begin(), sps.begin() + long(cut)))};
    const std::vector<std::string> reasons = vxhost::ReasonsNotShown(entries);
    EXPECT_LE(reasons.size(), 1u) << cut;
  }
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes(random() % 64);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // Start codes of every kind the check reads, in front of random payloads.
    static const uint8_t kHeaders[] = {0x67, 0x68, 0x65, 0x41, 0x27};
    if (bytes.size() >= 5) {
      bytes[0] = bytes[1] = bytes[2] = 0;
      bytes[3] = 1;
      bytes[4] = kHeaders[random() % std::size(kHeaders)];
    }
    const std::vector<StreamEntry> entries = {Entry(bytes)};
    vxhost::ReasonsNotShown(entries);
  }
}

}  // namespace
