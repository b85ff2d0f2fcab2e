// Damaged multi-slice recordings on the slice workers: 1080p streams of eight
// slices a picture (CAVLC and CABAC, made with x264) with one slice repeated,
// one first_mb_in_slice made smaller, a slice of another picture in the middle
// of a picture, a slice cut short, or slice data with flipped bits. Whatever
// the damage, no two slices store the same macroblocks (the thread sanitizer
// sees it as a race), every decode of a stream gives the same pictures, and
// the observer hears of every slice once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "access_units.h"
#include "tests/avcdec/workers/worker_decode.h"
#include "tests/support/bit_writer.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 2;  // an I picture and a P picture
constexpr int kSlicesPerPicture = 8;

// Decodes of each stream whose pictures must agree. The sanitizer builds look
// for the races and bad accesses themselves, on every decode, and run many
// times slower: they decode each stream once.
#if defined(WORKERTEST_THREAD_SANITIZER) || defined(__SANITIZE_ADDRESS__)
#define DAMAGED_SLICES_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DAMAGED_SLICES_SANITIZER 1
#endif
#endif
#ifdef DAMAGED_SLICES_SANITIZER
constexpr int kRuns = 1;
#else
constexpr int kRuns = 10;
#endif

bool is_slice(const std::vector<uint8_t>& nal) {
  const uint8_t type = nal[nal[2] == 1 ? 3 : 4] & 0x1f;
  return type == 1 || type == 5;
}

// The NAL units of a stream, each with its start code.
std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> nals;
  for (const NalSpan& span : find_nal_units(stream)) {
    nals.emplace_back(stream.begin() + std::ptrdiff_t(span.start_code), stream.begin() + std::ptrdiff_t(span.end));
  }
  return nals;
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> out;
  for (const auto& nal : nals) out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

// A NAL unit taken apart: start code and header byte, and the RBSP.
struct OpenNal {
  std::vector<uint8_t> head;
  std::vector<uint8_t> rbsp;
};

OpenNal open_nal(const std::vector<uint8_t>& nal) {
  const size_t header = nal[2] == 1 ? 3 : 4;
  OpenNal out{std::vector<uint8_t>(nal.begin(), nal.begin() + std::ptrdiff_t(header) + 1), {}};
  int zeros = 0;
  for (size_t i = header + 1; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    out.rbsp.push_back(nal[i]);
  }
  return out;
}

std::vector<uint8_t> close_nal(const OpenNal& open) {
  std::vector<uint8_t> out = open.head;
  const std::vector<uint8_t> escaped = testsupport::escape(open.rbsp);
  out.insert(out.end(), escaped.begin(), escaped.end());
  return out;
}

bool bit_at(const std::vector<uint8_t>& bytes, size_t pos) { return (bytes[pos / 8] >> (7 - pos % 8)) & 1; }

// first_mb_in_slice, the slice header's first Exp-Golomb code, and its length in bits.
uint32_t first_mb(const std::vector<uint8_t>& nal, int* code_bits) {
  const OpenNal open = open_nal(nal);
  int zeros = 0;
  while (!bit_at(open.rbsp, size_t(zeros))) ++zeros;
  uint32_t suffix = 0;
  for (int i = 0; i < zeros; ++i) suffix = (suffix << 1) | uint32_t(bit_at(open.rbsp, size_t(zeros + 1 + i)));
  if (code_bits != nullptr) *code_bits = 2 * zeros + 1;
  return (1u << zeros) - 1 + suffix;
}

// Rewrites first_mb_in_slice with a value whose code has the same length, so
// that the rest of the header and the data keep their bit positions.
std::vector<uint8_t> with_first_mb(const std::vector<uint8_t>& nal, uint32_t value) {
  int bits = 0;
  first_mb(nal, &bits);
  OpenNal open = open_nal(nal);
  const uint32_t code = value + 1;
  for (int i = 0; i < bits; ++i) {
    const int bit = (code >> (bits - 1 - i)) & 1;
    uint8_t& byte = open.rbsp[size_t(i) / 8];
    const uint8_t mask = uint8_t(0x80 >> (i % 8));
    byte = bit ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
  }
  return close_nal(open);
}

