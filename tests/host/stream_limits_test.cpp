// The limits check reads parameter sets and slice headers from files the user names: cut,
// damaged or random bytes must never read past an entry, and sets it cannot read add no
// reason.
#include "host/vxhost/stream_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>

#include "tests/support/bit_writer.h"

namespace {

using recorder::StreamEntry;

StreamEntry Entry(std::vector<uint8_t> bytes) { return StreamEntry{std::move(bytes), false}; }

// A Baseline sequence parameter set of 176x144 with `refs` reference frames and the given
// frame_mbs_only / mb_adaptive flags, behind a 4-byte start code.
std::vector<uint8_t> Sps(uint32_t profile, uint32_t refs, bool frame_mbs_only, bool mbaff, uint32_t id = 0) {
  testsupport::BitWriter w;
  w.u(8, profile);
  w.u(16, 30);  // constraint flags, level 3.0
  w.ue(id);     // seq_parameter_set_id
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
std::vector<uint8_t> Pps(uint32_t slice_groups_minus1, bool weighted_p, uint32_t weighted_bipred, uint32_t id = 0,
                         uint32_t sps_id = 0) {
  testsupport::BitWriter w;
  w.ue(id);
  w.ue(sps_id);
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

// The start of a P slice (an I slice when `idr`) of picture parameter set `pps_id`.
std::vector<uint8_t> Slice(bool idr, uint32_t pps_id) {
  testsupport::BitWriter w;
  w.ue(0);            // first_mb_in_slice
  w.ue(idr ? 7 : 5);  // slice_type: all I, or all P
  w.ue(pps_id);
  w.u(4, 0);  // frame_num
  w.trailing();
  std::vector<uint8_t> nal = {0, 0, 0, 1, static_cast<uint8_t>(idr ? 0x65 : 0x41)};
  const std::vector<uint8_t> rbsp = testsupport::escape(w.bytes());
  nal.insert(nal.end(), rbsp.begin(), rbsp.end());
  return nal;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> units) {
  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& unit : units) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

// A stream that changes its parameter sets midway: only the pictures under sets the decoders
// refuse are refused, found through the sets each slice refers to.
TEST(StreamLimits, PicturesUnderRefusedParameterSetsAreFoundOneByOne) {
  const std::string ref3 = "3 reference frames; the video control decodes at most 2";
  const std::string weighted = "weighted prediction; the video control decodes none";
  const std::vector<uint8_t> good_key = Joined({Sps(66, 1, true, false), Pps(0, false, 0), Slice(true, 0)});
  const std::vector<uint8_t> ref3_key = Joined({Sps(66, 3, true, false), Pps(0, false, 0), Slice(true, 0)});
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> entries;
    std::vector<bool> refused;
    std::vector<std::string> reasons;
  } const cases[] = {
      {"good part, then a 3-reference part",
       {good_key, Slice(false, 0), ref3_key, Slice(false, 0)},
       {false, false, true, true},
       {ref3}},
      {"a 3-reference part, then a good part",
       {ref3_key, Slice(false, 0), good_key, Slice(false, 0)},
       {true, true, false, false},
       {ref3}},
      // Two picture parameter sets on two sequence parameter sets, sent up front: each slice
      // is judged by the pair it names.
      {"sets chosen by id",
       {Joined({Sps(66, 1, true, false, 0), Sps(66, 3, true, false, 1), Pps(0, false, 0, 0, 0), Pps(0, true, 0, 1, 0),
                Pps(0, false, 0, 2, 1)}),
        Slice(true, 0), Slice(false, 1), Slice(false, 0), Slice(false, 2)},
       {true, false, true, false, true},
       {ref3, weighted}},
      // The picture set read on the refused sequence set is refused with it: a later good
      // sequence set of the same id does not make it serve again.
      {"a 3-reference part, then a good sequence set without a new picture set",
       {good_key, ref3_key, Joined({Sps(66, 1, true, false), Slice(true, 0)}), Slice(false, 0), good_key},
       {false, true, true, true, false},
       {ref3}},
      // A slice whose set never came is left to the decoder.
      {"unknown set", {good_key, Slice(false, 5)}, {false, false}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StreamEntry> entries;
    for (const std::vector<uint8_t>& bytes : c.entries) entries.push_back(Entry(bytes));
    const vxhost::PicturesNotShown found = vxhost::FindPicturesNotShown(entries);
    EXPECT_EQ(found.refused, c.refused);
    EXPECT_EQ(found.reasons, c.reasons);
    EXPECT_EQ(found.Count(), static_cast<size_t>(std::ranges::count(c.refused, true)));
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
