// Slots 0-1 (inverse transforms) and slot 36 (inter reconstruction).
#include "tests/avcdec/kernel_check/check_work.h"
#include "avcdec/recon/recon_inter.h"

namespace kernel_check {
namespace {

// Any 16-bit coefficients: both forms wrap alike, so even values no conforming
// stream gives must agree.
int coefficient_bound(Random& rng) {
  const int bounds[] = {64, 1024, 16384, 32767};
  return bounds[rng.range(0, 3)];
}

// Most blocks of real streams hold a DC and little else, and a kernel may take a shortcut
// for them: half of the blocks keep only their DC and, on a coin, one other coefficient.
void thin_out(Random& rng, int16_t* coefficients, int count) {
  if (rng.coin()) return;
  const int kept = rng.coin() ? rng.range(1, count - 1) : 0;
  for (int i = 1; i < count; ++i) {
    if (i != kept) coefficients[i] = 0;
  }
}

// itrans4x4 writes one 4x4 block (rows of 8 values) of a quadrant; the other
// values of the quadrant hold noise that must stay.
class Itrans4x4Work : public Work {
 public:
  void fill(Random& rng, Pattern pattern) override {
    fill_coefficients(rng, pattern, coefficient_bound(rng), coefficients_.data(), coefficients_.size());
    thin_out(rng, coefficients_.data(), 16);
    fill_coefficients(rng, Pattern::kRandom, 32767, residual_.data(), residual_.size());
    const int offsets[] = {0, 4, 32, 36};
    offset_ = offsets[rng.range(0, 3)];
  }
  void call(const AvcDspTable& table) override { table.itrans4x4(coefficients_.data(), residual_.data() + offset_); }
  std::vector<Region> regions() const override {
    return {region("coefficients", coefficients_), region("residual", residual_)};
  }

 private:
  Buffer<int16_t> coefficients_{16};
  Buffer<int16_t> residual_{64};
  int offset_ = 0;
};

class Itrans8x8Work : public Work {
 public:
  void fill(Random& rng, Pattern pattern) override {
    fill_coefficients(rng, pattern, coefficient_bound(rng), coefficients_.data(), coefficients_.size());
    thin_out(rng, coefficients_.data(), 64);
    fill_coefficients(rng, Pattern::kRandom, 32767, residual_.data(), residual_.size());
  }
  void call(const AvcDspTable& table) override { table.itrans8x8(coefficients_.data(), residual_.data()); }
  std::vector<Region> regions() const override {
    return {region("coefficients", coefficients_), region("residual", residual_)};
  }

 private:
  Buffer<int16_t> coefficients_{64};
  Buffer<int16_t> residual_{64};
};

// One reconstruction call on quadrant q of the work area's predictions and residuals.
class ReconWork : public Work {
 public:
  explicit ReconWork(int entry) : entry_(entry) {}
  void fill(Random& rng, Pattern pattern) override {
    SampleSource samples(rng, pattern);
    for (Buffer<uint8_t>* b : {&luma0_, &luma1_, &cb0_, &cb1_, &cr0_, &cr1_}) samples.fill(b->data(), b->size());
    const int bound = rng.range(0, 3) == 0 ? 32767 : 300;
    for (Buffer<int16_t>* r : {&luma_res_, &cb_res_, &cr_res_}) {
      fill_coefficients(rng, pattern, bound, r->data(), r->size());
    }
    quadrant_ = rng.range(0, 3);
    cbp_ = rng.range(0, 63);
  }
  void call(const AvcDspTable& table) override {
    const int q = quadrant_;
    const int chroma = 32 * (q >> 1) + 4 * (q & 1);
    const AvcReconParams params{luma0_.data() + 64 * q, luma1_.data() + 64 * q, cb0_.data() + chroma,
                                cb1_.data() + chroma,   cr0_.data() + chroma,   cr1_.data() + chroma,
                                q,                      0};
    table.recon[entry_](&params, luma_res_.data(), cb_res_.data(), cr_res_.data(), cbp_);
  }
  std::vector<Region> regions() const override {
    return {region("luma l0", luma0_), region("luma l1", luma1_),       region("cb l0", cb0_),
            region("cb l1", cb1_),     region("cr l0", cr0_),           region("cr l1", cr1_),
            region("luma residual", luma_res_), region("cb residual", cb_res_), region("cr residual", cr_res_)};
  }

 private:
  int entry_;
  Buffer<uint8_t> luma0_{256}, luma1_{256}, cb0_{64}, cb1_{64}, cr0_{64}, cr1_{64};
  Buffer<int16_t> luma_res_{256}, cb_res_{64}, cr_res_{64};
  int quadrant_ = 0;
  int cbp_ = 0;
};

}  // namespace

std::vector<Slot> transform_slots() {
  return {
      {"Transform", "itrans4x4", [](const AvcDspTable& t) { return entry_address(t.itrans4x4); },
       [] { return std::make_unique<Itrans4x4Work>(); }, 8000},
      {"Transform", "itrans8x8", [](const AvcDspTable& t) { return entry_address(t.itrans8x8); },
       [] { return std::make_unique<Itrans8x8Work>(); }, 4000},
  };
}

// Every entry the plain table fills; empty entries must stay empty in both.
std::vector<Slot> recon_slots() {
  std::vector<Slot> slots;
  for (int entry = 0; entry < kAvcReconRows * kAvcReconColumns; ++entry) {
    if (plain_table().recon[entry] == nullptr) continue;
    const std::string name =
        "recon_row" + std::to_string(entry / kAvcReconColumns) + "_column" + std::to_string(entry % kAvcReconColumns);
    slots.push_back({"Recon", name, [entry](const AvcDspTable& t) { return entry_address(t.recon[entry]); },
                     [entry] { return std::make_unique<ReconWork>(entry); }, 1000});
  }
  return slots;
}

}  // namespace kernel_check
