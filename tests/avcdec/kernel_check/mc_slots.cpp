// Slots 31-35: every entry of the luma and chroma interpolation tables. The
// reference area is packed against an inaccessible page now and then, so a
// read of one byte too many faults in any build.
#include <algorithm>

#include "tests/avcdec/kernel_check/check_work.h"
#include "avcdec/recon/mc.h"

namespace kernel_check {
namespace {

constexpr const char* kLumaNames[16] = {"G", "d", "h", "n", "a", "e", "i", "p",
                                        "b", "f", "j", "q", "c", "g", "k", "r"};
constexpr const char* kChromaMcNames[4] = {"copy", "h", "v", "hv"};

struct BlockSize {
  int width;
  int height;
  const AvcMcFn* AvcDspTable::*slot;
  const char* name;
};
constexpr BlockSize kLumaSizes[] = {{4, 4, &AvcDspTable::mc_luma4x4, "luma4x4"},
                                    {4, 8, &AvcDspTable::mc_luma4x8, "luma4x8"},
                                    {8, 16, &AvcDspTable::mc_luma8x16, "luma8x16"}};
constexpr BlockSize kChromaSizes[] = {{4, 2, &AvcDspTable::mc_chroma4x2, "chroma4x2"},
                                      {8, 4, &AvcDspTable::mc_chroma8x4, "chroma8x4"}};

// How a fetched reference area lies: tight (stride = width) against a guard
// page, or with canaries and a wider stride (the scratch stride, a picture, a field).
struct Layout {
  int stride;
  Guard guard;
};

// Guard pages cost system calls, so one area in eight gets them.
Layout random_layout(Random& rng, int width) {
  const int placement = rng.range(0, 15);
  if (placement == 0) return {width, Guard::kPageBefore};
  if (placement == 1) return {width, Guard::kPageAfter};
  const int strides[] = {width, 24, 64, 128};
  return {std::max(width, strides[rng.range(0, 3)]), Guard::kCanaries};
}

struct SourceArea {
  int stride = 0;
  Buffer<uint8_t> bytes{1};

  void fill(SampleSource& samples, const Layout& layout, int width, int height) {
    stride = layout.stride;
    bytes = Buffer<uint8_t>(size_t(stride) * size_t(height - 1) + size_t(width), layout.guard);
    samples.fill(bytes.data(), bytes.size());
  }
};

// Where a kernel may write in the macroblock's 8x8 blocks: any 4-column step
// for 4-wide kernels (rows 0 or 4 of a block for 4x4), the top-left or
// top-right block for 8x16.
int random_luma_destination(Random& rng, const BlockSize& size) {
  if (size.width == 8) return 64 * rng.range(0, 1);
  const int row = size.height == 4 ? 4 * rng.range(0, 1) : 0;
  return 64 * rng.range(0, 3) + 8 * row + 4 * rng.range(0, 1);
}

class LumaWork : public Work {
 public:
  LumaWork(const BlockSize& size, int index) : size_(size), index_(index) {}
  void fill(Random& rng, Pattern pattern) override {
    SampleSource samples(rng, pattern);
    const int width = size_.width + ((index_ >> 2) != 0 ? 5 : 0);
    const int height = size_.height + ((index_ & 3) != 0 ? 5 : 0);
    source_.fill(samples, random_layout(rng, width), width, height);
    SampleSource(rng, Pattern::kRandom).fill(prediction_.data(), prediction_.size());
    destination_ = random_luma_destination(rng, size_);
  }
  void call(const AvcDspTable& t) override {
    AvcMcParams params{};
    params.luma_src = source_.bytes.data();
    params.luma_stride = source_.stride;
    params.luma_dst = prediction_.data() + destination_;
    (t.*size_.slot)[index_](&params);
  }
  std::vector<Region> regions() const override {
    return {region("reference area", source_.bytes), region("prediction", prediction_)};
  }

 private:
  BlockSize size_;
  int index_;
  SourceArea source_;
  Buffer<uint8_t> prediction_{256};
  int destination_ = 0;
};

class ChromaWork : public Work {
 public:
  ChromaWork(const BlockSize& size, int kind) : size_(size), kind_(kind) {}
  void fill(Random& rng, Pattern pattern) override {
    SampleSource samples(rng, pattern);
    const int width = size_.width + (kind_ & 1);
    const int height = size_.height + (kind_ >> 1);
    const Layout layout = random_layout(rng, width);  // both planes share one stride
    cb_.fill(samples, layout, width, height);
    cr_.fill(samples, layout, width, height);
    xfrac_ = (kind_ & 1) ? rng.range(1, 7) : 0;
    yfrac_ = (kind_ & 2) ? rng.range(1, 7) : 0;
    SampleSource(rng, Pattern::kRandom).fill(cb_prediction_.data(), 64);
    SampleSource(rng, Pattern::kRandom).fill(cr_prediction_.data(), 64);
    destination_ = (8 - size_.width) * rng.range(0, 1) + 8 * (8 - size_.height) * rng.range(0, 1);
  }
  void call(const AvcDspTable& t) override {
    AvcMcParams params{};
    params.cb_src = cb_.bytes.data();
    params.cr_src = cr_.bytes.data();
    params.chroma_stride = cb_.stride;
    params.chroma_xfrac = static_cast<int16_t>(xfrac_);
    params.chroma_yfrac = static_cast<int16_t>(yfrac_);
    params.cb_dst = cb_prediction_.data() + destination_;
    params.cr_dst = cr_prediction_.data() + destination_;
    (t.*size_.slot)[kind_](&params);
  }
  std::vector<Region> regions() const override {
    return {region("cb area", cb_.bytes), region("cr area", cr_.bytes), region("cb prediction", cb_prediction_),
            region("cr prediction", cr_prediction_)};
  }

 private:
  BlockSize size_;
  int kind_;
  SourceArea cb_, cr_;
  int xfrac_ = 0, yfrac_ = 0;
  Buffer<uint8_t> cb_prediction_{64}, cr_prediction_{64};
  int destination_ = 0;
};

Slot mc_slot(const BlockSize& size, int index, const std::string& name, bool luma) {
  return {"Mc", name, [size, index](const AvcDspTable& t) { return entry_address((t.*size.slot)[index]); },
          [size, index, luma]() -> std::unique_ptr<Work> {
            if (luma) return std::make_unique<LumaWork>(size, index);
            return std::make_unique<ChromaWork>(size, index);
          },
          240};
}

}  // namespace

std::vector<Slot> mc_slots() {
  std::vector<Slot> slots;
  for (const BlockSize& size : kLumaSizes) {
    for (int index = 0; index < 16; ++index) {
      slots.push_back(mc_slot(size, index, std::string(size.name) + "_" + kLumaNames[index], true));
    }
  }
  for (const BlockSize& size : kChromaSizes) {
    for (int kind = 0; kind < 4; ++kind) {
      slots.push_back(mc_slot(size, kind, std::string(size.name) + "_" + kChromaMcNames[kind], false));
    }
  }
  return slots;
}

}  // namespace kernel_check
