#pragma once
// The sequencer's 38 mnemonics and their opcode words, built once at load
// and only read afterwards, so any thread may look them up.

#include <cstdint>
#include <map>
#include <string>

namespace vextro {

/// Lower-case mnemonic to opcode word; every word occurs once.
extern const std::map<std::string, uint32_t> opcodeTable;

/// The opcode word of a mnemonic in any letter case; -1 for an unknown one
/// (no opcode word reads as -1).
int32_t opcodeOf(const std::string& mnemonic);

/// The mnemonic of an opcode word, the first in alphabetical order; an
/// empty text for a word not in the table (the pseudo commands among them).
std::string mnemonicOf(int32_t word);

/// A signed immediate operation carries the value in one instruction: the
/// value, truncated toward zero, lies in the 20-bit range without its ends.
bool fitsSignedImmediate(double value);

} // namespace vextro
