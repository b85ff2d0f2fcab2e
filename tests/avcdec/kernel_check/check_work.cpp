// Patterns, the two kernel tables and the list of every slot.
#include "tests/avcdec/kernel_check/check_work.h"

#include <algorithm>

#include "avcdec/avcdec.h"
#include "avcdec/syntax/context.h"

namespace kernel_check {

const char* pattern_name(Pattern pattern) {
  switch (pattern) {
    case Pattern::kRandom: return "random";
    case Pattern::kExtremes: return "extremes";
    case Pattern::kFlat: return "flat";
    case Pattern::kNearLimits: return "near limits";
    case Pattern::kSmooth: return "smooth";
  }
  // Reached only for a value outside the five enumerators.
  return "?";
}

// Base and step are drawn for every pattern, so two sources built from the same seed consume the
// generator alike. For kFlat, one time in four the single value is moved to 0 or 255.
SampleSource::SampleSource(Random& rng, Pattern pattern)
    : rng_(rng), pattern_(pattern), base_(rng.range(0, 255)), step_(rng.range(-3, 3)) {
  if (pattern == Pattern::kFlat && rng.range(0, 3) == 0) base_ = rng.coin() ? 255 : 0;
}

uint8_t SampleSource::operator()(size_t position) {
  switch (pattern_) {
    case Pattern::kRandom: return rng_.byte();
    case Pattern::kExtremes: return (rng_.byte() & 1) ? 255 : 0;
    case Pattern::kFlat: return static_cast<uint8_t>(base_);
    case Pattern::kNearLimits: {
      const int bits = rng_.byte();
      // Bit 2 picks the end and the low two bits give the distance from it: bits 6 gives 255 - 2 =
      // 253, and bits 1 gives 1.
      return static_cast<uint8_t>((bits & 4) ? 255 - (bits & 3) : (bits & 3));
    }
    case Pattern::kSmooth: {
      // The ramp restarts every 16 positions, with noise of -2..2. Base 250, step 3 and position 5
      // give 263..267, which clamps to 255.
      const int value = base_ + step_ * static_cast<int>(position % 16) + rng_.byte() % 5 - 2;
      return static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }
  return 0;
}

void SampleSource::fill(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = (*this)(i);
}

int16_t coefficient(Random& rng, Pattern pattern, int bound) {
  switch (pattern) {
    // With bound 32767 the negative end is -32768, so both ends of int16_t occur.
    case Pattern::kExtremes: return static_cast<int16_t>(rng.coin() ? bound : -bound - (bound == 32767 ? 1 : 0));
    // kFlat draws nothing from the generator, so the same value repeats across a whole array.
    case Pattern::kFlat: return static_cast<int16_t>(bound / 2);
    case Pattern::kNearLimits:
      return static_cast<int16_t>(rng.coin() ? bound - rng.range(0, 3) : rng.range(0, 3) - bound);
    case Pattern::kSmooth: return static_cast<int16_t>(rng.range(-bound / 16, bound / 16));
    case Pattern::kRandom: break;
  }
  return static_cast<int16_t>(rng.range(-bound, bound));
}

void fill_coefficients(Random& rng, Pattern pattern, int bound, int16_t* values, size_t count) {
  for (size_t i = 0; i < count; ++i) values[i] = coefficient(rng, pattern, bound);
}

namespace {

AvcDspTable filled_table(int level) {
  AvcDspTable table{};
  avcdec_fill_dsp_table(&table, level);
  return table;
}

}  // namespace

const AvcDspTable& plain_table() {
  // Built once, on first use, from a zeroed table filled at the plain level.
  static const AvcDspTable table = filled_table(AVCDEC_CPU_CMOV);
  return table;
}

const AvcDspTable& simd_table() {
  static const AvcDspTable table = filled_table(avcdec_cpu_level());
  return table;
}

std::vector<Slot> all_slots() {
  std::vector<Slot> slots;
  // Each family function runs anew, so every call returns fresh slots, ordered transform, recon,
  // deblock, intra, mc, field.
  for (auto family : {transform_slots, recon_slots, deblock_slots, intra_slots, mc_slots, field_slots}) {
    for (Slot& slot : family()) slots.push_back(std::move(slot));
  }
  return slots;
}

std::vector<Slot> slots_of(const std::string& family) {
  std::vector<Slot> slots = all_slots();
  // The family must match exactly, for example "Deblock".
  std::erase_if(slots, [&](const Slot& slot) { return slot.family != family; });
  return slots;
}

}  // namespace kernel_check
