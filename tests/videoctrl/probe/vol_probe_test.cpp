/*
 * Checks ProbeVolSize, which reads the picture size from an MPEG-4 part 2 video object layer
 * header, against XviD: streams from XviD's encoder and layers hand-built by MakeVol are probed,
 * and where practical XviD's decoder reads the same headers and must report the same size. Every
 * probe runs on an exact-size heap copy made by ProbeVol. Status 0 carries a size; status 1 means
 * no size was found and leaves both outputs as they were.
 */
#include <gtest/gtest.h>
#include <xvid.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "videoctrl/common/stream_probe.h"
#include "tests/videoctrl/probe/bit_writer.h"
#include "tests/videoctrl/probe/xvid_reference.h"

namespace {

struct VolResult {
  int status;
  int32_t width;
  int32_t height;
};

// Probes bytes[0, length) from an exact-size heap copy.
VolResult ProbeVol(const std::vector<uint8_t>& data, size_t length) {
  auto bytes = std::make_unique<uint8_t[]>(length);
  std::copy(data.begin(), data.begin() + length, bytes.get());
  // -7 marks an output the probe did not write.
  VolResult r{99, -7, -7};
  r.status = ProbeVolSize(bytes.get(), static_cast<int32_t>(length), &r.width, &r.height);
  return r;
}

struct EncodedCase {
  int width;
  int height;
  int vol_flags;
};

TEST(ProbeVolSize, SizeOfXvidEncodedStreamsAsXvidReadsIt) {
  // 100x60 is not a multiple of 16, which works because the layer header holds the exact pixel
  // size; the flags change fields XviD writes into that header.
  const EncodedCase cases[] = {
      {352, 288, 0},
      {176, 144, 0},
      {720, 576, XVID_VOL_INTERLACING},
      {1920, 1080, 0},
      {640, 480, XVID_VOL_MPEGQUANT},
      {320, 240, XVID_VOL_QUARTERPEL | XVID_VOL_GMC},
      {100, 60, 0},
  };
  for (const EncodedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flags " << c.vol_flags);
    const std::vector<uint8_t> frame = EncodeMpeg4KeyFrame(c.width, c.height, c.vol_flags);
    ASSERT_GT(frame.size(), 20u);
    const VolResult r = ProbeVol(frame, frame.size());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    // XviD's decoder is given only the bytes before the first picture start code.
    const XvidVolSize reference = XvidDecoderVolSize(frame.data(), HeaderLength(frame));
    EXPECT_TRUE(reference.found);
    EXPECT_EQ(reference.width, c.width);
    EXPECT_EQ(reference.height, c.height);
    int32_t key = -1;
    // The encoded frame must open with a three-byte start code that ProbeStartCode reports as kind
    // 0 with key 1.
    EXPECT_EQ(ProbeStartCode(frame.data(), static_cast<int32_t>(frame.size()), &key), 0);
    EXPECT_EQ(key, 1);
  }
}

// The defaults give a rectangular 352x288 layer with version 1 syntax and a time resolution of 25.
struct VolFields {
  bool layer_identifier = false;
  int verid = 1;
  int aspect_ratio = 1;
  bool control_parameters = false;
  bool vbv_parameters = false;
  int shape = 0;
  uint32_t time_resolution = 25;
  bool fixed_rate = false;
  uint32_t width = 352;
  uint32_t height = 288;
};

// Visual object sequence and visual object headers, then a video object layer
// with the given fields, then the start of a picture.
std::vector<uint8_t> MakeVol(const VolFields& f) {
  // Four start codes: the two fixed headers, a video object, and 0x20 opening the layer whose
  // fields follow bit by bit.
  std::vector<uint8_t> out = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20};
  BitWriter w;
  w.bit(0);
  w.u(8, 1);  // simple object
  w.bit(f.layer_identifier);
  if (f.layer_identifier) {
    w.u(4, f.verid);
    w.u(3, 1);
  }
  w.u(4, f.aspect_ratio);
  // Aspect code 15 is the extended form, followed by 16 bits of pixel aspect.
  if (f.aspect_ratio == 15) w.u(16, 0x0C0B);
  w.bit(f.control_parameters);
  if (f.control_parameters) {
    w.u(2, 1);  // 4:2:0
    w.bit(1);      // low delay
    w.bit(f.vbv_parameters);
    if (f.vbv_parameters) {
      // Each 15-bit vbv field is followed by a marker bit; the 3-bit field is not.
      w.u(15, 0x7FFF), w.bit(1), w.u(15, 0x1234), w.bit(1);
      w.u(15, 0x7001), w.bit(1), w.u(3, 5);
      w.u(11, 0x401), w.bit(1), w.u(15, 0x2222), w.bit(1);
    }
  }
  w.u(2, f.shape);
  // Only version 2 and later add a 4-bit extension for shape 3.
  if (f.shape == 3 && f.verid != 1) w.u(4, 0);
  w.bit(1);
  w.u(16, f.time_resolution);
  w.bit(1);
  w.bit(f.fixed_rate);
  if (f.fixed_rate) {
    int bits = 0;
    // The fixed time increment is as wide as the bit length of time_resolution - 1, at least one
    // bit: 30000 needs 15 bits, 65535 needs 16, and 1 gives 0 bits, raised to 1.
    for (uint32_t top = f.time_resolution > 0 ? f.time_resolution - 1 : 0; top != 0; top >>= 1) ++bits;
    w.u(bits > 0 ? bits : 1, 1);
  }
  // Width and height, each 13 bits between marker bits, exist only for rectangular shape 0, so
  // binary shape 1 has no size to probe.
  if (f.shape == 0) {
    w.bit(1);
    w.u(13, f.width);
    w.bit(1);
    w.u(13, f.height);
    w.bit(1);
  }
  w.bit(0);  // interlaced
  w.bit(1);  // obmc_disable
  w.u(1, 0);
  w.bit(0);
  w.trailing();
  out.insert(out.end(), w.bytes().begin(), w.bytes().end());
  // A picture start code behind the layer marks where HeaderLength stops.
  out.insert(out.end(), {0, 0, 1, 0xB6, 0x10, 0x20, 0x30});
  return out;
}

