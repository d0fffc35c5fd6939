#include "platform/cpu_features.h"

#include <cstdlib>

namespace tamsel {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
bool CpuHasAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return have;
}

bool CpuHasAvx512() {
  static const bool have = __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2") &&
                           std::getenv("TAMSEL_NO_AVX512") == nullptr;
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
