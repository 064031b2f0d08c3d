#pragma once
// The numeric arguments of a synthesis, window or noise function, read in
// order: the length first, then the amplitude where the form has one, then
// the others, each labelled with its position in the call.

#include "Waveform/WaveformGenerator.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace vextro {

// The constants as the formulas write them, so that samples match a
// reference computed with the same digits.
namespace waveform_constants {
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr double fourPi = 12.566370614359172;
constexpr double expMinusHalf = 0.6065306597126334;
constexpr double sqrtTwo = 1.4142135623730951;
constexpr double onePlusTwoOverPi = 1.6366197723675815;
constexpr double oneMinusTwoOverPi = 0.3633802276324186;
} // namespace waveform_constants

class NumericArguments {
public:
  NumericArguments(const WaveformGenerator& generator, const WaveformGenerator::Arguments& arguments,
                   std::string function, bool hasAmplitude)
      : m_generator(generator), m_arguments(arguments), m_function(std::move(function)),
        m_hasAmplitude(hasAmplitude) {}

  /// Argument 1.
  uint32_t length() {
    m_position = 1;
    m_label = WaveformGenerator::label(1, "length");
    return m_generator.getLengthArgument(m_arguments[0], m_label, 1, m_function);
  }
  /// Argument 2 where the form has an amplitude, else 1.0.
  double amplitude() {
    if (!m_hasAmplitude) {
      return 1.0;
    }
    m_position = 2;
    m_label = WaveformGenerator::label(2, "amplitude");
    return m_generator.toAmplitude(m_arguments[1], m_label, m_function);
  }
  /// The next argument.
  double number(const std::string& name) {
    advance(name);
    return m_generator.getDoubleArgument(m_arguments[m_position - 1], m_label, m_function);
  }
  uint32_t unsignedNumber(const std::string& name) {
    advance(name);
    return m_generator.getUintArgument(m_arguments[m_position - 1], m_label, m_position, m_function);
  }

  /// Of the argument read last.
  const std::string& lastLabel() const { return m_label; }
  uint64_t lastPosition() const { return m_position; }

private:
  void advance(const std::string& name) {
    ++m_position;
    m_label = WaveformGenerator::label(m_position, name);
  }

  const WaveformGenerator& m_generator;
  const WaveformGenerator::Arguments& m_arguments;
  std::string m_function;
  bool m_hasAmplitude;
  uint64_t m_position = 0;
  std::string m_label;
};

} // namespace vextro
