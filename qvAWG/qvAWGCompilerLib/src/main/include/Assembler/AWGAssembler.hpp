#pragma once
// Turns an instruction list, or assembler text, into the sequencer's
// program words: checks every operand against its instruction's format and
// the device's limits, resolves labels, records every error with its source
// line, and renders listings and an ELF image of the program. One assembler
// serves one compilation on one thread.

#include "CodeGen/Assembler.hpp"
#include "DeviceConstants.hpp"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

namespace impl {
class AWGAssemblerImpl;
}

class AWGAssembler {
public:
  /// The constants must outlive the assembler.
  explicit AWGAssembler(const DeviceConstants& deviceConstants);
  ~AWGAssembler();
  AWGAssembler(const AWGAssembler&) = delete;
  AWGAssembler& operator=(const AWGAssembler&) = delete;

  // Each assembly records all its errors; if there are any it prints the
  // report and throws QVAWGCompilerException "Syntax error while assembling
  // machine code" and leaves no program. A program not ending in "end" gets
  // the word 0 appended.

  void assemble(const std::vector<Assembler>& instructions);
  /// One instruction per line; labels end in ":", comments as in C.
  void assembleText(const std::string& text);
  /// QVAWGCompilerException "Input file '<path>' does not exist" for a
  /// missing file, "Could not read file '<path>'" for one that cannot be read.
  void assembleFile(const std::string& path);

  /// The words of the last assembly; empty after writeElf.
  const std::vector<uint32_t>& getProgram() const;
  /// "Assembler Error (line: <n>): <message>" per error, in recording order,
  /// each ending in a line break.
  std::string getErrors() const;
  /// Address (plus offset) and word in hexadecimal and the instruction's
  /// text per word, each label's name before its address.
  void printListing(int addressOffset, std::ostream& out = std::cout) const;
  void setEntryOffset(int entryOffset);
  /// Writes the program as an executable image (entry at the offset + 128)
  /// and consumes it; nothing after errors or without a program.
  /// QVAWGCompilerException "Could not write to file '<path>': invalid path
  /// or filename" when it cannot be saved.
  void writeElf(const std::string& path);

private:
  std::unique_ptr<impl::AWGAssemblerImpl> m_impl;
};

} // namespace vextro
