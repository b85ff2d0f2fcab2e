// The pieces every slot check is made of. A slot is one entry of the kernel
// table (or one entry of a table a slot points at). Its Work holds all memory
// one call touches, each array a guarded buffer; the check builds two Works
// from the same seed, calls the plain entry on one and the SIMD entry on the
// other, and compares them buffer by buffer, canaries included.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/avcdec/kernel_check/kernel_random.h"
#include "avcdec/recon/dsp.h"
#include "tests/support/guarded_buffer.h"

namespace kernel_check {

using kernel_test::Random;
using testsupport::Guard;
template <typename T = uint8_t>
using Buffer = testsupport::GuardedBuffer<T>;

// Input shapes every slot runs on, in turn.
enum class Pattern {
  kRandom,      // any value
  kExtremes,    // only the ends of the range (0 / 255, -32768 / 32767)
  kFlat,        // one value throughout
  kNearLimits,  // close to the ends, where sums clip
  kSmooth,      // a gentle ramp with noise, where filter thresholds are met or just missed
};
inline constexpr Pattern kPatterns[] = {Pattern::kRandom, Pattern::kExtremes, Pattern::kFlat, Pattern::kNearLimits,
                                        Pattern::kSmooth};
const char* pattern_name(Pattern pattern);

// Sample bytes of one pattern; the flat value and the ramp are drawn once.
class SampleSource {
 public:
  SampleSource(Random& rng, Pattern pattern);
  uint8_t operator()(size_t position);
  void fill(uint8_t* bytes, size_t count);

 private:
  Random& rng_;
  Pattern pattern_;
  int base_;
  int step_;
};

// Residual and coefficient values of one pattern within +-bound (-32768 when bound is 32767).
int16_t coefficient(Random& rng, Pattern pattern, int bound);
void fill_coefficients(Random& rng, Pattern pattern, int bound, int16_t* values, size_t count);

// One guarded array of a Work, as the comparison sees it.
struct Region {
  std::string name;
  const uint8_t* bytes;
  size_t size;
  std::optional<std::ptrdiff_t> damaged;  // first changed canary byte
};
template <typename T>
Region region(std::string name, const Buffer<T>& buffer) {
  return {std::move(name), reinterpret_cast<const uint8_t*>(buffer.data()), buffer.bytes(), buffer.first_damaged()};
}

// All memory of one kernel call.
class Work {
 public:
  virtual ~Work() = default;
  // Inputs and the initial contents of the outputs, from one pattern.
  virtual void fill(Random& rng, Pattern pattern) = 0;
  // One call of the slot's entry in `table`.
  virtual void call(const AvcDspTable& table) = 0;
  virtual std::vector<Region> regions() const = 0;
  // Inputs of the timing run: typical of decoding rather than of the edges.
  virtual void fill_for_bench(Random& rng) { fill(rng, Pattern::kSmooth); }
};

struct Slot {
  std::string family;  // test suite prefix: Transform, Deblock, Intra, Mc, Recon, Field
  std::string name;    // identifier-safe: letters, digits, underscores
  // The entry this slot calls, to tell whether the SIMD table has a form of its own.
  std::function<const void*(const AvcDspTable&)> entry;
  std::function<std::unique_ptr<Work>()> make_work;
  int trials = 400;  // pairs of calls per check; patterns take turns
};

std::vector<Slot> transform_slots();
std::vector<Slot> deblock_slots();
std::vector<Slot> intra_slots();
std::vector<Slot> mc_slots();
std::vector<Slot> recon_slots();
std::vector<Slot> field_slots();
std::vector<Slot> all_slots();
std::vector<Slot> slots_of(const std::string& family);

// The plain set and the set this processor selects.
const AvcDspTable& plain_table();
const AvcDspTable& simd_table();

template <typename Fn>
const void* entry_address(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

}  // namespace kernel_check
