// The probes on damaged input: every truncation, every single-bit flip of the
// headers, and random bytes. Each input sits in a heap block of exactly its
// size, so the sanitizer build reports any read past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "videoctrl/common/stream_probe.h"
#include "tests/videoctrl/probe/bit_writer.h"
#include "tests/videoctrl/probe/xvid_reference.h"

namespace {

// Runs every probe on bytes[0, length) and checks that each answer is one the
// callers are promised.
void ProbeEverything(const uint8_t* data, size_t length) {
  auto bytes = std::make_unique<uint8_t[]>(length);
  std::copy(data, data + length, bytes.get());
  const auto n = static_cast<int32_t>(length);

  uint8_t buffer[128];
  NalUnit nal{0, 0, 0, buffer, sizeof(buffer)};
  int32_t width = -1;
  int32_t height = -1;
  const int sps = ProbeSpsSize(&nal, bytes.get(), n, &width, &height);
  ASSERT_TRUE(sps == 0 || sps == -1);
  if (sps == 0) {
    ASSERT_GE(width, 0);
    ASSERT_LE(width, kMaxProbedSide);
    ASSERT_GE(height, 0);
    ASSERT_LE(height, kMaxProbedSide);
    ASSERT_EQ(width % 16, 0);
    ASSERT_EQ(height % 16, 0);
    ASSERT_EQ(width == 0, height == 0);
  }

  int32_t key = -1;
  const int kind = ProbeStartCode(bytes.get(), n, &key);
  ASSERT_TRUE(kind == 2 || kind == 0 || kind == -1);
  if (kind != -1) {
    ASSERT_TRUE(key == 0 || key == 1);
  }

  width = height = -1;
  const int vol = ProbeVolSize(bytes.get(), n, &width, &height);
  ASSERT_TRUE(vol == 0 || vol == 1);
  if (vol == 0) {
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
  }
}

std::vector<std::vector<uint8_t>> Corpus() {
  std::vector<std::vector<uint8_t>> corpus;
  SpsFields main_1080;
  main_1080.width_mbs_minus1 = 119;
  main_1080.height_map_units_minus1 = 67;
  corpus.push_back(SpsThenPps(SpsRbsp(main_1080)));
  SpsFields high_lists;
  high_lists.profile_idc = 100;
  high_lists.scaling_matrix = true;
  high_lists.scaling_lists_present = {0, 6};
  corpus.push_back(SpsThenPps(SpsRbsp(high_lists)));
  SpsFields poc1;
  poc1.poc_type = 1;
  poc1.poc_cycle = {1, 2, 3};
  corpus.push_back(SpsThenPps(SpsRbsp(poc1)));
  std::vector<uint8_t> mpeg4 = EncodeMpeg4KeyFrame(352, 288);
  mpeg4.resize(std::min<size_t>(mpeg4.size(), 96));  // headers and the start of the picture
  corpus.push_back(mpeg4);
  return corpus;
}

TEST(HostileInput, EveryTruncation) {
  for (const std::vector<uint8_t>& sample : Corpus()) {
    for (size_t length = 0; length <= sample.size(); ++length) {
      SCOPED_TRACE(length);
      ProbeEverything(sample.data(), length);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(HostileInput, EverySingleBitFlip) {
  for (const std::vector<uint8_t>& sample : Corpus()) {
    const size_t flip_bytes = std::min<size_t>(sample.size(), 48);
    for (size_t bit = 0; bit < flip_bytes * 8; ++bit) {
      SCOPED_TRACE(bit);
      std::vector<uint8_t> damaged = sample;
      damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      ProbeEverything(damaged.data(), damaged.size());
      if (HasFatalFailure()) return;
    }
  }
}

// Damaged MPEG-4 headers: where XviD's decoder still reads a size, the probe
// reads the same one.
TEST(HostileInput, LayerHeaderBitFlipsAgreeWithXvid) {
  const std::vector<uint8_t> frame = EncodeMpeg4KeyFrame(352, 288);
  const size_t headers = HeaderLength(frame);
  ASSERT_LT(headers, frame.size());
  int agreed = 0;
  for (size_t bit = 0; bit < headers * 8; ++bit) {
    SCOPED_TRACE(bit);
    std::vector<uint8_t> damaged(frame.begin(), frame.begin() + headers + 4);
    damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    int32_t width = -1;
    int32_t height = -1;
    const int status = ProbeVolSize(damaged.data(), static_cast<int32_t>(damaged.size()), &width, &height);
    // XviD allocates frame buffers for the size it reads; spare it the large ones.
    if (status == 0 && int64_t{width} * height > 1920 * 1088) continue;
    const XvidVolSize reference = XvidDecoderVolSize(damaged.data(), headers);
    if (reference.found && reference.width > 0 && reference.height > 0) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(width, reference.width);
      EXPECT_EQ(height, reference.height);
      ++agreed;
    }
  }
  EXPECT_GT(agreed, 0);
}

TEST(HostileInput, RandomBytesBehindEachStartCode) {
  std::mt19937 random(20261214);
  const std::vector<uint8_t> prefixes[] = {
      {0, 0, 0, 1, 0x67}, {0, 0, 0, 1, 0x27}, {0, 0, 1, 0xB0}, {0, 0, 1, 0x20}, {0, 0, 1, 0xB6}, {},
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> data = prefixes[round % std::size(prefixes)];
    const size_t extra = random() % 64;
    for (size_t i = 0; i < extra; ++i) {
      // Plenty of zero bytes, so that start codes and long Exp-Golomb prefixes occur.
      data.push_back(random() % 3 == 0 ? 0 : static_cast<uint8_t>(random()));
    }
    if (round % 7 == 0 && data.size() > 12) {
      const size_t at = 5 + random() % (data.size() - 9);
      data[at] = data[at + 1] = data[at + 2] = 0;
      data[at + 3] = 1;
      data[at + 4] = 0x68;  // a picture parameter set start code for ProbeSpsSize to find
    }
    ProbeEverything(data.data(), data.size());
    if (HasFatalFailure()) return;
  }
}

TEST(HostileInput, ReaderOverRandomBytesAlwaysEnds) {
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> data(random() % 40);
    for (uint8_t& b : data) b = random() % 2 ? 0 : static_cast<uint8_t>(random());
    auto bytes = std::make_unique<uint8_t[]>(data.size());
    std::copy(data.begin(), data.end(), bytes.get());
    BitReader reader;
    InitBitReader(&reader, bytes.get(), static_cast<int32_t>(data.size()));
    int reads = 0;
    while (!BitReaderAtEnd(&reader)) {
      ReadUe(&reader);
      ASSERT_LT(++reads, 400);  // every read consumes at least one bit
    }
  }
}

}  // namespace