TEST(ProbeVolSize, OptionalLayerFieldsAgreeWithXvid) {
  // Builds a default VolFields and applies one change to it.
  auto with = [](auto change) {
    VolFields f;
    change(f);
    return f;
  };
  const VolFields cases[] = {
      VolFields{},
      with([](VolFields& f) { f.layer_identifier = true, f.verid = 2; }),
      with([](VolFields& f) { f.aspect_ratio = 15; }),
      with([](VolFields& f) { f.control_parameters = true; }),
      with([](VolFields& f) { f.control_parameters = true, f.vbv_parameters = true; }),
      with([](VolFields& f) { f.fixed_rate = true, f.time_resolution = 30000; }),
      with([](VolFields& f) { f.fixed_rate = true, f.time_resolution = 1; }),
      with([](VolFields& f) { f.fixed_rate = true, f.time_resolution = 65535; }),
      with([](VolFields& f) { f.width = 8191, f.height = 16; }),
      with([](VolFields& f) { f.width = 1, f.height = 8191; }),
  };
  for (const VolFields& f : cases) {
    const std::vector<uint8_t> stream = MakeVol(f);
    SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << " res " << f.time_resolution);
    const VolResult r = ProbeVol(stream, stream.size());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.width, static_cast<int32_t>(f.width));
    EXPECT_EQ(r.height, static_cast<int32_t>(f.height));
    if (f.width * f.height <= 1920 * 1088) {  // XviD would allocate frame buffers for larger ones
      const XvidVolSize reference = XvidDecoderVolSize(stream.data(), HeaderLength(stream));
      EXPECT_TRUE(reference.found);
      EXPECT_EQ(reference.width, r.width);
      EXPECT_EQ(reference.height, r.height);
    }
  }
}

// Offset of the first video object layer start code.
size_t LayerStart(const std::vector<uint8_t>& stream) {
  // Matches 00 00 01 with a fourth byte from 0x20 to 0x2F, the layer start code range; returns the
  // stream length when none is found.
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0xF0) == 0x20) return i;
  }
  return stream.size();
}

TEST(ProbeVolSize, NoSizeGivesOneAndLeavesTheOutputs) {
  const std::vector<uint8_t> frame = EncodeMpeg4KeyFrame(352, 288);
  ASSERT_FALSE(frame.empty());
  const size_t headers = HeaderLength(frame);
  ASSERT_LT(headers, frame.size());
  const std::vector<uint8_t> picture_only(frame.begin() + headers, frame.end());
  VolFields zero_width;
  zero_width.width = 0;
  VolFields binary_shape;
  binary_shape.shape = 1;
  // Each input lacks a usable size: no layer at all, all zeros, a zero width, a non-rectangular
  // shape, or a layer cut 10 bytes after its start code.
  const std::vector<uint8_t> cases[] = {
      picture_only,
      std::vector<uint8_t>(64, 0),
      MakeVol(zero_width),
      MakeVol(binary_shape),
      std::vector<uint8_t>(frame.begin(), frame.begin() + LayerStart(frame) + 10),  // cut before the height
  };
  for (const std::vector<uint8_t>& data : cases) {
    const VolResult r = ProbeVol(data, data.size());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.width, -7);
    EXPECT_EQ(r.height, -7);
  }
  // A zero length or null data also gives 1.
  EXPECT_EQ(ProbeVol(frame, 0).status, 1);
  EXPECT_EQ(ProbeVolSize(nullptr, 10, nullptr, nullptr), 1);
}

}  // namespace
