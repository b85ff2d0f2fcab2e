// Field-pair line filter kernels: both forms against a literal model of the
// rule on seeded random inputs with guard bytes, and hand-built cases at every
// threshold. (Plain against SSE2 at every stride: the kernel check,
// tests/avcdec/kernel_check.)
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avcdec/avcdec.h"
#include "tests/avcdec/field_filter/line_filter_model.h"
#include "tests/avcdec/kernel_check/kernel_random.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/field_filter.h"
#include "tests/support/guarded_buffer.h"

namespace {

using Kernel = AvcFieldLineFn;

struct NamedKernel {
  const char* name;
  Kernel fn;
};

std::vector<NamedKernel> kernels() {
  std::vector<NamedKernel> list{{"plain", avcdec_field_line_filter}};
#if AVCDEC_HAVE_SSE2
  list.push_back({"sse2", avcdec_field_line_filter_sse2});
#endif
  return list;
}

// Strides the driver passes (picture widths in macroblocks times 16, up to
// 1920) plus some multiples of 8 and odd sizes that exercise the SIMD tail.
std::vector<int> strides() {
  std::vector<int> list;
  for (int s = 16; s <= 512; s += 16) list.push_back(s);
  for (int s : {704, 720, 1280, 1920, 8, 24, 40, 2, 4, 6, 10, 30}) list.push_back(s);
  return list;
}

// --- random inputs ------------------------------------------------------------

enum class Scene { kNoise, kStill, kMixed };

struct Inputs {
  std::vector<uint8_t> current;   // four rows
  std::vector<uint8_t> previous;  // four rows
  std::vector<uint8_t> counters;  // one row
};

Inputs random_inputs(std::mt19937& rng, int s, Scene scene, bool wild_counters) {
  Inputs in{std::vector<uint8_t>(size_t(4 * s)), std::vector<uint8_t>(size_t(4 * s)), std::vector<uint8_t>(size_t(s))};
  auto byte = [&rng] { return uint8_t(rng() & 0xFF); };
  auto near = [&rng](int v, int spread) {
    const int r = v + int(rng() % uint32_t(2 * spread + 1)) - spread;
    return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
  };
  if (scene == Scene::kNoise) {
    for (auto& b : in.current) b = byte();
    for (auto& b : in.previous) b = byte();
  } else {
    // A smooth picture with textured patches; the current frame repeats the
    // previous one with small noise (still) or with changed patches (mixed).
    int level = int(rng() % 256);
    for (int i = 0; i < 4 * s; ++i) {
      if (rng() % 8 == 0) level = int(rng() % 256);
      in.previous[size_t(i)] = (rng() % 6 == 0) ? byte() : near(level, 6);
    }
    for (int i = 0; i < 4 * s; ++i) {
      const int spread = (scene == Scene::kMixed && (i / 8) % 3 == 0) ? 70 : 12;
      in.current[size_t(i)] = near(in.previous[size_t(i)], spread);
    }
  }
  for (int x = 0; x + 1 < s; x += 2) {
    in.counters[size_t(x)] = wild_counters ? byte() : uint8_t(rng() % 4);
    in.counters[size_t(x + 1)] = wild_counters ? byte() : in.counters[size_t(x)];
  }
  if (s % 2) in.counters[size_t(s - 1)] = byte();
  return in;
}

using Guarded = testsupport::GuardedBuffer<uint8_t>;

struct Result {
  std::vector<uint8_t> output;
  std::vector<uint8_t> counters;
  bool guards_intact;
};

// Inputs are handed over in exactly sized heap copies, so a read past them
// shows up under the address sanitizer.
Result run(Kernel fn, const Inputs& in, int s) {
  const std::vector<uint8_t> current = in.current;
  const std::vector<uint8_t> previous = in.previous;
  Guarded counters{size_t(s)};
  std::memcpy(counters.data(), in.counters.data(), size_t(s));
  Guarded output{size_t(2 * s)};
  fn(counters.data(), previous.data(), current.data(), output.data(), s);
  return {std::vector<uint8_t>(output.data(), output.data() + 2 * s),
          std::vector<uint8_t>(counters.data(), counters.data() + s), output.intact() && counters.intact()};
}

Result run_model(const Inputs& in, int s) {
  // One byte before the current rows, as the frame gives the model.
  std::vector<uint8_t> current(size_t(4 * s + 2));
  std::memcpy(current.data() + 1, in.current.data(), in.current.size());
  current.front() = 0x77;
  Result r{std::vector<uint8_t>(size_t(2 * s), 0x5A), in.counters, true};
  fieldmodel::line_filter(r.counters.data(), in.previous.data(), current.data() + 1, r.output.data(), s);
  return r;
}

const char* scene_name(Scene scene) {
  return scene == Scene::kNoise ? "noise" : scene == Scene::kStill ? "still" : "mixed";
}

TEST(FieldLineFilter, EveryFormMatchesTheRule) {
  const uint32_t seed = kernel_test::test_seed();
  SCOPED_TRACE(kernel_test::seed_note(seed));
  std::mt19937 rng(seed);
  for (int s : strides()) {
    if (s < 4) continue;  // the rule's end copies need two pixels at each end
    for (Scene scene : {Scene::kNoise, Scene::kStill, Scene::kMixed}) {
      for (bool wild : {false, true}) {
        for (int round = 0; round < 4; ++round) {
          const Inputs in = random_inputs(rng, s, scene, wild);
          const Result model = run_model(in, s);
          for (const auto& form : kernels()) {
            const Result got = run(form.fn, in, s);
            const std::string where = std::string(form.name) + " stride " + std::to_string(s) + " scene " +
                                      scene_name(scene) + " wild " + std::to_string(wild);
            ASSERT_TRUE(got.guards_intact) << where << ": written outside";
            ASSERT_EQ(got.output, model.output) << where;
            ASSERT_EQ(got.counters, model.counters) << where;
          }
        }
      }
    }
  }
}

// --- hand-built cases -----------------------------------------------------------

constexpr int kStride = 16;
constexpr int kX = 6;  // the pair under test, away from the row ends

enum Row { kT0, kB0, kT1, kB1 };

struct Case {
  const char* what;
  uint8_t counter;
  // Pixel changes {row, column offset from kX, value} in the current frame,
  // in the previous frame, and in both.
  std::vector<std::array<int, 3>> current, previous, both;
  std::array<uint8_t, 2> expected_out;
  uint8_t expected_counter;
};

// Every pixel 100 unless the case says otherwise; all directions are then
// equal and an interpolated pair is 100.
TEST(FieldLineFilter, ThresholdsCountersAndDirections) {
  const std::vector<Case> cases = {
      {"still, counter 3: bottom blended with the previous bottom", 3, {}, {{kB0, 0, 104}, {kB0, 1, 96}}, {}, {102, 98}, 3},
      {"still, counter 2: interpolated, counter saturates", 2, {}, {{kB0, 0, 104}}, {}, {100, 100}, 3},
      {"flat change of 39 is still", 3, {{kB0, 0, 120}, {kB0, 1, 119}}, {}, {}, {110, 110}, 3},
      {"flat change of 40 moves and resets the counter", 3, {{kB0, 0, 120}, {kB0, 1, 120}}, {}, {}, {100, 100}, 0},
      {"flat change of 40 in the top field moves", 3, {{kT1, 0, 120}, {kT1, 1, 120}}, {}, {}, {100, 100}, 0},
      {"textured change of 129 is still", 3, {{kB0, 0, 165}, {kB0, 1, 164}}, {}, {{kT0, 1, 145}}, {133, 132}, 3},
      {"textured change of 130 moves", 3, {{kB0, 0, 165}, {kB0, 1, 165}}, {}, {{kT0, 1, 145}}, {100, 100}, 0},
      {"gradient 44 is flat: a change of 60 moves", 3, {{kB0, 0, 130}, {kB0, 1, 130}}, {}, {{kT0, 1, 144}}, {100, 100}, 0},
      {"gradient 45 is textured: a change of 60 is still", 3, {{kB0, 0, 130}, {kB0, 1, 130}}, {}, {{kT0, 1, 145}}, {115, 115}, 3},
      {"diagonal and anti-diagonal tie: anti-diagonal", 0, {{kT0, 0, 0}, {kT0, 1, 60}, {kT1, -1, 60}, {kT1, 1, 100}},
       {}, {}, {60, 100}, 0},
      {"diagonal ties vertical: vertical", 0, {{kT0, -1, 40}, {kT1, 1, 60}, {kT0, 0, 40}, {kT1, 0, 60}, {kT0, 1, 10}},
       {}, {}, {50, 80}, 0},
  };
  for (const auto& form : kernels()) {
    for (const Case& c : cases) {
      Inputs in{std::vector<uint8_t>(4 * kStride, 100), std::vector<uint8_t>(4 * kStride, 100),
                std::vector<uint8_t>(kStride, c.counter)};
      auto apply = [](std::vector<uint8_t>& rows, const std::array<int, 3>& change) {
        rows[size_t(change[0] * kStride + kX + change[1])] = uint8_t(change[2]);
      };
      for (const auto& ch : c.current) apply(in.current, ch);
      for (const auto& ch : c.previous) apply(in.previous, ch);
      for (const auto& ch : c.both) {
        apply(in.current, ch);
        apply(in.previous, ch);
      }
      const Result r = run(form.fn, in, kStride);
      SCOPED_TRACE(std::string(form.name) + ": " + c.what);
      EXPECT_EQ(r.output[kStride + kX], c.expected_out[0]);
      EXPECT_EQ(r.output[kStride + kX + 1], c.expected_out[1]);
      EXPECT_EQ(r.counters[kX], c.expected_counter);
      EXPECT_EQ(r.counters[kX + 1], c.expected_counter);
      EXPECT_EQ(0, std::memcmp(r.output.data(), in.current.data(), kStride)) << "row 2k is the top line";
    }
  }
}

TEST(FieldLineFilter, RowEndsKeepTheTopLine) {
  for (const auto& form : kernels()) {
    Inputs in{std::vector<uint8_t>(4 * kStride), std::vector<uint8_t>(4 * kStride), std::vector<uint8_t>(kStride, 3)};
    for (int i = 0; i < 4 * kStride; ++i) in.current[size_t(i)] = uint8_t(37 * i + 11);
    in.previous = in.current;  // still throughout: inner pairs blend
    const Result r = run(form.fn, in, kStride);
    for (int p : {0, 1, kStride - 2, kStride - 1}) EXPECT_EQ(r.output[kStride + p], in.current[size_t(p)]) << form.name << " pixel " << p;
    EXPECT_EQ(r.output[kStride + 4], in.current[kStride + 4]) << form.name;  // blended with itself
  }
}

TEST(FieldLineFilter, FillInstallsThePlainOrTheSimdForm) {
  AvcDspTable table{};
  avcdec_dsp_fill_field(&table);
  EXPECT_EQ(table.field_line_filter, avcdec_field_line_filter);
  avcdec_fill_dsp_table(&table, AVCDEC_CPU_SSE2);
#if AVCDEC_HAVE_SSE2
  EXPECT_EQ(table.field_line_filter, avcdec_field_line_filter_sse2);
#else
  EXPECT_EQ(table.field_line_filter, avcdec_field_line_filter);
#endif
  avcdec_fill_dsp_table(&table, AVCDEC_CPU_SSE);
  EXPECT_EQ(table.field_line_filter, avcdec_field_line_filter);
}

}  // namespace
