/*
 * Answers which wider instruction sets the text passes may use, each cached in a static on its
 * first call; each wider answer also requires the narrower one, so denying SSE2 denies AVX2 and
 * AVX-512 too.
 */
#include "platform/cpu_features.h"

#include <cstdlib>

namespace tamsel {

namespace {

// Only presence counts: the variable denies whatever value it holds.
bool Denied(const char* Name) {
  return std::getenv(Name) != nullptr;
}

}  // namespace

bool CpuHasSse2() {
#if defined(__SSE2__)
  static const bool have = !Denied("TAMSEL_NO_SSE2");
  return have;
#else
  return false;
#endif
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
bool CpuHasAvx2() {
  // Evaluated on the first call only, so later changes to the environment are not seen.
  static const bool have = CpuHasSse2() && !Denied("TAMSEL_NO_AVX2") &&
                           __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return have;
}

bool CpuHasAvx512() {
  static const bool have = CpuHasAvx2() && !Denied("TAMSEL_NO_AVX512") &&
                           __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
  return have;
}
#else
bool CpuHasAvx2() {
  return false;
}
bool CpuHasAvx512() {
  return false;
}
#endif

}  // namespace tamsel
