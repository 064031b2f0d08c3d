#pragma once
// The compiler and the assembler print listings and reports on standard
// output; a command keeps that for its JSON answer.

#include <iostream>
#include <sstream>
#include <string>

namespace vextro {
namespace awgtool {

class CapturedStdout {
public:
  CapturedStdout() : m_previous(std::cout.rdbuf(m_text.rdbuf())) {}
  ~CapturedStdout() { std::cout.rdbuf(m_previous); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string text() const { return m_text.str(); }

private:
  std::ostringstream m_text;
  std::streambuf* m_previous;
};

} // namespace awgtool
} // namespace vextro
