#pragma once
// The optimiser's failure: the program needs more registers than the device
// has. Carries the source line the compiler reports it at.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace vextro {

class OptimizeException : public std::exception {
public:
  OptimizeException(std::string message, int32_t line) : m_message(std::move(message)), m_line(line) {}
  const char* what() const noexcept override {
    return m_message.empty() ? "Optimize Exception" : m_message.c_str();
  }
  int32_t line() const { return m_line; }

private:
  std::string m_message;
  int32_t m_line;
};

} // namespace vextro
