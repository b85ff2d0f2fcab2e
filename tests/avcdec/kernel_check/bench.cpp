/*
 * Times each slot's Work with the plain table and, when the processor's table has an entry of its
 * own, with that table too, then prints one row per slot. Inputs come from a fixed seed through
 * fill_for_bench, so both forms time the same data. The call count is calibrated separately for
 * each table by doubling, and the result is divided back to nanoseconds per call.
 */
#include "tests/avcdec/kernel_check/bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/avcdec/kernel_check/check_work.h"

namespace kernel_check {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr auto kRunTime = std::chrono::microseconds(1500);

double seconds_for(Work& work, const AvcDspTable& table, long calls) {
  const auto start = Clock::now();
  for (long i = 0; i < calls; ++i) work.call(table);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nanoseconds per call: the call count is set so that one run lasts about
// kRunTime, and the best of kRuns runs counts (the others met interruptions).
double ns_per_call(const Slot& slot, const AvcDspTable& table) {
  const auto work = slot.make_work();
  Random rng(20261214u);
  work->fill_for_bench(rng);
  long calls = 1;
  // Doubling stops at the first count whose run reaches 1.5 ms, or at 2^30 calls. At 100 ns a
  // call, the count reaches 16384, which is about 1.6 ms per run.
  while (seconds_for(*work, table, calls) < std::chrono::duration<double>(kRunTime).count() && calls < (1L << 30)) {
    calls *= 2;
  }
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) best = std::min(best, seconds_for(*work, table, calls));
  return best * 1e9 / double(calls);
}

}  // namespace

void run_bench(const std::string& filter) {
  std::printf("%-34s %12s %12s %11s\n", "slot", "plain ns", "SIMD ns", "plain/SIMD");
  for (const Slot& slot : all_slots()) {
    const std::string name = slot.family + "." + slot.name;
    if (!filter.empty() && name.find(filter) == std::string::npos) continue;
    const double plain = ns_per_call(slot, plain_table());
    // Equal entry addresses mean the SIMD table has no form of its own, so only the plain time is
    // printed.
    if (slot.entry(simd_table()) == slot.entry(plain_table())) {
      std::printf("%-34s %12.1f %12s %11s\n", name.c_str(), plain, "-", "-");
      continue;
    }
    const double simd = ns_per_call(slot, simd_table());
    std::printf("%-34s %12.1f %12.1f %11.2f\n", name.c_str(), plain, simd, plain / simd);
    std::fflush(stdout);
  }
}

}  // namespace kernel_check
