// The symmetric window functions: blackman, hamming and hann. A window of
// one sample holds the amplitude, where the formulas would divide 0 by 0.

#include "Waveform/NumericArguments.hpp"

#include <cmath>

namespace vextro {

using namespace waveform_constants;

namespace {

/// `length` samples of `sample(x, d)` at x = 0 ... d, d = length - 1; a
/// single sample is the amplitude.
template <class Sample> Signal symmetricWindow(uint32_t length, double amplitude, Sample sample) {
  const double d = static_cast<double>(length) - 1;
  Signal result(length, 1);
  if (length == 1) {
    result.append(0, amplitude);
    return result;
  }
  for (uint32_t i = 0; i < length; ++i) {
    const double x = i;
    result.append(0, sample(x, d));
  }
  return result;
}

} // namespace

Signal WaveformGenerator::blackman(const Arguments& arguments) {
  checkArgumentCount("blackman", arguments, {2, 3});
  NumericArguments in(*this, arguments, "blackman", arguments.size() == 3);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double alpha = in.number("alpha");
  const double a0 = (1 - alpha) * 0.5;
  const double a2 = 0.5 * alpha;
  return symmetricWindow(length, amplitude, [&](double x, double d) {
    return (std::cos(fourPi * x / d) * a2 + (a0 - std::cos(twoPi * x / d) * 0.5)) * amplitude;
  });
}

Signal WaveformGenerator::hamming(const Arguments& arguments) {
  checkArgumentCount("hamming", arguments, {1, 2});
  NumericArguments in(*this, arguments, "hamming", arguments.size() == 2);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  // 1 - 0.54 as the double it rounds to, not 0.46.
  const double b = 0.45999999999999996;
  return symmetricWindow(length, amplitude, [&](double x, double d) {
    return amplitude * (0.54 - std::cos(x * twoPi / d) * b);
  });
}

Signal WaveformGenerator::hann(const Arguments& arguments) {
  checkArgumentCount("hann", arguments, {1, 2});
  NumericArguments in(*this, arguments, "hann", arguments.size() == 2);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  return symmetricWindow(length, amplitude, [&](double x, double d) {
    return (0.5 * amplitude) * (1 - std::cos(x * twoPi / d));
  });
}

} // namespace vextro
