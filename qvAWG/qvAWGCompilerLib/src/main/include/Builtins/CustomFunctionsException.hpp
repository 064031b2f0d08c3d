#pragma once
// Errors of the built-in functions. The compiler reports their text as an
// error at the line it compiles; the value kind also names the argument at
// fault, which the compiler fills in while the error leaves a user function.

#include "CompilerExceptionClass.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace vextro {

QV_COMPILER_EXCEPTION_CLASS(CustomFunctionsException, "CustomFunctions Exception")

class CustomFunctionsValueException : public std::exception {
public:
  CustomFunctionsValueException(const std::string& message, uint64_t position)
      : position(position), m_message(message) {}
  const char* what() const noexcept override {
    return m_message.empty() ? "CustomFunctions Exception" : m_message.c_str();
  }

  /// Position of the argument whose value is refused.
  uint64_t position;
  /// The user-function parameter at that position; empty until the compiler sets it.
  std::string argumentName;

private:
  std::string m_message;
};

} // namespace vextro
