// Times the plain and the SSE2 form of every transform, reconstruction and intra
// kernel-table entry on the same random inputs: one benchmark per entry and set,
// named <slot>/<entry>/<set>, e.g. intra8x8/mode4/sse2.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "avcdec/recon/dsp.h"
#include "avcdec/recon/intra_pred.h"
#include "avcdec/recon/mb_samples.h"
#include "avcdec/recon/recon_inter.h"
#include "avcdec/recon/transform.h"

namespace {

// Inputs every kernel reads: a filled sample area with all neighbours available,
// residual blocks within what conforming streams give, coefficient blocks.
struct alignas(16) Inputs {
  AvcMbSamples area;
  int16_t luma[256];
  int16_t cb[64];
  int16_t cr[64];
  int16_t coefficients[64];
  uint8_t prediction[256 + 128];

  Inputs() {
    // A fixed seed gives every benchmark and both kernel sets identical inputs on every run.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> small(-64, 64);
    for (uint8_t& b : area.bytes) b = static_cast<uint8_t>(byte(rng));
    for (int pos : {298, 301, 302, 303, 304, 305, 306, 307}) area.bytes[pos] = 1;
    for (int16_t& v : luma) v = static_cast<int16_t>(small(rng));
    for (int16_t& v : cb) v = static_cast<int16_t>(small(rng));
    for (int16_t& v : cr) v = static_cast<int16_t>(small(rng));
    // Coefficients are multiples of 16 in -1024..1024.
    for (int16_t& v : coefficients) v = static_cast<int16_t>(16 * small(rng));
    for (uint8_t& b : prediction) b = static_cast<uint8_t>(byte(rng));
  }
};

struct Set {
  const char* name;
  AvcDspTable table;
};

// The plain set is always present. The SSE2 set is filled with the plain kernels first, so any
// entry the SSE2 fills leave unset still holds a working plain kernel.
std::vector<Set> sets() {
  std::vector<Set> result;
  Set plain{"plain", {}};
  avcdec_dsp_fill_transform(&plain.table);
  avcdec_dsp_fill_intra(&plain.table);
  result.push_back(plain);
#if AVCDEC_HAVE_SSE2
  Set simd{"sse2", {}};
  avcdec_dsp_fill_transform(&simd.table);
  avcdec_dsp_fill_intra(&simd.table);
  avcdec_dsp_fill_transform_sse2(&simd.table);
  avcdec_dsp_fill_intra_sse2(&simd.table);
  result.push_back(simd);
#endif
  return result;
}

template <typename Body>
void add(const std::string& name, Body body) {
  // Inputs are built once per benchmark run, outside the timed loop. Kernels write into `in.luma`
  // and `in.area` on each iteration, so later iterations read earlier outputs. DoNotOptimize and
  // ClobberMemory keep those writes from being removed.
  benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) {
    Inputs in;
    for (auto _ : state) {
      body(in);
      benchmark::DoNotOptimize(in.area.bytes);
      benchmark::DoNotOptimize(in.luma);
      benchmark::ClobberMemory();
    }
  });
}

void register_all() {
  for (const Set& set : sets()) {
    // The table is copied by value into each lambda, so the kernels stay reachable after the
    // vector from sets() is gone.
    const AvcDspTable t = set.table;
    const std::string suffix = std::string("/") + set.name;
    add("itrans4x4" + suffix, [t](Inputs& in) { t.itrans4x4(in.coefficients, in.luma); });
    add("itrans8x8" + suffix, [t](Inputs& in) { t.itrans8x8(in.coefficients, in.luma); });
    add("recon/l0" + suffix, [t](Inputs& in) {
      for (int q = 0; q < 4; ++q) {
        // Quadrant q takes its 64-byte luma prediction at 64*q and its chroma predictions at 256
        // or 320 plus 32*(q>>1) + 4*(q&1). For example, q = 3 uses offsets 192, 292 and 356, all
        // within the 384-byte buffer.
        const AvcReconParams p{in.prediction + 64 * q, nullptr, in.prediction + 256 + 32 * (q >> 1) + 4 * (q & 1),
                               nullptr, in.prediction + 320 + 32 * (q >> 1) + 4 * (q & 1), nullptr, q, 0};
        t.recon[1](&p, in.luma, in.cb, in.cr, 0x2F);
      }
    });
    // Nine modes for the 4x4 and 8x8 kernels, run over 16 blocks and 4 quadrants respectively;
    // four modes for the 16x16 and chroma kernels.
    for (int mode = 0; mode < 9; ++mode) {
      add("intra4x4/mode" + std::to_string(mode) + suffix, [t, mode](Inputs& in) {
        for (int b = 0; b < 16; ++b) t.intra4x4[mode](b, in.area.bytes, in.luma, 0xF);
      });
      add("intra8x8/mode" + std::to_string(mode) + suffix, [t, mode](Inputs& in) {
        for (int q = 0; q < 4; ++q) t.intra8x8[mode](q, in.area.bytes, in.luma, 0xF);
      });
    }
    for (int mode = 0; mode < 4; ++mode) {
      add("intra16x16/mode" + std::to_string(mode) + suffix,
          [t, mode](Inputs& in) { t.intra16x16[mode](in.area.bytes, in.luma); });
      add("intra_chroma/mode" + std::to_string(mode) + suffix, [t, mode](Inputs& in) {
        t.intra_chroma[mode](in.area.bytes, in.area.bytes + AVC_POS_CB, in.area.bytes + AVC_POS_CR, in.cb, in.cr, 2);
      });
    }
  }
}

}  // namespace

// Benchmarks are registered before Initialize parses the arguments. Any argument left unrecognised
// makes the program exit with 1 before anything runs.
int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
