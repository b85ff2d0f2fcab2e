/*
 * Exercises the H.264 size probe with sets built from SpsFields by SpsRbsp and wrapped by
 * SpsThenPps into a four-byte start code, the set, and a picture parameter set. ProbeSpsSize is
 * run on exact-size heap copies through Probe, and ParseSps is also called directly on hand-filled
 * NalUnits. Three outcomes are checked: -1 when the bytes are not a set followed by a picture
 * parameter set, 0 with a size, and 0 with 0x0 when the set is found but its size cannot be used.
 * ProbeStartCode's kind and key answers are covered last.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "videoctrl/common/stream_probe.h"
#include "tests/videoctrl/probe/bit_writer.h"

namespace {

struct ProbeResult {
  int status;
  int32_t width;
  int32_t height;
};

// Runs ProbeSpsSize over an exact-size heap copy with the decode thread's 128-byte NAL buffer.
ProbeResult Probe(const std::vector<uint8_t>& data) {
  auto bytes = std::make_unique<uint8_t[]>(data.size());
  std::copy(data.begin(), data.end(), bytes.get());
  uint8_t buffer[128];
  NalUnit nal{0, 0, 0, buffer, sizeof(buffer)};
  // 99 and -7 are sentinels no valid answer produces, so an output the probe leaves unwritten
  // fails the expectations.
  ProbeResult r{99, -7, -7};
  r.status = ProbeSpsSize(&nal, bytes.get(), static_cast<int32_t>(data.size()), &r.width, &r.height);
  return r;
}

struct SizeCase {
  const char* name;
  SpsFields fields;
  int32_t width;
  int32_t height;
};

// Sets the two minus-one size fields; the probed size is (value + 1) * 16, so 119 and 67 give
// 1920x1088.
SpsFields With(SpsFields f, uint64_t w, uint64_t h) {
  f.width_mbs_minus1 = w;
  f.height_map_units_minus1 = h;
  return f;
}

TEST(ProbeSpsSize, SizesAcrossProfilesAndOptionalFields) {
  SpsFields baseline;
  baseline.profile_idc = 66;
  SpsFields high;
  high.profile_idc = 100;
  SpsFields high_lists = high;
  high_lists.scaling_matrix = true;
  // Explicit lists come before the size fields in a high-profile set, so the parser must step over
  // their delta entries first.
  high_lists.scaling_lists_present = {0, 3, 6, 7};
  SpsFields high_flat_lists = high_lists;
  high_flat_lists.scaling_deltas = {-8};  // the first entry ends the list at once
  SpsFields high_444 = high;
  // Profile 244 with chroma_format_idc 3 carries twelve scaling lists, so index 11 is valid here.
  high_444.profile_idc = 244;
  high_444.chroma_format_idc = 3;
  high_444.scaling_matrix = true;
  high_444.scaling_lists_present = {1, 11};
  SpsFields poc1 = baseline;
  poc1.poc_type = 1;
  // POC type 1 carries a cycle of signed offsets that must be skipped before the size.
  poc1.poc_cycle = {3, -2, 100};
  SpsFields poc2 = baseline;
  poc2.poc_type = 2;
  SpsFields id31 = baseline;
  id31.sps_id = 31;

  // Further sizes: 21,17 give 352x288; 43,35 give 704x576; 44,17 give 720x288; 0,0 the smallest,
  // 16x16; 511 gives 8192, the largest side these cases accept.
  const SizeCase cases[] = {
      {"main 1080", With(SpsFields{}, 119, 67), 1920, 1088},
      {"baseline CIF", With(baseline, 21, 17), 352, 288},
      {"high 1080", With(high, 119, 67), 1920, 1088},
      {"high with scaling lists", With(high_lists, 119, 67), 1920, 1088},
      {"high with a list cut short", With(high_flat_lists, 43, 35), 704, 576},
      {"4:4:4 with twelve lists", With(high_444, 43, 35), 704, 576},
      {"poc type 1", With(poc1, 44, 17), 720, 288},
      {"poc type 2", With(poc2, 0, 0), 16, 16},
      {"largest identifier", With(id31, 21, 17), 352, 288},
      {"largest side", With(baseline, 511, 511), 8192, 8192},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult r = Probe(SpsThenPps(SpsRbsp(c.fields)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
  }
}

TEST(ProbeSpsSize, UnreadableSetGivesZeroByZero) {
  SpsFields poc3;
  poc3.poc_type = 3;
  SpsFields id32;
  id32.sps_id = 32;
  // Each is still a set followed by a picture parameter set, so status stays 0 and only the size
  // is 0x0; for the last case 0x0FFFFFFF + 1 = 0x10000000, times 16 is 2^32, which wraps to 0 in
  // 32 bits.
  const SpsFields cases[] = {
      poc3,
      id32,
      With(SpsFields{}, 512, 17),               // 8208 wide
      With(SpsFields{}, 21, 512),               // 8208 high
      With(SpsFields{}, 0xFFFFFFFEull, 17),     // (x + 1) * 16 would wrap in 32 bits
      With(SpsFields{}, 0x0FFFFFFFull, 0x0FFFFFFFull),
  };
  for (const SpsFields& f : cases) {
    const ProbeResult r = Probe(SpsThenPps(SpsRbsp(f)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
  }
}

TEST(ParseSps, RefusalsLeaveOutputsAndOtherTypesAreIgnored) {
  SpsFields poc3;
  poc3.poc_type = 3;
  std::vector<uint8_t> rbsp = SpsRbsp(poc3);
  // The NalUnit is filled by hand with the raw set as its RBSP: nal_ref_idc 3, type 7, and a
  // length equal to the capacity.
  NalUnit nal{3, 7, static_cast<int32_t>(rbsp.size()), rbsp.data(), static_cast<int32_t>(rbsp.size())};
  int32_t width = 5;
  int32_t height = 6;
  // A refused set returns -1 and leaves width and height as they were.
  EXPECT_EQ(ParseSps(&nal, &width, &height), -1);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 6);

  std::vector<uint8_t> good = SpsRbsp(With(SpsFields{}, 119, 67));
  NalUnit pps{3, 8, static_cast<int32_t>(good.size()), good.data(), static_cast<int32_t>(good.size())};
  // Type 8 is not a sequence parameter set: ParseSps returns 0 without touching the outputs.
  EXPECT_EQ(ParseSps(&pps, &width, &height), 0);
  EXPECT_EQ(width, 5);

  NalUnit sps{3, 7, static_cast<int32_t>(good.size()), good.data(), static_cast<int32_t>(good.size())};
  // A null width pointer is allowed; the height is still written.
  EXPECT_EQ(ParseSps(&sps, nullptr, &height), 0);
  EXPECT_EQ(height, 1088);

  // A set cut before its size fields is unreadable rather than a made-up size.
  for (int32_t cut = 0; cut < static_cast<int32_t>(good.size()) - 2; ++cut) {
    NalUnit shortened{3, 7, cut, good.data(), cut};
    width = height = -1;
    const int status = ParseSps(&shortened, &width, &height);
    if (status == 0) {
      EXPECT_EQ(width, 1920) << cut;
      EXPECT_EQ(height, 1088) << cut;
    } else {
      EXPECT_EQ(width, -1) << cut;
    }
  }
}

TEST(ProbeSpsSize, NeedsASetFollowedByAPictureParameterSet) {
  const std::vector<uint8_t> good = SpsThenPps(SpsRbsp(With(SpsFields{}, 119, 67)));
  EXPECT_EQ(Probe(good).status, 0);

  // Sets with VUI and HRD fields run far past 28 bytes; the picture parameter set is found
  // wherever it starts, and the size is still read from the front of the set.
  for (size_t ppsAt : {size_t{32}, size_t{33}, size_t{60}, size_t{127}, size_t{300}}) {
    // The padding bytes are 0x91, which holds no zero bit pattern of 00, so no escape or start
    // code appears; the 5 in the loop counts the start code and header byte ahead of the RBSP, and
    // ppsAt 300 makes a set longer than the 128-byte NAL buffer.
    std::vector<uint8_t> padded_rbsp = SpsRbsp(With(SpsFields{}, 119, 67));
    while (padded_rbsp.size() + 5 < ppsAt) padded_rbsp.push_back(0x80 | 0x11);
    // entry[ppsAt + 4] being 0x68 confirms that the four-byte start code of the picture parameter
    // set begins exactly at ppsAt.
    const std::vector<uint8_t> entry = SpsThenPps(padded_rbsp);
    ASSERT_EQ(entry[ppsAt + 4], 0x68) << ppsAt;
    const ProbeResult r = Probe(entry);
    EXPECT_EQ(r.status, 0) << ppsAt;
    EXPECT_EQ(r.width, 1920) << ppsAt;
    EXPECT_EQ(r.height, 1088) << ppsAt;
  }

  // Each variant below breaks one requirement and must give -1: the first NAL is a picture
  // parameter set, the start code has three bytes, the picture parameter set (the last eight
  // bytes) is gone, or it is cut right after its start code.
  std::vector<uint8_t> not_sps = good;
  not_sps[4] = 0x68;
  EXPECT_EQ(Probe(not_sps).status, -1);
  std::vector<uint8_t> three_byte_start(good.begin() + 1, good.end());
  EXPECT_EQ(Probe(three_byte_start).status, -1);
  std::vector<uint8_t> no_pps(good.begin(), good.end() - 8);
  EXPECT_EQ(Probe(no_pps).status, -1);
  // The start code is there but the buffer ends before its NAL header byte.
  std::vector<uint8_t> cut_pps(good.begin(), good.end() - 4);
  EXPECT_EQ(Probe(cut_pps).status, -1);
  // An empty buffer and a bare start code have no set to read.
  EXPECT_EQ(Probe({}).status, -1);
  EXPECT_EQ(Probe({0, 0, 0, 1}).status, -1);
}

struct StartCodeCase {
  std::vector<uint8_t> bytes;
  int result;
  int32_t key;  // -9: left untouched
};

TEST(ProbeStartCode, KindAndKeyFlag) {
  // Kind 2 is a four-byte start code and kind 0 a three-byte one followed by 0xB0, 0xB2, 0xB3 or
  // 0xB6; key is 1 only for header byte 0x67 and for 0xB0, and every other pattern returns -1
  // without writing key.
  const StartCodeCase cases[] = {
      {{0, 0, 0, 1, 0x67}, 2, 1},
      {{0, 0, 0, 1, 0x27}, 2, 0},  // a sequence parameter set with nal_ref_idc 1 is not taken as key
      {{0, 0, 0, 1, 0x47}, 2, 0},
      {{0, 0, 0, 1, 0x65}, 2, 0},
      {{0, 0, 0, 1}, 2, 0},  // no NAL header byte: never read past the buffer
      {{0, 0, 1, 0xB0}, 0, 1},
      {{0, 0, 1, 0xB2}, 0, 0},
      {{0, 0, 1, 0xB3}, 0, 0},
      {{0, 0, 1, 0xB6, 0x10}, 0, 0},
      {{0, 0, 1, 0xB5}, -1, -9},
      {{0, 0, 1, 0x20}, -1, -9},
      {{0, 1, 0, 1, 0x67}, -1, -9},
      {{1, 0, 0, 1, 0x67}, -1, -9},
      {{0, 0, 0, 0, 1}, -1, -9},
      {{0, 0, 0, 2, 0x67}, -1, -9},
      {{0, 0, 1}, -1, -9},
      {{0, 0}, -1, -9},
      {{}, -1, -9},
  };
  for (const StartCodeCase& c : cases) {
    auto bytes = std::make_unique<uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
    int32_t key = -9;
    EXPECT_EQ(ProbeStartCode(bytes.get(), static_cast<int32_t>(c.bytes.size()), &key), c.result);
    EXPECT_EQ(key, c.key);
  }
  // Null data with a null key pointer returns -1.
  EXPECT_EQ(ProbeStartCode(nullptr, 5, nullptr), -1);
}

}  // namespace
