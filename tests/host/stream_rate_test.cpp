// A stream's picture rate as vxhost stamps it: from --fps, else from the timing information of
// the sequence parameter set its first slice refers to, else 30 a second. Timing information
// that cannot be read, or gives a rate vxhost does not take, counts as none, and is named.
#include "host/vxhost/stream_rate.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <random>

#include "tests/support/bit_writer.h"

namespace {

using recorder::StreamEntry;

struct Vui {
  bool timing = true;
  uint32_t num_units_in_tick = 1;
  uint32_t time_scale = 50;
  bool fixed_frame_rate = true;
  bool extended_sar = false;  // with the fields that come before the timing, to read past them
  bool signal_type = false;
  bool chroma_location = false;
};

std::vector<uint8_t> Nal(uint8_t header, testsupport::BitWriter& w) {
  w.trailing();
  std::vector<uint8_t> nal = {0, 0, 0, 1, header};
  const std::vector<uint8_t> rbsp = testsupport::escape(w.bytes());
  nal.insert(nal.end(), rbsp.begin(), rbsp.end());
  return nal;
}

// A Baseline sequence parameter set of 176x144, with the video usability information given.
std::vector<uint8_t> Sps(const std::optional<Vui>& vui, uint32_t id = 0, bool frame_mbs_only = true,
                         bool cropping = false) {
  testsupport::BitWriter w;
  w.u(8, 66);
  w.u(16, 30);
  w.ue(id);
  w.ue(0);  // log2_max_frame_num_minus4: frame_num has 4 bits
  w.ue(2);  // pic_order_cnt_type
  w.ue(1);  // max_num_ref_frames
  w.u(1, 0);
  w.ue(10);
  w.ue(frame_mbs_only ? 8 : 4);
  w.u(1, frame_mbs_only ? 1 : 0);
  if (!frame_mbs_only) w.u(1, 0);  // mb_adaptive_frame_field_flag
  w.u(1, 1);                       // direct_8x8_inference_flag
  w.u(1, cropping ? 1 : 0);
  if (cropping) {
    for (int i = 0; i < 4; ++i) w.ue(i);
  }
  w.u(1, vui ? 1 : 0);
  if (vui) {
    w.u(1, vui->extended_sar ? 1 : 0);
    if (vui->extended_sar) {
      w.u(8, 255);
      w.u(16, 12);
      w.u(16, 11);
    }
    w.u(1, 0);  // overscan_info_present_flag
    w.u(1, vui->signal_type ? 1 : 0);
    if (vui->signal_type) {
      w.u(3, 5);
      w.u(1, 0);
      w.u(1, 1);
      w.u(24, 0x010101);
    }
    w.u(1, vui->chroma_location ? 1 : 0);
    if (vui->chroma_location) {
      w.ue(1);
      w.ue(1);
    }
    w.u(1, vui->timing ? 1 : 0);
    if (vui->timing) {
      w.u(32, vui->num_units_in_tick);
      w.u(32, vui->time_scale);
      w.u(1, vui->fixed_frame_rate ? 1 : 0);
    }
    w.u(1, 0);  // nal_hrd_parameters_present_flag
    w.u(1, 0);  // vcl_hrd_parameters_present_flag
    w.u(1, 0);  // pic_struct_present_flag
    w.u(1, 0);  // bitstream_restriction_flag
  }
  return Nal(0x67, w);
}

std::vector<uint8_t> Pps(uint32_t id, uint32_t sps_id) {
  testsupport::BitWriter w;
  w.ue(id);
  w.ue(sps_id);
  w.u(1, 0);
  w.u(1, 0);
  w.ue(0);
  w.ue(0);
  w.ue(0);
  w.u(1, 0);
  w.u(2, 0);
  w.se(0);
  w.se(0);
  w.se(0);
  w.u(3, 0);
  return Nal(0x68, w);
}

// The start of an I slice of picture parameter set `pps_id`; `field`: a stream that is not
// frame_mbs_only codes it as one field (field_pic_flag 1) or as a frame (0).
std::vector<uint8_t> Slice(uint32_t pps_id, std::optional<bool> field = std::nullopt) {
  testsupport::BitWriter w;
  w.ue(0);
  w.ue(7);
  w.ue(pps_id);
  w.u(4, 0);  // frame_num
  if (field) w.u(1, *field ? 1 : 0);
  w.ue(0);  // idr_pic_id
  return Nal(0x65, w);
}

std::vector<StreamEntry> Stream(std::initializer_list<std::vector<uint8_t>> units) {
  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& unit : units) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return {StreamEntry{bytes, true}};
}

Vui Timing(uint32_t num_units_in_tick, uint32_t time_scale) {
  Vui vui;
  vui.num_units_in_tick = num_units_in_tick;
  vui.time_scale = time_scale;
  return vui;
}

