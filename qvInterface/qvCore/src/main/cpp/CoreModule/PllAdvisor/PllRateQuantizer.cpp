#include "CoreModule/PllAdvisor/PllRateQuantizer.hpp"

#include "CoreModule/PllAdvisor/PllAdvisorModel.hpp"

#include <cmath>

namespace vextro {
namespace impl {

namespace {

constexpr int kMaxPllRateExponent = 7;

} // namespace

double quantizePllRate(double rate, uint64_t& rateIndex) {
  const double exponent = std::log(1.8e9 / rate * 0.0078125) / 0.6931471805599453 + 0.5;
  // A rate of 0 or below, NaN or infinite has no finite exponent.
  const double r = std::floor(exponent);
  if (!std::isfinite(r) || r < 0) {
    rateIndex = 0;
  } else if (r > kMaxPllRateExponent) {
    rateIndex = kMaxPllRateExponent;
  } else {
    rateIndex = static_cast<uint64_t>(r);
  }
  return pllBaseSampleRate / std::ldexp(1.0, static_cast<int>(rateIndex));
}

} // namespace impl
} // namespace vextro
