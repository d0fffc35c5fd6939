// What the processor offers beyond the plainest code, asked once: the wide
// passes over text (the UTF-8 check, byte counts, the fill pass, the needle
// search) choose by it.
//
// Each answer can be denied from the environment, so that tests run every
// narrower pass over whole inputs on a processor that has the wider ones:
// TAMSEL_NO_AVX512 denies AVX-512; TAMSEL_NO_AVX2 denies AVX2 and AVX-512;
// TAMSEL_NO_SSE2 denies all three, leaving the byte-at-a-time loops.
#pragma once

namespace tamsel {

// SSE2 where the build targets it (on x86-64 always: only the
// environment denies it there).
bool CpuHasSse2();
// AVX2 and BMI.
bool CpuHasAvx2();
// AVX-512 F, BW and VBMI, and BMI2.
bool CpuHasAvx512();

}  // namespace tamsel
