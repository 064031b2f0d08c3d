/*
 * Turns an instruction list or assembler text into 32-bit program words. Both routes reset the
 * state, collect command nodes with their text and line, and encode them only afterwards, so a
 * label may be used before it is defined. Errors are gathered along the way, and a failed assembly
 * ends in one exception and an empty program. The listing and the ELF output work on what the last
 * assembly left, and writeElf uses the program up.
 */
#include "Assembler/AWGAssemblerImpl.hpp"

#include "Assembler/AsmToString.hpp"
#include "Assembler/OpcodeProperties.hpp"
#include "CodeGen/OpcodeTable.hpp"
#include "Elf/ElfWriter.hpp"
#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace vextro::impl {

namespace {

bool isOneOf(const std::string& mnemonic, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (mnemonic == name) {
      return true;
    }
  }
  return false;
}

// Register-register operations keep their selector in the low bits.
bool isRegisterRegister(uint32_t word) {
  // Expects the bare opcode: 0x60000003 matches, but a word with register fields already set, such
  // as 0x61000003, does not.
  return (word & 0xFFFFFFF0u) == 0x60000000u;
}

} // namespace

AWGAssemblerImpl::AWGAssemblerImpl(const DeviceConstants& deviceConstants)
    : deviceConstants(deviceConstants) {}

void AWGAssemblerImpl::startAssembly() {
  // A new reader drops the labels and comment state of the previous assembly. It is kept after
  // encoding because printListing still looks up labels in it.
  m_reader =
      std::make_unique<AsmReader>([this](int64_t line, const std::string& text) { addError(line, text); });
  m_lines.clear();
  m_sourceLines.clear();
  m_failed = false;
  currentLine = 0;
  program.clear();
  listing.clear();
  errors.clear();
}

void AWGAssemblerImpl::addError(int64_t line, const std::string& message) {
  errors.push_back({line, message});
  m_failed = true;
}

// The three lists grow together, so one index means the same command in each; encodeAndFinish and
// printListing depend on that.
void AWGAssemblerImpl::addCommand(std::shared_ptr<AsmExpression> command, const std::string& text,
                                  int64_t line) {
  m_lines.push_back(std::move(command));
  listing.push_back(text);
  m_sourceLines.push_back(line);
}

void AWGAssemblerImpl::assemble(const std::vector<Assembler>& instructions) {
  startAssembly();
  sourcePath.clear();
  sourceText.clear();
  int32_t count = 0;
  int64_t position = 0;
  for (const Assembler& instruction : instructions) {
    ++position;
    if (instruction.command == 2) {
      // A duplicate is reported at the label record's position.
      m_reader->line = position;
      // A label takes the number of commands before it and uses up no address itself. For label,
      // command, label, command the labels get 0 and 1, while the positions run from 1 to 4.
      m_reader->defineLabel(instruction.label, count);
      continue;
    }
    auto command = std::make_shared<AsmExpression>();
    command->opcode = instruction.command;
    // A negative register number means the operand is absent. The rest move up, and encode sees
    // them in the order destination, accumulator, source, values, label.
    for (const int32_t reg : {instruction.dstReg, instruction.accReg, instruction.srcReg}) {
      if (reg >= 0) {
        command->children.push_back(AsmExpression::reg(reg));
      }
    }
    for (const int32_t value : instruction.values) {
      command->children.push_back(AsmExpression::value(value));
    }
    if (!instruction.label.empty()) {
      command->children.push_back(AsmExpression::label(instruction.label));
    }
    addCommand(std::move(command), asmToString(instruction), position);
    ++count;
  }
  encodeAndFinish();
}

void AWGAssemblerImpl::assembleText(const std::string& text) {
  startAssembly();
  sourcePath.clear();
  sourceText = text;
  std::istringstream lines(text);
  int64_t lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    ++lineNumber;
    if (auto command = m_reader->parseLine(line, lineNumber)) {
      addCommand(std::move(command), line, lineNumber);
    }
    // getline has removed the line feed that would end a line comment, so the flag is cleared by
    // hand. The block comment flag is left alone, as such a comment may span lines.
    m_reader->inLineComment = false;
  }
  encodeAndFinish();
}

void AWGAssemblerImpl::assembleFile(const std::string& path) {
  boost::system::error_code error;
  if (!boost::filesystem::exists(path, error)) {
    throw QVAWGCompilerException(ErrorMessages::format(92, path));
  }
  // A file that cannot be read must not pass for an empty program.
  std::ifstream file(path, std::ios::binary);
  // On some platforms a directory can be opened as a stream, so is_open alone does not rule one
  // out.
  if (!file.is_open() || boost::filesystem::is_directory(path, error)) {
    throw QVAWGCompilerException("Could not read file '" + path + "'");
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw QVAWGCompilerException("Could not read file '" + path + "'");
  }
  assembleText(text);
  // Set last because assembleText clears the path; if it throws, the path stays empty.
  sourcePath = path;
}

