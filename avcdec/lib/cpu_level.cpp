// Processor level: CPUID feature bits (MMX, CMOV, FXSR, SSE, SSE2, SSE3) and an
// FXSAVE/FXRSTOR round trip that shows whether the operating system preserves
// the XMM registers. Without CPUID (non-x86 builds) the level is 2: the plain
// kernels work anywhere.
#include "avcdec/lib/cpu_level.h"

#include "avcdec/avcdec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#include <cstring>
#endif

int avcdec_cpu_level_with(const AvcCpuProbe* probe) {
  if (!probe->has_cpuid(probe->user)) return AVCDEC_CPU_NONE;
  uint32_t regs[4] = {0, 0, 0, 0};
  probe->cpuid(probe->user, 0, regs);
  if (regs[0] == 0) return AVCDEC_CPU_NONE;
  probe->cpuid(probe->user, 1, regs);
  const uint32_t ecx = regs[2];
  const uint32_t edx = regs[3];
  if (!(edx & (1u << 23))) return AVCDEC_CPU_NONE;  // MMX
  if (!(edx & (1u << 15))) return AVCDEC_CPU_MMX;   // CMOV
  if (!(edx & (1u << 24)) || !(edx & (1u << 25))) return AVCDEC_CPU_CMOV;  // FXSR, SSE
  int level = AVCDEC_CPU_SSE3;
  if (!(edx & (1u << 26))) {
    level = AVCDEC_CPU_SSE;
  } else if (!(ecx & 1u)) {
    level = AVCDEC_CPU_SSE2;
  }
  if (!probe->os_saves_xmm(probe->user)) return AVCDEC_CPU_CMOV;
  return level;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// On 64-bit parts CPUID always exists; on 32-bit ones __get_cpuid_max tests the
// ID flag of EFLAGS (0 when it cannot be toggled).
bool native_has_cpuid(void*) {
#if defined(__x86_64__)
  return true;
#else
  return __get_cpuid_max(0, nullptr) != 0;
#endif
}

void native_cpuid(void*, uint32_t leaf, uint32_t regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(leaf, &a, &b, &c, &d)) a = b = c = d = 0;
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

// Word 0 of the XMM6 image in the 512-byte FXSAVE area (XMM registers start at byte 160).
constexpr size_t kXmm6Offset = 160 + 6 * 16;
constexpr uint32_t kPattern = 0x5a3c96e1u;

__attribute__((target("fxsr"))) bool native_os_saves_xmm(void*) {
  alignas(16) uint8_t area[512];
  alignas(16) uint8_t check[512];
  std::memset(area, 0, sizeof(area));
  std::memset(check, 0, sizeof(check));
  _fxsave(area);
  uint32_t original = 0;
  std::memcpy(&original, area + kXmm6Offset, 4);
  const uint32_t changed = original ^ kPattern;
  std::memcpy(area + kXmm6Offset, &changed, 4);
  _fxrstor(area);
  _fxsave(check);
  std::memcpy(area + kXmm6Offset, &original, 4);
  _fxrstor(area);  // put the register back
  uint32_t seen = 0;
  std::memcpy(&seen, check + kXmm6Offset, 4);
  return seen == changed;
}

}  // namespace

int avcdec_cpu_level(void) {
  const AvcCpuProbe probe{native_has_cpuid, native_cpuid, native_os_saves_xmm, nullptr};
  return avcdec_cpu_level_with(&probe);
}

#else

int avcdec_cpu_level(void) { return AVCDEC_CPU_CMOV; }

#endif