// The stream as pictures of slices, with what precedes each picture's first
// slice (parameter sets, SEI) kept in front of it.
struct Pictures {
  std::vector<std::vector<std::vector<uint8_t>>> slices;  // [picture][slice]
  std::vector<std::vector<std::vector<uint8_t>>> before;  // [picture][NAL unit]
};

Pictures pictures_of(const std::vector<uint8_t>& stream) {
  Pictures p;
  std::vector<std::vector<uint8_t>> pending;
  for (auto& nal : nal_units(stream)) {
    if (!is_slice(nal)) {
      pending.push_back(std::move(nal));
      continue;
    }
    if (first_mb(nal, nullptr) == 0 || p.slices.empty()) {
      p.slices.emplace_back();
      p.before.push_back(std::move(pending));
      pending.clear();
    }
    p.slices.back().push_back(std::move(nal));
  }
  return p;
}

std::vector<uint8_t> stream_of(const Pictures& p) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < p.slices.size(); ++i) {
    const std::vector<uint8_t> head = joined(p.before[i]);
    const std::vector<uint8_t> body = joined(p.slices[i]);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// --- the damage, done to the I picture and to the P picture --------------

void repeat_slice(Pictures& p, size_t picture) {
  auto& s = p.slices[picture];
  s.insert(s.begin() + 6, s[2]);  // slice 2 again, after slice 5
  s.insert(s.begin() + 4, s[3]);  // and slice 3 twice in a row
}

void smaller_first_mb(Pictures& p, size_t picture) {
  std::vector<uint8_t>& nal = p.slices[picture][5];
  int bits = 0;
  const uint32_t start = first_mb(nal, &bits);
  // Into the part of slice 4, with a code of the same length.
  const uint32_t shortest = (1u << (bits / 2)) - 1;
  nal = with_first_mb(nal, std::max(start - 300, shortest));
}

void slice_of_another_picture(Pictures& p, size_t picture) {
  auto& s = p.slices[picture];
  s.insert(s.begin() + 5, p.slices[1 - picture][4]);
}

void cut_slice(Pictures& p, size_t picture) {
  std::vector<uint8_t>& nal = p.slices[picture][3];
  nal.resize(nal.size() / 2);
}

void flipped_bits(Pictures& p, size_t picture) {
  for (size_t k : {size_t(1), size_t(4)}) {
    std::vector<uint8_t>& nal = p.slices[picture][k];
    for (size_t i = nal.size() / 3; i < nal.size() / 3 + 24; i += 3) nal[i] ^= 0x24;
  }
}

struct Damage {
  const char* name;
  void (*apply)(Pictures&, size_t picture);
  bool overlaps;  // slices start inside other slices' parts: some must end with an error
};

const Damage kDamages[] = {
    {"repeated_slice", repeat_slice, true},
    {"smaller_first_mb", smaller_first_mb, true},
    {"slice_of_another_picture", slice_of_another_picture, false},
    {"cut_slice", cut_slice, false},
    {"flipped_bits", flipped_bits, false},
};

struct Coding {
  const char* name;
  const char* x264;
};

const Coding kCodings[] = {
    {"cavlc", "--profile baseline --no-cabac"},
    {"cabac", "--profile high --8x8dct"},
};

// The undamaged stream of a coding, made once per test program.
const std::vector<uint8_t>& clean_stream(const Coding& coding) {
  static std::map<std::string, std::vector<uint8_t>> made;
  auto found = made.find(coding.name);
  if (found != made.end()) return found->second;
  testsupport::TempDir dir;
  std::vector<uint8_t> bytes;
  const auto clip = testsupport::make_test_clip(dir.path(), kWidth, kHeight, kPictures, "testsrc2");
  const auto path = testsupport::encode_x264(
      dir.path(), clip, kWidth, kHeight, coding.name,
      std::string(coding.x264) + " --slices 8 --bframes 0 --weightp 0 --ref 1 --keyint 250 --threads 1");
  if (!path.empty()) bytes = testsupport::read_file(path);
  return made.emplace(coding.name, std::move(bytes)).first->second;
}

size_t slice_count(const std::vector<uint8_t>& stream) {
  size_t n = 0;
  for (const auto& nal : nal_units(stream)) n += is_slice(nal) ? 1 : 0;
  return n;
}

size_t outside_errors(const workertest::Observed& seen) {
  size_t n = 0;
  for (int32_t e : seen.errors) n += e == int32_t(AVCDEC_ERR_SLICE_DATA) + 1 ? 1 : 0;
  return n;
}

std::vector<int32_t> sorted(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Decodes the stream on the workers, access unit by access unit, into a
// context with one reference frame (the streams use one).
workertest::Run decode_on_workers(const std::vector<uint8_t>& stream) {
  workertest::Run run;
  run.observed.caller = std::this_thread::get_id();
  AvcConfig cfg{};
  cfg.max_width_mbs = (kWidth + 15) / 16;
  cfg.max_height_mbs = (kHeight + 15) / 16;
  cfg.ref_frames = 1;
  cfg.flags = AVCDEC_FLAG_THREADS;
  AvcContext* ctx = avcdec_create(&cfg);
  if (ctx == nullptr) {
    ADD_FAILURE() << "no context";
    return run;
  }
  ctx->observer.user = &run.observed;
  ctx->observer.on_nal = workertest::record_nal;
  for (const AccessUnit& unit : split_access_units(stream)) {
    AvcPicture pic{};
    if (avcdec_decode(ctx, stream.data() + unit.offset, uint32_t(unit.size), 0, 0, &pic, 1) == AVCDEC_OK &&
        pic.y != nullptr) {
      run.pictures.push_back(workertest::take_picture(pic));
    }
  }
  avcdec_destroy(ctx);
  return run;
}

struct DamageCase {
  const Coding* coding;
  const Damage* damage;
};

std::vector<DamageCase> damage_cases() {
  std::vector<DamageCase> cases;
  for (const Coding& c : kCodings) {
    for (const Damage& d : kDamages) cases.push_back({&c, &d});
  }
  return cases;
}

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.coding->name << " " << c.damage->name; }

class DamagedSlices : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSlices, EveryDecodeGivesTheSamePicturesAndReportsEachSliceOnce) {
  TESTSUPPORT_REQUIRE_TOOL("x264");
  TESTSUPPORT_REQUIRE_TOOL("ffmpeg");
  const DamageCase& c = GetParam();
  const std::vector<uint8_t>& clean = clean_stream(*c.coding);
  ASSERT_FALSE(clean.empty()) << "x264 made no stream";
  Pictures pictures = pictures_of(clean);
  ASSERT_EQ(pictures.slices.size(), size_t(kPictures));
  for (const auto& picture : pictures.slices) ASSERT_EQ(picture.size(), size_t(kSlicesPerPicture));
  for (size_t picture : {size_t(0), size_t(1)}) c.damage->apply(pictures, picture);
  const std::vector<uint8_t> stream = stream_of(pictures);

  const workertest::Run first = decode_on_workers(stream);
  ASSERT_FALSE(first.pictures.empty());
  EXPECT_EQ(first.observed.results.size(), slice_count(stream)) << "a slice reached the observer more or less than once";
  EXPECT_FALSE(first.observed.other_thread) << "the observer was called from a worker thread";
  if (c.damage->overlaps) {
    EXPECT_GT(outside_errors(first.observed), 0u) << "an overlapping slice ended without error";
  }
  for (int run = 1; run < kRuns; ++run) {
    SCOPED_TRACE("decode " + std::to_string(run + 1));
    const workertest::Run again = decode_on_workers(stream);
    ASSERT_EQ(again.pictures.size(), first.pictures.size());
    for (size_t i = 0; i < first.pictures.size(); ++i) {
      EXPECT_EQ(again.pictures[i].md5, first.pictures[i].md5) << "picture " << i << " differs from the first decode";
    }
    // The workers may finish in any order, so are their slices reported; what each gave may not change.
    EXPECT_EQ(sorted(again.observed.results), sorted(first.observed.results));
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, DamagedSlices, ::testing::ValuesIn(damage_cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.coding->name) + "_" + info.param.damage->name;
                         });

}  // namespace
