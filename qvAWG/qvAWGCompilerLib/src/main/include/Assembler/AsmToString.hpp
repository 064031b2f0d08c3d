#pragma once
// The one text form of an instruction, shared by the compiler's listings and
// the assembler's.

#include "CodeGen/Assembler.hpp"

#include <string>

namespace vextro {

/// A label entry: the name and ":". Any other record: a tab, the mnemonic
/// (empty for a word not in opcodeTable), then " R<n>" for each register
/// that is set (dstReg, accReg, srcReg), " <v>" for each value and " " and
/// the label, separated by commas. A comment pads the text to 25 characters
/// (never cutting it) and follows "// ".
std::string asmToString(const Assembler& instruction);

} // namespace vextro
