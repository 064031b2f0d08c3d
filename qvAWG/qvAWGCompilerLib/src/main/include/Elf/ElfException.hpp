#pragma once
// The one error of the ELF image reader. It lives in the global namespace,
// where the AWG module's upload and the parsed-waveform cache catch it.

#include <exception>
#include <string>

class ElfException : public std::exception {
public:
  explicit ElfException(const std::string& message);
  /// "ELF Expection : " and the message; "ELF Exception" for an empty one.
  const char* what() const noexcept override;

private:
  std::string m_text;
};