TEST(StreamRate, FromTheTimingInformationOfTheFirstSlicesSet) {
  Vui all_fields_before_timing = Timing(1, 30);
  all_fields_before_timing.extended_sar = all_fields_before_timing.signal_type = true;
  all_fields_before_timing.chroma_location = true;
  Vui not_fixed = Timing(1, 50);
  not_fixed.fixed_frame_rate = false;
  Vui no_timing;
  no_timing.timing = false;
  struct Case {
    const char* name;
    std::vector<StreamEntry> stream;
    double rate;
    vxhost::RateSource source;
    std::string description;
  } const cases[] = {
      {"25 (x264's default)", Stream({Sps(Timing(1, 50)), Pps(0, 0), Slice(0)}), 25, vxhost::RateSource::kTiming,
       "25 pictures a second (its timing information)"},
      {"15", Stream({Sps(Timing(1, 30)), Pps(0, 0), Slice(0)}), 15, vxhost::RateSource::kTiming, ""},
      {"60", Stream({Sps(Timing(1, 120)), Pps(0, 0), Slice(0)}), 60, vxhost::RateSource::kTiming, ""},
      {"30000/1001", Stream({Sps(Timing(1001, 60000)), Pps(0, 0), Slice(0)}), 30000.0 / 1001,
       vxhost::RateSource::kTiming, "29.97 pictures a second (its timing information)"},
      {"fields before the timing", Stream({Sps(all_fields_before_timing, 0, true, true), Pps(0, 0), Slice(0)}), 15,
       vxhost::RateSource::kTiming, ""},
      {"not a fixed rate: the nominal one", Stream({Sps(not_fixed), Pps(0, 0), Slice(0)}), 25,
       vxhost::RateSource::kTiming, ""},
      // Each field is an entry of its own, one tick after the other.
      {"field pictures", Stream({Sps(Timing(1, 50), 0, false), Pps(0, 0), Slice(0, true)}), 50,
       vxhost::RateSource::kTiming, ""},
      {"frames of a stream that may code fields", Stream({Sps(Timing(1, 50), 0, false), Pps(0, 0), Slice(0, false)}),
       25, vxhost::RateSource::kTiming, ""},
      {"the set the slice refers to",
       Stream({Sps(Timing(1, 50), 0), Sps(Timing(1, 30), 1), Pps(0, 0), Pps(1, 1), Slice(1)}), 15,
       vxhost::RateSource::kTiming, ""},
      {"no video usability information", Stream({Sps(std::nullopt), Pps(0, 0), Slice(0)}), 30,
       vxhost::RateSource::kDefault, "30 pictures a second (it has no timing information; --fps sets the rate)"},
      {"no timing information", Stream({Sps(no_timing), Pps(0, 0), Slice(0)}), 30, vxhost::RateSource::kDefault, ""},
      {"a tick of 0", Stream({Sps(Timing(0, 50)), Pps(0, 0), Slice(0)}), 30, vxhost::RateSource::kDefault,
       "30 pictures a second (it has no timing information; --fps sets the rate)"},
      {"no slice", Stream({Sps(Timing(1, 30)), Pps(0, 0)}), 30, vxhost::RateSource::kDefault, ""},
      {"too fast", Stream({Sps(Timing(1, 90000)), Pps(0, 0), Slice(0)}), 30, vxhost::RateSource::kDefault,
       "30 pictures a second (its timing information gives 45000, outside the 0.1 to 240 vxhost takes; --fps sets "
       "the rate)"},
      {"too slow", Stream({Sps(Timing(1000, 100)), Pps(0, 0), Slice(0)}), 30, vxhost::RateSource::kDefault, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vxhost::StreamRate rate = vxhost::RateOfStream(c.stream, std::nullopt);
    EXPECT_DOUBLE_EQ(rate.pictures_per_second, c.rate);
    EXPECT_EQ(rate.source, c.source);
    if (!c.description.empty()) {
      EXPECT_EQ(vxhost::DescribeRate(rate), c.description);
    }
  }
}

TEST(StreamRate, TheRateGivenWinsOverTheStreams) {
  const vxhost::StreamRate rate = vxhost::RateOfStream(Stream({Sps(Timing(1, 30)), Pps(0, 0), Slice(0)}), 12.5);
  EXPECT_DOUBLE_EQ(rate.pictures_per_second, 12.5);
  EXPECT_EQ(rate.source, vxhost::RateSource::kOption);
  EXPECT_EQ(vxhost::DescribeRate(rate), "12.5 pictures a second (--fps)");
}

// A set cut anywhere, and random units, are read within their bounds; a set cut inside its
// timing information gives no timing.
TEST(StreamRate, CutAndRandomUnitsAreReadWithinTheirBounds) {
  const std::vector<uint8_t> sps = Sps(Timing(1, 30));
  const std::vector<uint8_t> rest = [] {
    std::vector<uint8_t> bytes = Pps(0, 0);
    const std::vector<uint8_t> slice = Slice(0);
    bytes.insert(bytes.end(), slice.begin(), slice.end());
    return bytes;
  }();
  for (size_t cut = 5; cut < sps.size(); ++cut) {
    std::vector<uint8_t> bytes(sps.begin(), sps.begin() + long(cut));
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    const vxhost::StreamRate rate = vxhost::RateOfStream({{StreamEntry{bytes, true}}}, std::nullopt);
    EXPECT_TRUE(rate.pictures_per_second == 30 || rate.pictures_per_second == 15) << cut;
  }
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes(random() % 64);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    static const uint8_t kHeaders[] = {0x67, 0x68, 0x65, 0x41};
    if (bytes.size() >= 5) {
      bytes[0] = bytes[1] = bytes[2] = 0;
      bytes[3] = 1;
      bytes[4] = kHeaders[random() % std::size(kHeaders)];
    }
    // An exact-size heap copy, so that the sanitizer sees any read past the end.
    const std::vector<StreamEntry> entries = {StreamEntry{bytes, false}, StreamEntry{sps, true},
                                              StreamEntry{rest, false}};
    const vxhost::StreamRate rate = vxhost::RateOfStream(entries, std::nullopt);
    EXPECT_GE(rate.pictures_per_second, vxhost::kLowestPictureRate);
    EXPECT_LE(rate.pictures_per_second, vxhost::kHighestPictureRate);
  }
}

}  // namespace
