#pragma once
// Errors of the waveform functions. The compiler reports their text as an
// error at the line it compiles; the value kind also names the argument at
// fault.

#include "CompilerExceptionClass.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace vextro {

QV_COMPILER_EXCEPTION_CLASS(WaveformGeneratorException, "WaveformGenerator Exception")

class WaveformGeneratorValueException : public std::exception {
public:
  WaveformGeneratorValueException(const std::string& message, uint64_t position)
      : position(position), m_message(message) {}
  const char* what() const noexcept override {
    return m_message.empty() ? "WaveformGenerator Value Exception" : m_message.c_str();
  }

  /// 1-based position of the argument at fault; 0 when no argument is.
  uint64_t position;

private:
  std::string m_message;
};

} // namespace vextro
