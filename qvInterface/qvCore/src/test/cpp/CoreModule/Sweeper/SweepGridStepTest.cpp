// The value written beside a grid value: 1 % away, inside the range the
// device keeps (so a value near the maximum frequency is not clamped back
// onto the grid value), and a real step at 0.

#include "CoreModule/Sweeper/SweepGridStep.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vextro {
namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();

struct StepCase {
  const char* name;
  double value;
  double span;
  double upperLimit;
  double expected;
};

class SweepGridStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(SweepGridStepTest, StepsOnePercentInsideTheRange) {
  const StepCase& c = GetParam();
  const double step = stepBeside(c.value, c.span, c.upperLimit);
  EXPECT_DOUBLE_EQ(step, c.expected);
  EXPECT_NE(step, c.value);
  EXPECT_LE(step, c.upperLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepGridStepTest,
    ::testing::Values(StepCase{"above", 1000.0, 100.0, 50e6, 1010.0},
                      StepCase{"at_the_maximum", 50e6, 1e6, 50e6, 49.5e6},
                      StepCase{"one_percent_below_the_maximum", 49.9e6, 1e6, 50e6, 49.401e6},
                      StepCase{"exactly_one_percent_below_the_maximum", 1000.0, 100.0, 1010.0, 1010.0},
                      StepCase{"zero_takes_a_percent_of_the_span", 0.0, 1000.0, 50e6, 10.0},
                      StepCase{"zero_with_a_tiny_span", 0.0, 0.01, 50e6, 1e-3},
                      StepCase{"negative_span", 0.0, -1000.0, 50e6, 10.0},
                      StepCase{"negative_value", -1000.0, 100.0, 50e6, -990.0},
                      StepCase{"no_upper_limit", 2.0, 1.0, unlimited, 2.02}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

} // namespace
} // namespace vextro
