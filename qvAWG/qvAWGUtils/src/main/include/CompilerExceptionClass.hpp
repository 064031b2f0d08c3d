#pragma once
// The sequencer compiler's own error classes: standard exceptions that hold
// one message and fall back to a fixed text when it is empty. The compiler
// turns them into messages at a source line, so they carry nothing else.

#include <exception>
#include <string>

#define QV_COMPILER_EXCEPTION_CLASS(Name, defaultText)                                                       \
  class Name : public std::exception {                                                                       \
  public:                                                                                                    \
    explicit Name(const std::string& message) : m_message(message) {}                                        \
    const char* what() const noexcept override {                                                             \
      return m_message.empty() ? defaultText : m_message.c_str();                                            \
    }                                                                                                        \
                                                                                                             \
  private:                                                                                                   \
    std::string m_message;                                                                                   \
  };
