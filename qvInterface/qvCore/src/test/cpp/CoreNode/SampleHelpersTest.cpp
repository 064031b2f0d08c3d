// Running means of demodulator and impedance samples.

#include "CoreNode/SampleRecords.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vextro {
namespace testing {
namespace {

// All six measured fields get the same value, so one loop can check them. trigger is dio + 1 to
// tell the two apart.
qvDemodSample demod(tickType timestamp, double value, uint32_t dio) {
  qvDemodSample s;
  s.timestamp = timestamp;
  s.x = s.y = s.frequency = s.phase = s.auxin0 = s.auxin1 = value;
  s.dio = dio;
  s.trigger = dio + 1;
  return s;
}

// The first argument is the number of samples already in the mean. With 0 the sample is taken over
// whole; then 1 and 3 give 2, and (2 * 2 + 8) / 3 gives 4.
TEST(RunningMean, DemodulatorSamples) {
  qvDemodSample mean;
  mean.averageWith(0, demod(10, 1.0, 4));
  EXPECT_EQ(mean.timestamp, 10u);
  EXPECT_EQ(mean.x, 1.0);
  EXPECT_EQ(mean.dio, 4u);

  mean.averageWith(1, demod(20, 3.0, 9));
  mean.averageWith(2, demod(30, 8.0, 9));
  for (double field : {mean.x, mean.y, mean.frequency, mean.phase, mean.auxin0, mean.auxin1}) {
    EXPECT_DOUBLE_EQ(field, 4.0);
  }
  // Only the measured values move; the first sample's stamp and bits stay.
  EXPECT_EQ(mean.timestamp, 10u);
  EXPECT_EQ(mean.dio, 4u);
  EXPECT_EQ(mean.trigger, 5u);

  // A NaN sample is not skipped but makes the mean NaN.
  mean.averageWith(3, demod(40, qvNaN, 0));
  EXPECT_TRUE(std::isnan(mean.x));
}

// The same rule for eight measured fields: 1 and 3 average to exactly 2, while timestamp, flags
// and trigger stay those of the first sample.
TEST(RunningMean, ImpedanceSamples) {
  auto sample = [](tickType timestamp, double value, uint32_t flags) {
    CoreImpedanceSample s;
    s.timestamp = timestamp;
    s.realz = s.imagz = s.frequency = s.phase = s.param0 = s.param1 = s.drive = s.bias = value;
    s.flags = flags;
    s.trigger = flags;
    return s;
  };
  CoreImpedanceSample mean;
  mean.averageWith(0, sample(5, 1.0, 2));
  mean.averageWith(1, sample(6, 3.0, 7));
  for (double field : {mean.realz, mean.imagz, mean.frequency, mean.phase, mean.param0, mean.param1,
                       mean.drive, mean.bias}) {
    EXPECT_EQ(field, 2.0);
  }
  EXPECT_EQ(mean.timestamp, 5u);
  EXPECT_EQ(mean.flags, 2u);
  EXPECT_EQ(mean.trigger, 2u);
}

} // namespace
} // namespace testing
} // namespace vextro
