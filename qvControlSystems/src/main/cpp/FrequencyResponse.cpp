/*
 * Evaluates a transfer function over a list of frequencies. Each frequency is first brought to
 * angular form, then mapped to a complex point. freqresp() and the bode() built on it go through
 * G.evaluate(), while freqz() and freqs() put their points straight into num and den, so the delay
 * in props has no part there.
 */
#include "FrequencyResponse.hpp"

#include <boost/math/constants/constants.hpp>

#include <cmath>

namespace vextro {
namespace control {

namespace {

constexpr double kBodePi = boost::math::constants::pi<double>();

double angularFrequency(double f, bool inHz) {
  return inHz ? 2 * kBodePi * f : f;
}

std::complex<double> evaluationPoint(const TransferFn& G, double omega) {
  const std::complex<double> jw(0.0, omega);
  // Continuous systems are evaluated on the imaginary axis, discrete ones on the unit circle.
  return G.isContinuous() ? jw : std::exp(jw * G.props.samplingTime);
}

template <typename Point>
FreqResponse polynomialResponse(const TransferFn& G, const std::vector<double>& freqs, bool inHz,
                                Point point) {
  FreqResponse result;
  // The frequencies are returned as given, not converted to angular form.
  result.frequencies = freqs;
  result.response.reserve(freqs.size());
  for (double f : freqs) {
    result.response.push_back(evalRational(G.num, G.den, point(angularFrequency(f, inHz))));
  }
  return result;
}

} // namespace

ComplexVector freqresp(const TransferFn& G, const std::vector<double>& freqs, bool inHz) {
  ComplexVector values;
  values.reserve(freqs.size());
  for (double f : freqs) {
    values.push_back(G.evaluate(evaluationPoint(G, angularFrequency(f, inHz))));
  }
  return values;
}

BodeData bode(const TransferFn& G, const std::vector<double>& freqs, bool inHz) {
  const ComplexVector values = freqresp(G, freqs, inHz);
  return BodeData{magnitudes(values), phases(values)};
}

BodeData bode(const TransferFn& G, bool inHz) {
  if (G.isContinuous()) {
    // Without a sampling time there is no upper end for a default grid.
    return {};
  }
  return bode(G, linspace(512, 0.0, kBodePi / G.props.samplingTime), inHz);
}

FreqResponse freqz(const TransferFn& G, const std::vector<double>& freqs, bool inHz) {
  return polynomialResponse(G, freqs, inHz, [](double w) { return std::exp(std::complex<double>(0.0, -w)); });
}

FreqResponse freqz(const TransferFn& G, size_t n, bool inHz) {
  const double pi = kBodePi;
  // The grid stops one step short of pi: n = 4 gives 0, pi/4, pi/2 and 3pi/4.
  return freqz(G, linspace(n, 0.0, pi - pi / static_cast<double>(n)), inHz);
}

FreqResponse freqs(const TransferFn& G, const std::vector<double>& frequencies, bool inHz) {
  return polynomialResponse(G, frequencies, inHz, [](double w) { return std::complex<double>(0.0, -w); });
}

} // namespace control
} // namespace vextro
