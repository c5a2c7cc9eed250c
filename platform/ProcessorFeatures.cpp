/*
 * Turns CPUID bits into the feature byte and counts usable processors, falling back to no features
 * or to one processor when the system gives no answer.
 */
#include "platform/ProcessorFeatures.h"

#include <cpuid.h>
#include <sched.h>
#include <unistd.h>

namespace zv {

// EDX 0x06808001 with ECX 1 sets all six flags, 0x3F; clearing EDX bit 25 leaves 0x31, since SSE2
// and SSE3 are reported only on top of SSE.
uint8_t CpuFeaturesFromCpuid(uint32_t edx, uint32_t ecx) {
  uint8_t features = 0;
  if (edx & (1u << 15)) {
    features |= cfCMOV;
    if (edx & 1u) features |= cfFCMOV;
  }
  if (edx & (1u << 23)) features |= cfMMX;
  // The operating system must save the SSE state; every x86-64 Linux kernel does, so the
  // processor's flag alone decides.
  if (!(edx & (1u << 25))) return features;
  features |= cfSSE;
  if (edx & (1u << 26)) {
    features |= cfSSE2;
    if (ecx & 1u) features |= cfSSE3;
  }
  return features;
}

uint8_t DetectCpuFeatures() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return CpuFeaturesFromCpuid(edx, ecx);
}

bool HasMulxAdx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned bmi2 = 1u << 8, adx = 1u << 19;  // CPUID 7.0 EBX
  return (ebx & bmi2) && (ebx & adx);
}

int DetectProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // Reached when the affinity call fails, as it does with EINVAL if the kernel's mask is larger
  // than cpu_set_t.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace zv
