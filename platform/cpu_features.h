// What the processor offers beyond the x86-64 baseline, asked once: the
// wide passes over text (the UTF-8 check, byte counts, the fill pass)
// choose by it.
#pragma once

namespace tamsel {

// AVX2 and BMI.
bool CpuHasAvx2();
// AVX-512 F, BW and VBMI, and BMI2. Setting TAMSEL_NO_AVX512 in the
// environment denies it, so that tests run the AVX2 passes on a processor
// that has both.
bool CpuHasAvx512();

}  // namespace tamsel
