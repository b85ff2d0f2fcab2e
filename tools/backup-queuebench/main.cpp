// backup-queuebench: what pushing one entry into a channel writer's queue and
// taking one out costs, with the queue kept at a given depth.
//
//   backup-queuebench [Google Benchmark options, e.g. --benchmark_repetitions=5]
//
// A writer that fell behind works on a full queue (video up to the 3 MB mark);
// one that keeps up on a nearly empty one. Each case keeps DEPTH entries of
// ENTRY bytes queued and, per iteration, pushes one video entry and takes the
// oldest out. The time per entry should not grow with the depth, or a writer
// that fell behind falls further behind.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "videoctrl/backup/avi_file.h"

namespace {

// Entries of `bytes` that fit, with the one pushed per iteration, under the video mark.
int64_t FullDepth(int64_t bytes) {
  return kAviQueueDropMark / (bytes + static_cast<int64_t>(sizeof(AviRingEntry))) - 1;
}

void BM_PushAndTakeOutAtDepth(benchmark::State& state) {
  const int32_t bytes = static_cast<int32_t>(state.range(1));
  const int64_t depth = state.range(0) < 0 ? FullDepth(bytes) : state.range(0);
  CAVIFile writer;  // never opened: the queue alone, no writer thread
  std::vector<uint8_t> data(static_cast<size_t>(bytes), 0x5A), out(kAviEntryDataMax);
  AviFrameRecord record{};
  record.entry.time = 1000;
  record.entry.size = bytes;
  record.data = data.data();
  AviFrameRecord pop{};
  pop.data = out.data();
  for (int64_t i = 0; i < depth; ++i) {
    if (writer.PushFrame(&record) != 1) {
      state.SkipWithError("the queue refused an entry while it was filled");
      return;
    }
  }
  for (auto _ : state) {
    if (writer.PushFrame(&record) != 1 || writer.PopEntry(&pop) != 1) {
      state.SkipWithError("the queue refused an entry");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["depth"] = static_cast<double>(depth);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
}

// {depth, entry bytes}; depth -1: as full as video may make it.
BENCHMARK(BM_PushAndTakeOutAtDepth)
    ->ArgNames({"depth", "entry"})
    ->Args({0, 4000})
    ->Args({-1, 4000})
    ->Args({0, 40000})
    ->Args({-1, 40000});

}  // namespace

BENCHMARK_MAIN();
