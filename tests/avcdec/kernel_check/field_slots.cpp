// Slot 26: the motion-adaptive line filter of the field-pair frame output.
#include <algorithm>

#include "tests/avcdec/kernel_check/check_work.h"

namespace kernel_check {
namespace {

// Strides the driver passes (picture widths in macroblocks times 16) and odd
// or small ones that reach the SIMD form's tail handling.
int random_field_stride(Random& rng) {
  const int others[] = {704, 720, 1280, 1920, 8, 24, 40, 2, 4, 6, 10, 30, 17, 33};
  if (rng.coin()) return 16 * rng.range(1, 32);
  return others[rng.range(0, 13)];
}

class FieldLineWork : public Work {
 public:
  void fill(Random& rng, Pattern pattern) override { fill_rows(rng, pattern, random_field_stride(rng)); }
  // One 1080p line pair.
  void fill_for_bench(Random& rng) override { fill_rows(rng, Pattern::kSmooth, 1920); }
  void call(const AvcDspTable& t) override {
    t.field_line_filter(counters_.data(), previous_.data(), current_.data(), output_.data(), stride_);
  }
  std::vector<Region> regions() const override {
    return {region("counters", counters_), region("previous rows", previous_), region("current rows", current_),
            region("output rows", output_)};
  }

 private:
  void fill_rows(Random& rng, Pattern pattern, int stride) {
    stride_ = stride;
    const size_t s = size_t(stride_);
    counters_ = Buffer<uint8_t>(s);
    previous_ = Buffer<uint8_t>(4 * s);
    current_ = Buffer<uint8_t>(4 * s);
    output_ = Buffer<uint8_t>(2 * s);
    SampleSource samples(rng, pattern);
    samples.fill(previous_.data(), previous_.size());
    if (pattern == Pattern::kSmooth) {
      // The same picture again with small changes (still) or with changed patches (moving).
      const bool moving = rng.coin();
      for (size_t i = 0; i < current_.size(); ++i) {
        const int spread = moving && (i / 8) % 3 == 0 ? 70 : 12;
        current_[i] = static_cast<uint8_t>(std::clamp(previous_[i] + rng.range(-spread, spread), 0, 255));
      }
    } else {
      samples.fill(current_.data(), current_.size());
    }
    // Counters 0..3 per pixel pair, or any bytes at all.
    const bool wild = rng.range(0, 3) == 0;
    for (size_t x = 0; x < s; ++x) {
      counters_[x] = wild ? rng.byte() : (x % 2 == 1 && rng.range(0, 7) != 0 ? counters_[x - 1] : rng.range(0, 3));
    }
    SampleSource(rng, Pattern::kRandom).fill(output_.data(), output_.size());
  }

  int stride_ = 16;
  Buffer<uint8_t> counters_{1}, previous_{1}, current_{1}, output_{1};
};

}  // namespace

std::vector<Slot> field_slots() {
  return {{"Field", "field_line_filter", [](const AvcDspTable& t) { return entry_address(t.field_line_filter); },
           [] { return std::make_unique<FieldLineWork>(); }, 1500}};
}

}  // namespace kernel_check
