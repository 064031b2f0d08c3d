#pragma once
// Helpers shared by the PID advisor model tests.

#include "CoreModule/PidAdvisor/DeviceParams.hpp"
#include "TransferFn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

inline impl::DeviceParams pidDevice(const std::string& type) {
  impl::DeviceParams device;
  device.setDeviceType(type);
  return device;
}

/// Element-wise equality within a relative 1e-14.
inline void expectPolyNear(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(got[k], want[k], 1e-14 * std::abs(want[k])) << "coefficient " << k;
  }
}

/// `num` as written; a transfer function holds it padded to den's length.
inline void expectBlock(const control::TransferFn& got, std::vector<double> num,
                        const std::vector<double>& den, double delay) {
  if (num.size() < den.size()) {
    num.insert(num.begin(), den.size() - num.size(), 0.0);
  }
  expectPolyNear(got.num, num);
  expectPolyNear(got.den, den);
  EXPECT_DOUBLE_EQ(got.props.delay, delay);
}

} // namespace testing
} // namespace vextro
