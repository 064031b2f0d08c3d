#include "Elf/ElfException.hpp"

// The misspelt prefix is the text users and their scripts already match.
ElfException::ElfException(const std::string& message)
    : m_text(message.empty() ? "ELF Exception" : "ELF Expection : " + message) {}

const char* ElfException::what() const noexcept {
  return m_text.c_str();
}
