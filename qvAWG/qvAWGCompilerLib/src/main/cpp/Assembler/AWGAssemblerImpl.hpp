/*
 * Declares the state and steps of an assembler that can be used repeatedly. Each assembly runs
 * startAssembly, then addCommand for each instruction, then encodeAndFinish, which calls encode
 * and its two field helpers. The results stay in public members for the owner to read.
 */
#pragma once
// The engine behind AWGAssembler: the state of one assembly and the steps
// that encode, list and report it.

#include "Assembler/AsmExpression.hpp"
#include "Assembler/AsmReader.hpp"
#include "CodeGen/Assembler.hpp"
#include "DeviceConstants.hpp"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vextro::impl {

struct AssemblerError {
  // Counted from 1: a line of the text, or a record's position in the instruction list.
  int64_t line;
  std::string message;
};

class AWGAssemblerImpl {
public:
  explicit AWGAssemblerImpl(const DeviceConstants& deviceConstants);

  void assemble(const std::vector<Assembler>& instructions);
  void assembleText(const std::string& text);
  void assembleFile(const std::string& path);
  std::string getErrors() const;
  void printListing(int addressOffset, std::ostream& out) const;
  void writeElf(const std::string& path);

  // Held by reference, so the constants must outlive this object.
  const DeviceConstants& deviceConstants;
  std::string sourcePath;
  std::string sourceText;
  std::vector<uint32_t> program;
  int32_t entryOffset = 0;
  int64_t currentLine = 0;
  std::vector<std::string> listing;
  std::vector<AssemblerError> errors;

private:
  void startAssembly();
  void addError(int64_t line, const std::string& message);
  void addCommand(std::shared_ptr<AsmExpression> command, const std::string& text, int64_t line);
  void encodeAndFinish();
  uint32_t encode(const AsmExpression& command);
  uint32_t registerField(const AsmExpression& operand, int shift);
  uint32_t valueField(const AsmExpression& operand, int bits);

  // Null until the first assembly starts, which printListing has to allow for.
  std::unique_ptr<AsmReader> m_reader;
  std::vector<std::shared_ptr<AsmExpression>> m_lines;
  std::vector<int64_t> m_sourceLines;
  bool m_failed = false;
};

} // namespace vextro::impl
