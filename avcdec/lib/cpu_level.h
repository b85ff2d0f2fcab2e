// Processor level measurement. The probe (CPUID and the operating-system check
// of the XMM registers) is injectable so that the level rules can be tested
// with any feature set.
#pragma once
#include <cstdint>

struct AvcCpuProbe {
  bool (*has_cpuid)(void* user);
  // regs: EAX, EBX, ECX, EDX of CPUID `leaf`.
  void (*cpuid)(void* user, uint32_t leaf, uint32_t regs[4]);
  // True when an XMM register changed in an FXSAVE image comes back changed
  // after FXRSTOR (the operating system preserves the SSE state).
  bool (*os_saves_xmm)(void* user);
  void* user;
};

// The level rules applied to a probe (AVCDEC_CPU_* values).
int avcdec_cpu_level_with(const AvcCpuProbe* probe);
