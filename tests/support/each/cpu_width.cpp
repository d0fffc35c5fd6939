// Linked into every test program: a run that names a width of the wide
// passes (TAMSEL_TEST_WIDTH, set by the per-width runs in CMakeLists.txt
// beside the switch that denies the wider passes) is skipped where the
// processor lacks that width, and fails where the passes chosen are not
// that width, so that no run claims a path it did not take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/cpu_features.h"

namespace tamsel::test {
namespace {

class TCpuWidthEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* asked = std::getenv("TAMSEL_TEST_WIDTH");
    if (asked == nullptr) return;
    const std::string width = asked;
    // What the processor (and the build) offers of the width, and whether
    // the passes chosen are exactly that width.
    bool offered = false;
    bool exact = false;
    const char* lacking = "";
    if (width == "plain") {
      offered = true;
      exact = !CpuHasSse2();
    } else if (width == "sse2") {
      offered = CpuHasSse2();
      exact = !CpuHasAvx2();
      lacking = "no SSE2 in this build";
    } else if (width == "avx2") {
      offered = CpuHasAvx2();
      exact = !CpuHasAvx512();
      lacking = "this processor has no AVX2 and BMI";
    } else if (width == "avx512") {
      offered = CpuHasAvx512();
      exact = true;
      lacking = "this processor has no AVX-512 F, BW and VBMI with BMI2";
    } else {
      FAIL() << "TAMSEL_TEST_WIDTH=" << width << ": not one of plain, sse2, avx2, avx512";
    }
    if (!offered) GTEST_SKIP() << "cannot run at this width: " << lacking;
    ASSERT_TRUE(exact) << "TAMSEL_TEST_WIDTH=" << width
                       << ", but a wider pass is still chosen: the switch that denies it "
                          "was not set or not obeyed";
  }
};

[[maybe_unused]] ::testing::Environment* const kCpuWidth =
    ::testing::AddGlobalTestEnvironment(new TCpuWidthEnvironment);

}  // namespace
}  // namespace tamsel::test
