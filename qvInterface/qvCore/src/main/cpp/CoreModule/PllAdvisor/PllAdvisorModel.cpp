/*
 * Builds a discrete-time model of the PLL from its gains. The constructor makes one transfer
 * function each for delay, demodulator filter, controller and oscillator, multiplies them into the
 * open loop and closes that with unity feedback. Coefficients run from the highest power of z
 * down. plant() and openLoopFactors() return the same blocks as unexpanded factors, without and
 * with the controller.
 */
#include "CoreModule/PllAdvisor/PllAdvisorModel.hpp"

#include "DemodulatorFilter.hpp"

#include <cmath>

namespace vextro {
namespace impl {

namespace {

// A negative order reaches the filter as a huge one, which it refuses.
double stageTimeConstant(int64_t filterOrder, double demodBandwidth) {
  DemodulatorFilter filter;
  filter.setOrder(static_cast<uint64_t>(filterOrder));
  return filter.bw3dBToTc(demodBandwidth);
}

PllTransferFunction delayOf(uint64_t rateIndex, double sampleTime) {
  // The delay shrinks in samples as the rate is divided: index 0 gives 25 + 2 = 27, index 3 gives
  // ceil(3.125) + 2 = 6.
  const auto samples =
      static_cast<size_t>(std::ceil(25.0 / std::ldexp(1.0, static_cast<int>(rateIndex)))) + 2;
  std::vector<double> numerator(samples + 1, 0.0);
  // A lone 1 at the end over a lone 1 at the front is z to the power of -samples.
  numerator.back() = 1.0;
  std::vector<double> denominator(samples + 1, 0.0);
  denominator.front() = 1.0;
  return makeTransferFunction(std::move(numerator), std::move(denominator), sampleTime);
}

PllTransferFunction controllerOf(double kp, double ki, double kd, uint64_t rateIndex, double sampleTime) {
  const double divider = std::ldexp(1.0, static_cast<int>(rateIndex));
  // An integrator stepping once per 2^rateIndex base samples must add that much more each time,
  // and a difference over the longer step counts that much less.
  const double kiLoop = ki * divider;
  const double kdLoop = kd / divider;
  // Zero gains get reduced forms. With ki = 0 the full form below would have a zero exactly on its
  // pole at z = 1, and with kd = 0 a common factor z.
  if (ki == 0.0 && kd == 0.0) {
    return makeTransferFunction({kp}, {1.0}, sampleTime);
  }
  if (ki == 0.0) {
    return makeTransferFunction({kdLoop + kp, -kdLoop}, {1.0, 0.0}, sampleTime);
  }
  if (kd == 0.0) {
    return makeTransferFunction({kiLoop + kp, -kp}, {1.0, -1.0}, sampleTime);
  }
  // kp + ki·z/(z-1) + kd·(z-1)/z, brought over the denominator z(z-1).
  return makeTransferFunction({kdLoop + kiLoop + kp, -kp - 2 * kdLoop, kdLoop}, {1.0, -1.0, 0.0}, sampleTime);
}

} // namespace

PllAdvisorModel::PllAdvisorModel(int64_t filterOrder, uint64_t rateIndex, double kp, double ki, double kd,
                                 double demodBandwidth)
    : rateIndex(rateIndex), sampleRate(pllBaseSampleRate / std::ldexp(1.0, static_cast<int>(rateIndex))),
      m_filterOrder(static_cast<uint64_t>(filterOrder)) {
  const double sampleTime = 1.0 / sampleRate;
  const double timeConstant = stageTimeConstant(filterOrder, demodBandwidth);
  delay = delayOf(rateIndex, sampleTime);

  // Smoothing weight of a one-pole low-pass with gain 1 at zero frequency. A time constant of 10
  // samples gives g = 1 - exp(-0.1), about 0.095.
  const double g = 1.0 - std::exp(-1.0 / (sampleRate * timeConstant));
  filterStage = makeTransferFunction({g, 0.0}, {1.0, -(1.0 - g)}, sampleTime);
  filter = makeTransferFunction({1.0}, {1.0}, sampleTime);
  for (uint64_t k = 0; k < m_filterOrder; ++k) {
    filter.numerator = multiplyPolynomials(filter.numerator, filterStage.numerator);
    filter.denominator = multiplyPolynomials(filter.denominator, filterStage.denominator);
  }

  controller = controllerOf(kp, ki, kd, rateIndex, sampleTime);
  // The oscillator integrates frequency into phase, hence the pole at z = 1.
  nco = makeTransferFunction({2.0 / sampleRate, 0.0}, {1.0, -1.0}, sampleTime);

  openLoop = makeTransferFunction(
      multiplyPolynomials(multiplyPolynomials(nco.numerator, delay.numerator),
                          multiplyPolynomials(filter.numerator, controller.numerator)),
      multiplyPolynomials(multiplyPolynomials(nco.denominator, delay.denominator),
                          multiplyPolynomials(filter.denominator, controller.denominator)),
      sampleTime);
  equalizeAndTrim(openLoop);

  closedLoop = openLoop;
  for (size_t k = 0; k < closedLoop.denominator.size(); ++k) {
    // L / (1 + L) with L = N / D is N / (D + N). Adding by index needs N and D to be equally long
    // and aligned, which is why openLoop goes through equalizeAndTrim() first.
    closedLoop.denominator[k] += closedLoop.numerator[k];
  }
  equalizeAndTrim(closedLoop);
}

PllFactorList PllAdvisorModel::plant() const {
  // The filter appears as a single stage raised to the order, not as the multiplied-out
  // polynomial.
  return {{nco, 1}, {delay, 1}, {filterStage, m_filterOrder}};
}

PllFactorList PllAdvisorModel::openLoopFactors() const {
  PllFactorList factors = plant();
  factors.push_back({controller, 1});
  return factors;
}

} // namespace impl
} // namespace vextro
