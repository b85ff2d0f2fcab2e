// Slots 27-30: every entry of the four intra kernel tables.
#include "tests/avcdec/kernel_check/check_work.h"
#include "avcdec/recon/mb_samples.h"

namespace kernel_check {
namespace {

// Names by mode index; the 8x8 slots reuse this list, so slot names for both sizes follow the same
// nine-mode order.
constexpr const char* k4x4Names[9] = {"vertical",       "horizontal",     "dc",
                                      "diagonal_down_left", "diagonal_down_right", "vertical_right",
                                      "horizontal_down", "vertical_left",  "horizontal_up"};
constexpr const char* k16x16Names[4] = {"vertical", "horizontal", "dc", "plane"};
// The chroma order differs from the 16x16 order (dc comes first), because each list is indexed by
// that table's own mode number.
constexpr const char* kIntraChromaNames[4] = {"dc", "horizontal", "vertical", "plane"};

// Residuals up to 32512 keep pred + residual inside 16 bits; the transforms
// never give more than a few thousand.
constexpr int kResidualBound = 32512;

enum class Kind { k4x4, k8x8, k16x16, kChroma };

// The macroblock sample area with its availability bytes, and the three
// residual arrays.
class IntraWork : public Work {
 public:
  // The mode indexes the table chosen by kind; intra_slots keeps it in 0-8 for the 4x4 and 8x8
  // tables and in 0-3 for the others.
  IntraWork(Kind kind, int mode) : kind_(kind), mode_(mode) {}
  void fill(Random& rng, Pattern pattern) override {
    SampleSource(rng, pattern).fill(area_.data(), area_.size());
    // Availability bytes are 0 or 1; now and then they keep the noise, which
    // both forms must still read alike.
    if (rng.range(0, 3) != 0) {
      const int availability[] = {AVC_POS_ONE,           AVC_POS_AVAIL_TOP_LEFT, AVC_POS_AVAIL_TOP,
                                  AVC_POS_AVAIL_LEFT_Q2, AVC_POS_AVAIL_LEFT,     AVC_POS_AVAIL_LEFT + 1,
                                  AVC_POS_AVAIL_LEFT + 2, AVC_POS_AVAIL_LEFT + 3};
      for (int pos : availability) area_[size_t(pos)] = static_cast<uint8_t>(rng.coin());
      // Set after the loop, so this position is 1 even when the coin gave 0.
      area_[AVC_POS_ONE] = 1;
    }
    // One trial in four draws residuals up to kResidualBound; the rest stay within plus or minus
    // 600.
    const int bound = rng.range(0, 3) == 0 ? kResidualBound : 600;
    for (Buffer<int16_t>* r : {&luma_, &cb_, &cr_}) fill_coefficients(rng, pattern, bound, r->data(), r->size());
    // Only the 4x4 and 8x8 calls read the block index: 0-15 for 4x4 blocks, 0-3 for 8x8 blocks.
    block_ = rng.range(0, kind_ == Kind::k4x4 ? 15 : 3);
    cbp_ = rng.range(0, 63);
    chroma_cbp_ = rng.range(0, 2);
  }
  void call(const AvcDspTable& t) override {
    uint8_t* s = area_.data();
    switch (kind_) {
      case Kind::k4x4: t.intra4x4[mode_](block_, s, luma_.data(), cbp_); break;
      case Kind::k8x8: t.intra8x8[mode_](block_, s, luma_.data(), cbp_); break;
      case Kind::k16x16: t.intra16x16[mode_](s, luma_.data()); break;
      case Kind::kChroma:
        // Cb and Cr are offsets into the same sample area, so the compared "sample area" region
        // covers both chroma planes.
        t.intra_chroma[mode_](s, s + AVC_POS_CB, s + AVC_POS_CR, cb_.data(), cr_.data(), chroma_cbp_);
        break;
    }
  }
  std::vector<Region> regions() const override {
    return {region("sample area", area_), region("luma residual", luma_), region("cb residual", cb_),
            region("cr residual", cr_)};
  }

 private:
  Kind kind_;
  int mode_;
  Buffer<uint8_t> area_{sizeof(AvcMbSamples)};
  Buffer<int16_t> luma_{256}, cb_{64}, cr_{64};
  int block_ = 0;
  int cbp_ = 0;
  int chroma_cbp_ = 0;
};

// Mirrors the switch in call, so the address a slot reports is the entry its work actually calls;
// the final nullptr is reached only for a value outside the enum.
const void* entry_of(const AvcDspTable& t, Kind kind, int mode) {
  switch (kind) {
    case Kind::k4x4: return entry_address(t.intra4x4[mode]);
    case Kind::k8x8: return entry_address(t.intra8x8[mode]);
    case Kind::k16x16: return entry_address(t.intra16x16[mode]);
    case Kind::kChroma: return entry_address(t.intra_chroma[mode]);
  }
  return nullptr;
}

// Kind and mode are captured by value, so each slot's factory builds work bound to its own entry.
Slot intra_slot(Kind kind, int mode, const std::string& name, int trials) {
  return {"Intra", name, [kind, mode](const AvcDspTable& t) { return entry_of(t, kind, mode); },
          [kind, mode] { return std::make_unique<IntraWork>(kind, mode); }, trials};
}

}  // namespace

// 9 + 9 + 4 + 4 gives 26 slots; trial counts shrink as blocks grow.
std::vector<Slot> intra_slots() {
  std::vector<Slot> slots;
  for (int mode = 0; mode < 9; ++mode) {
    slots.push_back(intra_slot(Kind::k4x4, mode, std::string("intra4x4_") + k4x4Names[mode], 1000));
  }
  for (int mode = 0; mode < 9; ++mode) {
    slots.push_back(intra_slot(Kind::k8x8, mode, std::string("intra8x8_") + k4x4Names[mode], 600));
  }
  for (int mode = 0; mode < 4; ++mode) {
    slots.push_back(intra_slot(Kind::k16x16, mode, std::string("intra16x16_") + k16x16Names[mode], 400));
  }
  for (int mode = 0; mode < 4; ++mode) {
    slots.push_back(intra_slot(Kind::kChroma, mode, std::string("intra_chroma_") + kIntraChromaNames[mode], 400));
  }
  return slots;
}

}  // namespace kernel_check
