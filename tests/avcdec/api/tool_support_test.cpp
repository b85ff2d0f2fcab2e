// The decoder driver's helpers: the MD5 of output pictures and the splitting
// of a byte stream into access units (both fields of a pair in one unit).
#include <gtest/gtest.h>

#include <string>

#include "access_units.h"
#include "tests/avcdec/nal/nal_builder.h"
#include "md5.h"

namespace avctest {
namespace {

std::string md5_of(const std::string& text) {
  Md5 md5;
  md5.update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return md5.hex_digest();
}

TEST(Md5, KnownDigests) {
  EXPECT_EQ(md5_of(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_of("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_of("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  Md5 pieces;  // the same bytes fed in uneven pieces
  const std::string million(1000000, 'a');
  for (size_t at = 0; at < million.size(); at += 777) {
    pieces.update(reinterpret_cast<const uint8_t*>(million.data()) + at, std::min<size_t>(777, million.size() - at));
  }
  EXPECT_EQ(pieces.hex_digest(), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(AccessUnits, PicturesFieldPairsAndLeadingNalUnits) {
  SpsFields sps;
  sps.frame_mbs_only = 0;
  sps.height_map_units_minus1 = 4;  // 5 map units: a 10-row frame
  auto field = [](int bottom, uint32_t frame_num, uint32_t first_mb, bool idr) {
    SliceFields f;
    f.idr = idr;
    f.slice_type = 7;
    f.field_pic = 1;
    f.bottom_field = bottom;
    f.frame_num = frame_num;
    f.first_mb = first_mb;
    return slice_nal(f);
  };
  SliceFields frame;
  frame.idr = false;
  frame.field_pic = 0;
  frame.frame_num = 2;
  const std::vector<std::vector<uint8_t>> nals = {
      sps_nal(sps), pps_nal({}),                        // unit 0: sets, then a field pair in two slices each
      field(0, 0, 0, true), field(0, 0, 20, true), field(1, 0, 0, true), field(1, 0, 20, true),
      annexb_nal(0, 6, {5, 1, 0, 0x80}),                 // unit 1: SEI, then a top field alone
      field(0, 1, 0, false),
      field(0, 1, 0, false),                             // unit 2: a second top field: not a pair
      slice_nal(frame),                                  // unit 3: a frame
      {0, 0, 1, 0x0b, 0xff, 0x80},                       // end of stream stays with it
  };
  std::vector<uint8_t> stream;
  std::vector<size_t> starts;
  for (const auto& n : nals) {
    starts.push_back(stream.size());
    stream.insert(stream.end(), n.begin(), n.end());
  }
  const auto units = split_access_units(stream);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].offset, 0u);
  EXPECT_EQ(units[0].size, starts[6]);
  EXPECT_EQ(units[0].width_mbs, 11u);
  EXPECT_EQ(units[0].height_mbs, 10u);
  EXPECT_EQ(units[1].offset, starts[6]);
  EXPECT_EQ(units[1].size, starts[8] - starts[6]);
  EXPECT_EQ(units[1].width_mbs, 0u);
  EXPECT_EQ(units[2].offset, starts[8]);
  EXPECT_EQ(units[3].offset, starts[9]);
  EXPECT_EQ(units[3].offset + units[3].size, stream.size());
}

}  // namespace
}  // namespace avctest