void AWGAssemblerImpl::encodeAndFinish() {
  program.reserve(m_lines.size());
  for (size_t i = 0; i < m_lines.size(); ++i) {
    // Errors found by encode are recorded under this line, so it must be set first. The loop goes
    // on after an error, so that one run reports them all.
    currentLine = m_sourceLines[i];
    program.push_back(encode(*m_lines[i]));
  }
  // The flag may already be set from the reading pass, where the reader's handler records
  // duplicate labels and unknown commands.
  if (m_failed) {
    program.clear();
    std::cout << getErrors() << "\n";
    throw QVAWGCompilerException("Syntax error while assembling machine code");
  }
  // A program that has words ends in a zero word, added only if the last one is not zero already.
  // Two non-zero commands thus give three words but two listing entries; an empty program stays
  // empty.
  if (!program.empty() && program.back() != 0) {
    program.push_back(0);
  }
}

uint32_t AWGAssemblerImpl::encode(const AsmExpression& command) {
  // For text, makeCommand has already reported the unknown mnemonic, so the zero is a mere filler
  // that is thrown away with the failed program.
  if (command.opcode == -1) {
    return 0;
  }
  const uint32_t opcode = static_cast<uint32_t>(command.opcode);
  const std::string mnemonic = mnemonicOf(command.opcode);
  const int32_t format = opcodeFormat(command.opcode);
  const auto& operands = command.children;
  const size_t count = operands.size();
  // Records the error and yields 0, so a case can return it directly and encoding can continue
  // with the next command.
  const auto error = [this](int code, auto... values) {
    addError(currentLine, ErrorMessages::format(code, values...));
    return uint32_t(0);
  };
  switch (format) {
  case 1:
    if (count < 2) {
      return error(7, mnemonic, 1, 2);
    }
    return opcode | registerField(*operands[0], 24) | valueField(*operands[1], 20);
  case 3: {
    if (mnemonic == "nop") {
      return 0x40000000;
    }
    if (count < 2) {
      return error(4, mnemonic, 3, 2, count);
    }
    if (isOneOf(mnemonic, {"addr", "subr", "andr", "orr", "xnorr"}) && count != 2) {
      addError(currentLine, ErrorMessages::text(6));
    }
    // The first register goes to bit 24, the second to bit 20 and a value to the low 20 bits: R1,
    // R2, 5 adds 0x01200005 to the opcode. The fields stay apart as long as registerCount is at
    // most 16.
    uint32_t word = opcode | registerField(*operands[0], 24) | registerField(*operands[1], 20);
    if (count == 3) {
      // A third operand of a register-register operation would land in its
      // selector bits.
      if (!isRegisterRegister(opcode)) {
        word |= valueField(*operands[2], 20);
      } else if (isOneOf(mnemonic, {"ssl", "ssr"})) {
        error(7, mnemonic, 3, 2);
      }
    }
    return word;
  }
  case 4:
    if (count == 0) {
      // These five may stand without an operand; other mnemonics of this format need at least one.
      return isOneOf(mnemonic, {"wprf", "wwvf", "trap", "irpt", "sync"}) ? opcode
                                                                         : error(4, mnemonic, 4, 1, 0);
    }
    if (count == 1) {
      // The width of a single operand depends on the mnemonic: 24 bits for cwvf, 5 for wtrigi and
      // 20 for jmp, while st and cwvfr take a register.
      if (mnemonic == "cwvf") {
        return opcode | valueField(*operands[0], 24);
      }
      if (mnemonic == "st" || mnemonic == "cwvfr") {
        return opcode | registerField(*operands[0], 20);
      }
      if (mnemonic == "wtrigi") {
        return opcode | valueField(*operands[0], 5);
      }
      if (mnemonic == "jmp") {
        return opcode | valueField(*operands[0], 20);
      }
      return error(7, mnemonic, 4, 2);
    }
    if (count == 2) {
      uint32_t word = opcode | registerField(*operands[0], 20);
      const uint32_t value = valueField(*operands[1], 20);
      // The value has been reduced to 20 bits by now, so -1 arrives as 0xFFFFF and is compared as
      // that large number.
      if (mnemonic == "st" && value >= deviceConstants.userRegisterCount) {
        error(10, deviceConstants.userRegisterCount);
        return word;
      }
      return word | value;
    }
    return error(7, mnemonic, 4, 2);
  // Also reached by a word without properties, whose format is 0; without operands it is passed on
  // unchanged.
  default:
    return count == 0 ? opcode : error(7, mnemonic, 0, 0);
  }
}

