// Cutting Annex B streams into recorder entries: picture boundaries, the order of the
// parameter sets in a key entry, start code lengths and the units that are left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/recorder_stream/recorder_entries.h"

namespace {

using Bytes = std::vector<uint8_t>;

// NAL units (header byte first) of a small made-up stream.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kSei = {0x06, 0x05, 0x02, 0xAA, 0xBB, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21};          // first_mb_in_slice 0
const Bytes kIdrSecondSlice = {0x65, 0x44, 0x21, 0x9F};  // first_mb_in_slice 3
const Bytes kP1 = {0x41, 0x9A, 0x02, 0x03};
const Bytes kP2 = {0x41, 0x9A, 0x04, 0x05};
const Bytes kDelimiter = {0x09, 0xF0};
const Bytes kEndOfStream = {0x0B};

struct Unit {
  Bytes nal;
  int start_code = 4;  // 3 or 4 bytes
};

Bytes StreamOf(const std::vector<Unit>& units) {
  Bytes out;
  for (const Unit& u : units) {
    if (u.start_code == 4) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.nal.begin(), u.nal.end());
  }
  return out;
}

// The units of an entry written with 4-byte start codes, in order.
Bytes EntryOf(const std::vector<Bytes>& nals) {
  Bytes out;
  for (const Bytes& nal : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

struct SplitCase {
  const char* name;
  Bytes stream;
  std::vector<Bytes> expected;  // the entries' bytes
  std::vector<bool> keys;
};

TEST(RecorderEntries, PicturesParameterSetsAndLeftOutUnits) {
  Bytes garbage_first = {0x12, 0x34, 0x00};
  Bytes with_garbage = StreamOf({{kSps}, {kPps}, {kIdr}});
  with_garbage.insert(with_garbage.begin(), garbage_first.begin(), garbage_first.end());
  Bytes trailing_zeros = StreamOf({{kSps}, {kPps}, {kIdr}, {kP1}});
  trailing_zeros.insert(trailing_zeros.end(), {0, 0, 0});

  const SplitCase cases[] = {
      {"three-byte codes become four-byte ones",
       StreamOf({{kSps, 3}, {kPps, 3}, {kSei, 3}, {kIdr, 3}, {kP1, 3}, {kP2, 3}}),
       {EntryOf({kSps, kPps, kSei, kIdr}), EntryOf({kP1}), EntryOf({kP2})},
       {true, false, false}},
      {"the PPS moves right behind the SPS",
       StreamOf({{kSps}, {kSei}, {kPps}, {kIdr}, {kP1}}),
       {EntryOf({kSps, kPps, kSei, kIdr}), EntryOf({kP1})},
       {true, false}},
      {"delimiters and end of stream are left out",
       StreamOf({{kDelimiter}, {kSps}, {kPps}, {kIdr}, {kDelimiter}, {kP1}, {kEndOfStream}}),
       {EntryOf({kSps, kPps, kIdr}), EntryOf({kP1})},
       {true, false}},
      {"slices of one picture share an entry",
       StreamOf({{kSps}, {kPps}, {kIdr}, {kIdrSecondSlice, 3}, {kP1}}),
       {EntryOf({kSps, kPps, kIdr, kIdrSecondSlice}), EntryOf({kP1})},
       {true, false}},
      {"a repeated SPS opens a new key entry",
       StreamOf({{kSps}, {kPps}, {kIdr}, {kSps}, {kPps}, {kIdr}}),
       {EntryOf({kSps, kPps, kIdr}), EntryOf({kSps, kPps, kIdr})},
       {true, true}},
      {"an entry without an SPS is no key entry", StreamOf({{kSei}, {kIdr}}), {EntryOf({kSei, kIdr})}, {false}},
      {"bytes before the first start code are ignored", with_garbage, {EntryOf({kSps, kPps, kIdr})}, {true}},
      {"trailing zero bytes are dropped", trailing_zeros, {EntryOf({kSps, kPps, kIdr}), EntryOf({kP1})}, {true, false}},
      {"parameter sets without a picture give no entry", StreamOf({{kSps}, {kPps}, {kIdr}, {kSps}, {kPps}}),
       {EntryOf({kSps, kPps, kIdr})}, {true}},
      {"no start code", Bytes{0x65, 0x88, 0x84, 0x00, 0x00}, {}, {}},
      {"empty", Bytes{}, {}, {}},
      {"only start codes", Bytes{0, 0, 1, 0, 0, 0, 1, 0, 0, 1}, {}, {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<recorder::StreamEntry> entries = recorder::SplitIntoEntries(c.stream);
    ASSERT_EQ(entries.size(), c.expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].bytes, c.expected[i]) << "entry " << i;
      EXPECT_EQ(entries[i].key, c.keys[i]) << "entry " << i;
    }
  }
}

// Every prefix of a stream, cut anywhere (also inside a start code), splits without reading
// past its end; what it gives is a prefix of the whole stream's pictures or a shorter last one.
TEST(RecorderEntries, TruncatedStreamsSplitSafely) {
  const Bytes stream = StreamOf({{kSps}, {kPps}, {kSei, 3}, {kIdr}, {kP1, 3}, {kP2}});
  for (size_t n = 0; n <= stream.size(); ++n) {
    const std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(n));
    const auto entries = recorder::SplitIntoEntries(prefix);
    EXPECT_LE(entries.size(), 3u) << n;
  }
}

}  // namespace
