// Timing of every interpolation kernel, plain and SIMD, on a source area in a
// scratch-stride buffer: `avcdec_mc_bench [--benchmark_filter=luma8x16]`.
// Not a test: speed is read from here, never asserted.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>

#include "avcdec/avcdec.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/mc.h"

namespace {

// One label per entry of a 16-kernel luma table, in table order; the labels only name the
// benchmarks.
constexpr const char* kLumaNames[16] = {"G", "d", "h", "n", "a", "e", "i", "p", "b", "f", "j", "q", "c", "g", "k", "r"};
// One label per entry of a 4-kernel chroma table; register_all derives the fractions from the
// index bits, so "h" runs with x fraction 3, "v" with y fraction 5, "hv" with both and "copy" with
// neither.
constexpr const char* kChromaNames[4] = {"copy", "h", "v", "hv"};

// Sources have a row stride of 24 bytes, 24 rows for luma and 10 for each chroma plane;
// destinations hold one 16x16 luma and two 8x8 chroma predictions, each array on a 16-byte
// boundary for the SIMD kernels.
struct Buffers {
  alignas(16) std::array<uint8_t, 24 * 24> luma{};
  alignas(16) std::array<uint8_t, 24 * 10> cb{};
  alignas(16) std::array<uint8_t, 24 * 10> cr{};
  alignas(16) std::array<uint8_t, 256> luma_prediction{};
  alignas(16) std::array<uint8_t, 64> cb_prediction{};
  alignas(16) std::array<uint8_t, 64> cr_prediction{};
  Buffers() {
    // Fixed seed 1, so every benchmark and every run times the same sample values.
    std::mt19937 rng(1);
    for (auto& v : luma) v = static_cast<uint8_t>(rng());
    for (auto& v : cb) v = static_cast<uint8_t>(rng());
    for (auto& v : cr) v = static_cast<uint8_t>(rng());
  }
};

// Every pointer and stride is set whatever the kernel, so luma and chroma kernels share this
// runner; xfrac and yfrac reach only the chroma fractions, and luma kernels get 0, 0.
void run_kernel(benchmark::State& state, AvcMcFn kernel, int xfrac, int yfrac) {
  Buffers buffers;
  AvcMcParams params{};
  params.luma_src = buffers.luma.data();
  params.cb_src = buffers.cb.data();
  params.cr_src = buffers.cr.data();
  params.luma_stride = 24;
  params.chroma_stride = 24;
  params.chroma_xfrac = static_cast<int16_t>(xfrac);
  params.chroma_yfrac = static_cast<int16_t>(yfrac);
  params.luma_dst = buffers.luma_prediction.data();
  params.cb_dst = buffers.cb_prediction.data();
  params.cr_dst = buffers.cr_prediction.data();
  // DoNotOptimize and ClobberMemory keep the compiler from treating the kernel's stores as dead
  // and dropping the call.
  for (auto _ : state) {
    kernel(&params);
    benchmark::DoNotOptimize(buffers.luma_prediction.data());
    benchmark::DoNotOptimize(buffers.cb_prediction.data());
    benchmark::ClobberMemory();
  }
}

void register_all() {
  for (const bool simd : {false, true}) {
    AvcDspTable table{};
    // The plain table is filled for AVCDEC_CPU_CMOV and the SIMD one for AVCDEC_CPU_SSE2; names
    // read size/label/form, for example "luma8x16/j/simd".
    avcdec_fill_dsp_table(&table, simd ? AVCDEC_CPU_SSE2 : AVCDEC_CPU_CMOV);
    const char* form = simd ? "simd" : "plain";
    const std::pair<const char*, const AvcMcFn*> luma[] = {
        {"luma4x4", table.mc_luma4x4}, {"luma4x8", table.mc_luma4x8}, {"luma8x16", table.mc_luma8x16}};
    for (const auto& [size, kernels] : luma)
      for (int i = 0; i < 16; ++i)
        benchmark::RegisterBenchmark((std::string(size) + "/" + kLumaNames[i] + "/" + form).c_str(), run_kernel,
                                     kernels[i], 0, 0);
    // The 2x2 row takes avcdec_mc_chroma2x2_table rather than a member of the filled table, so its
    // plain and simd benchmarks run the same kernels.
    const std::pair<const char*, const AvcMcFn*> chroma[] = {
        {"chroma4x2", table.mc_chroma4x2}, {"chroma8x4", table.mc_chroma8x4}, {"chroma2x2", avcdec_mc_chroma2x2_table}};
    for (const auto& [size, kernels] : chroma)
      for (int kind = 0; kind < 4; ++kind)
        benchmark::RegisterBenchmark((std::string(size) + "/" + kChromaNames[kind] + "/" + form).c_str(), run_kernel,
                                     kernels[kind], (kind & 1) ? 3 : 0, (kind & 2) ? 5 : 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registration comes before Initialize so that a benchmark filter can match every name; leftover
  // arguments end the run with status 1.
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