// Returns 0 after recording an error, so the other operands of the command are still checked.
uint32_t AWGAssemblerImpl::registerField(const AsmExpression& operand, int shift) {
  if (operand.kind != AsmExpression::Reg) {
    addError(currentLine, ErrorMessages::text(8));
    return 0;
  }
  if (operand.number < 0 || static_cast<uint64_t>(operand.number) >= deviceConstants.registerCount) {
    addError(currentLine, ErrorMessages::text(3));
    return 0;
  }
  return static_cast<uint32_t>(operand.number) << shift;
}

// Accepts -2^(bits-1) up to 2^bits - 1, so a field can be written as signed or unsigned. With 5
// bits that is -16 to 31, and -1 becomes 31. The limit is 64 bits wide so that neither the shift
// nor the comparison overflows.
uint32_t AWGAssemblerImpl::valueField(const AsmExpression& operand, int bits) {
  const int64_t limit = int64_t(1) << bits;
  const uint32_t mask = static_cast<uint32_t>(limit - 1);
  if (operand.kind == AsmExpression::Value) {
    // Negative values down to -2^(bits-1) take their two's complement.
    if (operand.number >= limit || operand.number < -(limit / 2)) {
      addError(currentLine, ErrorMessages::format(5, operand.number, bits));
      return 0;
    }
    return static_cast<uint32_t>(operand.number) & mask;
  }
  if (operand.kind == AsmExpression::Name) {
    // Labels are complete by the time encoding starts, so forward references resolve here; -1
    // stands for an undefined name.
    const int32_t address = m_reader->labelAddress(operand.name);
    if (address == -1) {
      addError(currentLine, ErrorMessages::format(99, operand.name));
      return 0;
    }
    return static_cast<uint32_t>(address) & mask;
  }
  addError(currentLine, ErrorMessages::text(9));
  return 0;
}

// Entries appear in the order they were recorded: those from reading come before those from
// encoding, so line numbers need not ascend.
std::string AWGAssemblerImpl::getErrors() const {
  std::string report;
  for (const AssemblerError& error : errors) {
    report += "Assembler Error (line: " + std::to_string(static_cast<uint64_t>(error.line)) +
              "): " + error.message + "\n";
  }
  return report;
}

// Prints nothing after a failed assembly or after writeElf, since both leave the program empty.
// With an offset of 16, word 3 is shown at 00000013.
void AWGAssemblerImpl::printListing(int addressOffset, std::ostream& out) const {
  for (size_t i = 0; i < program.size(); ++i) {
    if (const AsmLabel* label = m_reader ? m_reader->labelAt(static_cast<int32_t>(i)) : nullptr) {
      out << label->name << "\n";
    }
    const std::string prefix = (boost::format("%08x: %08x ") %
                                static_cast<uint32_t>(static_cast<int64_t>(i) + addressOffset) % program[i])
                                   .str();
    // The added zero word has no listing text, so it falls through to the end line.
    if (i < listing.size()) {
      out << prefix << listing[i] << "\n";
    } else if (program[i] == 0) {
      out << prefix << "\tend\n";
    }
  }
}

void AWGAssemblerImpl::writeElf(const std::string& path) {
  // Nothing is written and nothing thrown in this case, so the caller cannot take a return as
  // proof that a file exists.
  if (m_failed || program.empty()) {
    return;
  }
  ElfWriter writer;
  createElf(writer, 2);
  // The sum is formed as a signed 64-bit number, so a negative offset works down to -128: -28
  // gives 100.
  setElfEntry(writer, static_cast<uint64_t>(static_cast<int64_t>(entryOffset) + 128));
  addElfCodeSection(writer, program);
  const std::string comment = std::string("QV AWG Assembler Version ") + QV_BUILD_RELEASE;
  addElfSection(writer, comment.data(), static_cast<uint32_t>(comment.size()), ".comment");
  const std::string fileName =
      sourcePath.empty() ? std::string() : boost::filesystem::path(sourcePath).filename().string();
  addElfSection(writer, fileName.data(), static_cast<uint32_t>(fileName.size()), ".filename");
  addElfSection(writer, sourceText.data(), static_cast<uint32_t>(sourceText.size()), ".asm");
  // A second call does nothing until the next assembly, even if the save below fails.
  program.clear();
  if (!saveElf(writer, path)) {
    throw QVAWGCompilerException(ErrorMessages::format(116, path));
  }
}

} // namespace vextro::impl
