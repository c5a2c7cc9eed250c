#pragma once
// What the processor offers, read with CPUID, and how many processors the program may use.
#include <cstdint>

namespace zv {

// Bits of the processor-feature byte.
enum TProcessorFeature : uint8_t {
  cfMMX = 0x01,
  cfSSE = 0x02,
  cfSSE2 = 0x04,
  cfSSE3 = 0x08,
  cfCMOV = 0x10,
  cfFCMOV = 0x20  // conditional moves with an on-chip FPU: FCMOV and FCOMI
};

// The feature byte from CPUID function 1.
uint8_t DetectCpuFeatures();
// Feature byte from the EDX and ECX words of CPUID function 1 (separate for testing).
uint8_t CpuFeaturesFromCpuid(uint32_t edx, uint32_t ecx);
// Whether the processor has MULX (BMI2) and ADCX/ADOX (ADX), for the big-number multiply rows.
bool HasMulxAdx();
// Logical processors this process may run on (at least 1).
int DetectProcessorCount();

}  // namespace zv
