// Waveforms computed from numbers alone: the periodic shapes, the pulses,
// the chirp and the constant rect. Each formula keeps the operation order
// it is documented with, so samples are reproducible bit for bit.

#include "Messages/ErrorMessages.hpp"
#include "SampleStorage.hpp"
#include "Waveform/NumericArguments.hpp"
#include "Waveform/WaveformGeneratorException.hpp"

#include <cmath>
#include <utility>
#include <vector>

namespace vextro {

using namespace waveform_constants;

namespace {

// Gives periodic a plain function pointer, as std::sin is overloaded.
double sineShape(double x) {
  return std::sin(x);
}

double cosineShape(double x) {
  return std::cos(x);
}

// Positions are compared by their integer part; a negative one never lies
// beyond the end.
bool positionBeyondLength(double position, uint32_t length) {
  // With length 8, position 8.9 truncates to 8 and passes, while 9 counts as beyond.
  return std::trunc(position) > static_cast<double>(length);
}

} // namespace

// The arguments are read in call order, so the reads below must keep it. With three arguments
// there is no amplitude among them, which the last constructor argument tells the reader.
Signal WaveformGenerator::periodic(const Arguments& arguments, const std::string& function,
                                   double (*shape)(double)) {
  checkArgumentCount(function, arguments, {3, 4});
  NumericArguments in(*this, arguments, function, arguments.size() == 4);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double phase = in.number("phase offset");
  const double periods = in.number("number of periods");
  // Zero periods are allowed and give a constant, the shape at the phase offset. The label and
  // position are those of the number just read, so this check must come before another read.
  if (periods < 0) {
    throw WaveformGeneratorValueException(ErrorMessages::format(77, in.lastLabel(), function),
                                          in.lastPosition());
  }
  const double omega = (periods + periods) * pi;
  const double n = length;
  // Plain samples, not appended one by one: every marker is 0, and the
  // markers' bookkeeping per sample would cost a good part of the sine's.
  HugePageVector<double> samples = reservedSamples<HugePageVector<double>>(length);
  // The angle advances by omega / n per sample: with length 8, one period and no phase, sample 2
  // is at pi / 2, the sine's peak. Index n is left out, so whole periods repeat without a doubled
  // sample. A length of 0 skips the loop and with it the division by n.
  for (uint32_t i = 0; i < length; ++i) {
    samples.push_back(shape(static_cast<double>(i) * omega / n + phase) * amplitude);
  }
  return Signal(std::move(samples), 1);
}

Signal WaveformGenerator::sine(const Arguments& arguments) {
  return periodic(arguments, "sine", sineShape);
}

Signal WaveformGenerator::cosine(const Arguments& arguments) {
  return periodic(arguments, "cosine", cosineShape);
}

// Builds a wave from a rise to the amplitude, a fall to its negative and a rise back to zero. The
// width sets how the period is shared out: each rise takes half of width times the period, and the
// fall takes the rest.
Signal WaveformGenerator::twoSlope(const Arguments& arguments, const std::string& function, double width) {
  checkArgumentCount(function, arguments, {3, 4});
  NumericArguments in(*this, arguments, function, arguments.size() == 4);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double phase = in.number("phase offset");
  const double periods = in.number("number of periods");
  // No periods would make the period endless and every sample a NaN.
  if (periods <= 0) {
    throw WaveformGeneratorValueException(ErrorMessages::format(77, in.lastLabel(), function),
                                          in.lastPosition());
  }
  const double period = length / periods;
  // Turns the phase from radians into samples: pi / 2 in a period of 8 samples is an offset of 2.
  const double offset = phase / twoPi * period;
  const double rising = 0.5 * (period * width);
  const double falling = (1 - width) * period;
  Signal result(length, 1);
  for (uint32_t i = 0; i < length; ++i) {
    double f = std::fmod(static_cast<double>(i) + offset, period);
    // The result of fmod takes the sign of its first operand, so a negative phase can leave f
    // below zero; adding a period brings it back into the cycle.
    if (f < 0) {
      f += period;
    }
    double value;
    // For a triangle of period 8 and amplitude 1, rising is 2 and falling is 4: f = 0 gives 0, f =
    // 2 gives 1, f = 4 gives 0 and f = 6 gives -1, from where the last branch climbs back to 0.
    if (f < rising) {
      value = f / rising * amplitude;
    } else if (f < falling + rising) {
      value = (amplitude + amplitude) * (1 - (f - rising) / falling) - amplitude;
    } else {
      value = ((f - rising) - falling) / rising * amplitude - amplitude;
    }
    result.append(0, value);
  }
  return result;
}

// Width 1 leaves no fall, so the middle branch, which divides by falling, is not reached. With
// period 8 and amplitude 1, f = 3 gives 0.75, f = 4 jumps to -1 and f = 7 gives -0.25.
Signal WaveformGenerator::sawtooth(const Arguments& arguments) {
  return twoSlope(arguments, "sawtooth", 1.0);
}

// Width 0.5 gives a quarter period up, half a period down and a quarter period up again, all
// equally steep.
Signal WaveformGenerator::triangle(const Arguments& arguments) {
  return twoSlope(arguments, "triangle", 0.5);
}

Signal WaveformGenerator::sinc(const Arguments& arguments) {
  const std::string function = "sinc";
  checkArgumentCount(function, arguments, {3, 4});
  NumericArguments in(*this, arguments, function, arguments.size() == 4);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const uint32_t position = in.unsignedNumber("position");
  // Saved now, because lastLabel follows the latest read and beta is read next.
  const std::string positionLabel = in.lastLabel();
  const double beta = in.number("beta");
  // A peak beyond the end only warns; the part of the curve inside the length is still made.
  if (position > length) {
    warn(ErrorMessages::format(78, positionLabel, function));
  }
  // With beta 0 every x would be 0, and each sample away from the position would be 0 / 0.
  if (beta == 0) {
    throw WaveformGeneratorValueException(ErrorMessages::format(80, in.lastLabel(), function),
                                          in.lastPosition());
  }
  const double n = length;
  const double p = position;
  Signal result(length, 1);
  for (uint32_t i = 0; i < length; ++i) {
    // Here x is 0 and sin(x) / x would be NaN, so its limit 1 is used, times the amplitude.
    if (i == position) {
      result.append(0, amplitude);
      continue;
    }
    // The zeros nearest the peak lie n / (2 beta) samples away: 10 samples for length 100 and beta
    // 5.
    const double x = ((static_cast<double>(i) - p) * ((beta + beta) * pi)) / n;
    result.append(0, std::sin(x) / x * amplitude);
  }
  return result;
}

// Makes the bell curve or its scaled derivative around the position, which may be fractional. A
// negative sigma leaves the bell curve unchanged, since only its square is used there, but turns
// the derivative upside down.
Signal WaveformGenerator::pulse(const Arguments& arguments, const std::string& function, bool derivative) {
  checkArgumentCount(function, arguments, {3, 4});
  NumericArguments in(*this, arguments, function, arguments.size() == 4);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double position = in.number("position");
  const std::string positionLabel = in.lastLabel();
  const double sigma = in.number("sigma");
  if (positionBeyondLength(position, length)) {
    warn(ErrorMessages::format(78, positionLabel, function));
  }
  // Zero would make twiceSquare 0 and the exponent at the position 0 / 0.
  if (sigma == 0) {
    throw WaveformGeneratorException(ErrorMessages::format(80, in.lastLabel(), function));
  }
  const double q = sigma * sigma;
  const double twiceSquare = q + q;
  // Plain samples, as the periodic shapes make them.
  HugePageVector<double> samples = reservedSamples<HugePageVector<double>>(length);
  if (!derivative) {
    for (uint32_t i = 0; i < length; ++i) {
      const double d = static_cast<double>(i) - position;
      samples.push_back(std::exp(-(d * d) / twiceSquare) * amplitude);
    }
    return Signal(std::move(samples), 1);
  }
  // Scaled so that the extremes, one sigma either side, are +-amplitude.
  const double scaled = amplitude / (expMinusHalf / sigma);
  for (uint32_t i = 0; i < length; ++i) {
    // Taken the other way round than in the bell curve, which makes the samples before the
    // position positive and those after it negative for a positive amplitude and sigma.
    const double d = position - static_cast<double>(i);
    samples.push_back(std::exp(-(d * d) / twiceSquare) * ((d / q) * scaled));
  }
  return Signal(std::move(samples), 1);
}

Signal WaveformGenerator::gauss(const Arguments& arguments) {
  return pulse(arguments, "gauss", false);
}

Signal WaveformGenerator::drag(const Arguments& arguments) {
  return pulse(arguments, "drag", true);
}

// The fourth argument brings in the amplitude and the fifth the width, which stretches the time
// axis: a width of 0.5 makes the curve twice as wide. The two special cases in the loop replace
// points where the general formula divides zero by zero.
Signal WaveformGenerator::rrc(const Arguments& arguments) {
  const std::string function = "rrc";
  checkArgumentCount(function, arguments, {3, 4, 5});
  NumericArguments in(*this, arguments, function, arguments.size() >= 4);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double position = in.number("position");
  const std::string positionLabel = in.lastLabel();
  const double beta = in.number("beta");
  const double width = arguments.size() == 5 ? in.number("width") : 1.0;
  if (positionBeyondLength(position, length)) {
    warn(ErrorMessages::format(78, positionLabel, function));
  }
  const double g = 4 * beta;
  Signal result(length, 1);
  for (uint32_t i = 0; i < length; ++i) {
    const double t = (static_cast<double>(i) - position) * width;
    double r;
    if (t == 0) {
      // The centre value is not normalised to the amplitude: beta 0.5 gives about 1.137 times it.
      r = 4 * beta / pi + (1 - beta);
    } else if (t == 1 / g || t == -1 / g) {
      r = (oneMinusTwoOverPi * std::cos(pi / g) + onePlusTwoOverPi * std::sin(pi / g)) * (beta / sqrtTwo);
    } else {
      const double u = pi * t;
      r = (std::cos(u * (1 + beta)) * (t * g) + std::sin((1 - beta) * u)) / (u * (1 - (t * g) * (t * g)));
    }
    result.append(0, r * amplitude);
  }
  return result;
}

Signal WaveformGenerator::chirp(const Arguments& arguments) {
  const std::string function = "chirp";
  const size_t count = arguments.size();
  if (count < 3 || count > 5) {
    throw WaveformGeneratorException(ErrorMessages::format(76, function, 3, 4, count));
  }
  // A fourth argument is the initial phase; an amplitude is present only when there are five.
  NumericArguments in(*this, arguments, function, count == 5);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double startFrequency = in.number("start frequency");
  const double stopFrequency = in.number("stop frequency");
  const double initialPhase = count >= 4 ? in.number("initial phase") : 0.0;
  const double step = (stopFrequency - startFrequency) / length;
  const double w0 = startFrequency * twoPi;
  // The factor 0.5 comes from integrating a frequency that grows linearly: the phase w0 x + k x^2
  // has the slope 2 pi (start + step x), so the frequencies are in cycles per sample and the stop
  // frequency would be reached at x = length.
  const double k = (twoPi * step) * 0.5;
  // Padded with zeros to whole blocks of 16 samples.
  const size_t padded = (size_t(length) + 15) / 16 * 16;
  Signal result(padded, 1);
  for (uint32_t i = 0; i < length; ++i) {
    const double x = i;
    result.append(0, std::sin((w0 * x + initialPhase) + (x * x) * k) * amplitude);
  }
  while (result.samples.size() < padded) {
    result.append(0, 0.0);
  }
  return result;
}

// A value outside -1 to 1 is warned about and stored unclipped.
Signal WaveformGenerator::rect(const Arguments& arguments) {
  checkArgumentCount("rect", arguments, {2});
  const uint32_t length = getLengthArgument(arguments[0], label(1, "length"), 1, "rect");
  const double value = toAmplitude(arguments[1], label(2, "value"), "rect");
  return Signal(HugePageVector<double>(length, value), 1);
}

} // namespace vextro
