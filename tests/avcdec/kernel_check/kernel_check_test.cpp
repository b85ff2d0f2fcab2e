// Plain against SIMD for every slot of the kernel table: each slot is one
// test case, run on random inputs and on edge patterns (extremes, flat
// blocks, values near the clipping limits and the filter thresholds), with
// every array between canaries. AVC_KERNEL_SEED replays a run.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/avcdec/kernel_check/check_work.h"
#include "tests/avcdec/kernel_check/slot_compare.h"

namespace kernel_check {

void PrintTo(const Slot& slot, std::ostream* os) { *os << slot.family << "." << slot.name; }

namespace {

// Each slot draws from its own stream of the run's seed, so a slot's inputs do
// not depend on which other slots run.
uint32_t slot_seed(uint32_t seed, const std::string& name) {
  uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return seed ^ hash;
}

// Sanitizer builds run a quarter of the trials: they look for memory faults,
// which the first trials of each pattern reach already, and the plain build
// carries the breadth of inputs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kTrialDivisor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kTrialDivisor = 4;
#else
constexpr int kTrialDivisor = 1;
#endif
#else
constexpr int kTrialDivisor = 1;
#endif

class KernelCheck : public ::testing::TestWithParam<Slot> {};

TEST_P(KernelCheck, SimdMatchesPlain) {
  const Slot& slot = GetParam();
  ASSERT_NE(slot.entry(plain_table()), nullptr) << "the plain table leaves the slot empty";
  if (slot.entry(simd_table()) == slot.entry(plain_table())) GTEST_SKIP() << "no SIMD form on this build or processor";
  const uint32_t seed = kernel_test::test_seed();
  Random rng(slot_seed(seed, slot.name));
  for (int trial = 0; trial < slot.trials / kTrialDivisor; ++trial) {
    const Pattern pattern = kPatterns[trial % std::size(kPatterns)];
    const uint32_t inputs = rng.word();
    const auto plain = slot.make_work();
    const auto simd = slot.make_work();
    Random plain_rng(inputs), simd_rng(inputs);
    plain->fill(plain_rng, pattern);
    simd->fill(simd_rng, pattern);
    plain->call(plain_table());
    simd->call(simd_table());
    if (const auto difference = compare_regions(plain->regions(), simd->regions())) {
      FAIL() << slot.name << ", trial " << trial << ", " << pattern_name(pattern) << " inputs: " << *difference << "; "
             << kernel_test::seed_note(seed);
    }
  }
}

std::string slot_name(const ::testing::TestParamInfo<Slot>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Transform, KernelCheck, ::testing::ValuesIn(slots_of("Transform")), slot_name);
INSTANTIATE_TEST_SUITE_P(Recon, KernelCheck, ::testing::ValuesIn(slots_of("Recon")), slot_name);
INSTANTIATE_TEST_SUITE_P(Deblock, KernelCheck, ::testing::ValuesIn(slots_of("Deblock")), slot_name);
INSTANTIATE_TEST_SUITE_P(Intra, KernelCheck, ::testing::ValuesIn(slots_of("Intra")), slot_name);
INSTANTIATE_TEST_SUITE_P(Mc, KernelCheck, ::testing::ValuesIn(slots_of("Mc")), slot_name);
INSTANTIATE_TEST_SUITE_P(Field, KernelCheck, ::testing::ValuesIn(slots_of("Field")), slot_name);

// The table's kernel slots and the entries of the tables it points at, by address.
struct TableEntry {
  std::string name;
  const void* address;
};

std::vector<TableEntry> table_entries(const AvcDspTable& t) {
  std::vector<TableEntry> entries;
  // Slots 0-26 are single function pointers.
  const auto* slots = reinterpret_cast<const void* const*>(&t);
  for (int slot = 0; slot < 27; ++slot) entries.push_back({"slot " + std::to_string(slot), slots[slot]});
  auto add = [&](const char* name, const auto* table, int count) {
    for (int i = 0; i < count; ++i) {
      entries.push_back({std::string(name) + "[" + std::to_string(i) + "]",
                         table ? entry_address(table[i]) : nullptr});
    }
  };
  add("intra4x4", t.intra4x4, 9);
  add("intra8x8", t.intra8x8, 9);
  add("intra16x16", t.intra16x16, 4);
  add("intra_chroma", t.intra_chroma, 4);
  add("mc_luma4x4", t.mc_luma4x4, 16);
  add("mc_luma4x8", t.mc_luma4x8, 16);
  add("mc_luma8x16", t.mc_luma8x16, 16);
  add("mc_chroma4x2", t.mc_chroma4x2, 4);
  add("mc_chroma8x4", t.mc_chroma8x4, 4);
  add("recon", t.recon, 16);
  return entries;
}

TEST(KernelTable, SimdTableFillsTheSameEntriesAsPlain) {
  const auto plain = table_entries(plain_table());
  const auto simd = table_entries(simd_table());
  ASSERT_EQ(plain.size(), simd.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].address == nullptr, simd[i].address == nullptr) << plain[i].name;
  }
}

// A kernel added to the table without a check here fails this case.
TEST(KernelTable, EveryFilledEntryHasACheck) {
  std::set<const void*> checked;
  for (const Slot& slot : all_slots()) {
    checked.insert(slot.entry(plain_table()));
    checked.insert(slot.entry(simd_table()));
  }
  for (const AvcDspTable* table : {&plain_table(), &simd_table()}) {
    for (const TableEntry& entry : table_entries(*table)) {
      if (entry.address == nullptr) continue;
      EXPECT_TRUE(checked.count(entry.address)) << entry.name << " has no check";
    }
  }
}

}  // namespace
}  // namespace kernel_check
