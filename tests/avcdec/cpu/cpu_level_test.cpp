// Processor level rules on an injected probe, and the kernel table selection.
#include <gtest/gtest.h>

#include <cstring>

#include "avcdec/avcdec.h"
#include "avcdec/syntax/context.h"
#include "avcdec/lib/cpu_level.h"

namespace {

// A processor as the probe reports it. The defaults have CPUID, a highest leaf of 1, no feature
// bits and an OS that saves XMM state.
struct FakeCpu {
  bool cpuid = true;
  uint32_t max_leaf = 1;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  bool os_saves_xmm = true;
};

// The captureless lambdas reach the FakeCpu only through the user pointer, so `cpu` must outlive
// every use of the returned probe.
AvcCpuProbe probe_for(FakeCpu* cpu) {
  AvcCpuProbe probe;
  probe.has_cpuid = [](void* u) { return static_cast<FakeCpu*>(u)->cpuid; };
  probe.cpuid = [](void* u, uint32_t leaf, uint32_t regs[4]) {
    const FakeCpu* c = static_cast<FakeCpu*>(u);
    // Leaf 0 reports the highest leaf in EAX. Leaf 1 reports the features in ECX and EDX. Every
    // other leaf and register reads 0.
    regs[0] = leaf == 0 ? c->max_leaf : 0;
    regs[1] = 0;
    regs[2] = leaf == 1 ? c->ecx : 0;
    regs[3] = leaf == 1 ? c->edx : 0;
  };
  probe.os_saves_xmm = [](void* u) { return static_cast<FakeCpu*>(u)->os_saves_xmm; };
  probe.user = cpu;
  return probe;
}

// Leaf 1 EDX feature bits. kSse3 is bit 0 of ECX.
constexpr uint32_t kCmov = 1u << 15, kMmx = 1u << 23, kFxsr = 1u << 24, kSse = 1u << 25, kSse2 = 1u << 26;
constexpr uint32_t kSse3 = 1u;

TEST(CpuLevel, LevelRules) {
  struct Case {
    const char* what;
    FakeCpu cpu;
    int level;
  };
  const uint32_t all = kMmx | kCmov | kFxsr | kSse | kSse2;
  // The cases show the levels stacking. Without MMX the level is none. CMOV lifts MMX one step.
  // SSE also needs FXSR, so "SSE without FXSR" stays at CMOV despite its SSE and SSE2 bits. Any
  // SSE level drops back to CMOV when the OS does not preserve XMM state.
  const Case cases[] = {
      {"no CPUID", {false, 1, kSse3, all, true}, AVCDEC_CPU_NONE},
      {"highest leaf 0", {true, 0, kSse3, all, true}, AVCDEC_CPU_NONE},
      {"no MMX", {true, 1, kSse3, all & ~kMmx, true}, AVCDEC_CPU_NONE},
      {"MMX without CMOV", {true, 1, 0, kMmx, true}, AVCDEC_CPU_MMX},
      {"MMX and CMOV", {true, 1, 0, kMmx | kCmov, true}, AVCDEC_CPU_CMOV},
      {"SSE without FXSR", {true, 1, 0, kMmx | kCmov | kSse | kSse2, true}, AVCDEC_CPU_CMOV},
      {"SSE", {true, 1, 0, kMmx | kCmov | kFxsr | kSse, true}, AVCDEC_CPU_SSE},
      {"SSE2", {true, 1, 0, all, true}, AVCDEC_CPU_SSE2},
      {"SSE3", {true, 1, kSse3, all, true}, AVCDEC_CPU_SSE3},
      {"SSE2, XMM not preserved", {true, 1, 0, all, false}, AVCDEC_CPU_CMOV},
      {"SSE3, XMM not preserved", {true, 1, kSse3, all, false}, AVCDEC_CPU_CMOV},
      {"SSE, XMM not preserved", {true, 1, 0, kMmx | kCmov | kFxsr | kSse, false}, AVCDEC_CPU_CMOV},
  };
  for (const Case& c : cases) {
    // A mutable local copy that lives through the call, for the probe to point at.
    FakeCpu cpu = c.cpu;
    const AvcCpuProbe probe = probe_for(&cpu);
    EXPECT_EQ(avcdec_cpu_level_with(&probe), c.level) << c.what;
  }
}

TEST(CpuLevel, NativeLevelAcceptsCreation) {
  const int level = avcdec_cpu_level();
  // The native level must be at least CMOV, and creation must succeed at it.
  EXPECT_GE(level, AVCDEC_CPU_CMOV);
#if defined(__x86_64__)
  EXPECT_GE(level, AVCDEC_CPU_SSE2) << "every 64-bit x86 processor has SSE2 and an OS that keeps XMM state";
#endif
  AvcConfig cfg{};
  AvcContext* ctx = avcdec_create(&cfg);
  ASSERT_NE(ctx, nullptr);
  avcdec_destroy(ctx);
}

TEST(KernelTable, LevelsAboveSse2ShareTheSimdSetAndLowLevelsThePlainSet) {
  AvcConfig cfg{};
  cfg.max_width_mbs = 2;
  cfg.max_height_mbs = 6;
  AvcContext* ctx = avcdec_create(&cfg);
  ASSERT_NE(ctx, nullptr);
  AvcDspTable table[6];
  // Each level rebuilds ctx->dsp. Comparing the copies bytewise requires levels 2 and 3 to give
  // identical function pointers, and levels 4 and 5 likewise.
  for (int level = 2; level <= 5; ++level) {
    avcdec_init_dsp(ctx, level);
    table[level] = ctx->dsp;
  }
  EXPECT_EQ(std::memcmp(&table[2], &table[3], sizeof(AvcDspTable)), 0);
  EXPECT_EQ(std::memcmp(&table[4], &table[5], sizeof(AvcDspTable)), 0);
#if AVCDEC_HAVE_SSE2
  EXPECT_NE(std::memcmp(&table[2], &table[4], sizeof(AvcDspTable)), 0) << "level 2 forces the plain set";
#endif
  // A null context yields null rather than a table.
  EXPECT_EQ(avcdec_init_dsp(nullptr, 4), nullptr);
  avcdec_destroy(ctx);
}

}  // namespace
