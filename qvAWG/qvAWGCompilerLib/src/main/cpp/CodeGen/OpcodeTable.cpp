/*
 * Maps mnemonics to instruction words and back, and checks whether a number fits a signed
 * immediate. Both directions rest on the one table, so an entry added there is known to both.
 */
#include "CodeGen/OpcodeTable.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <cmath>
#include <unordered_map>

namespace vextro {

// Each word must be unique: the reverse lookup would keep just one name for a shared one. The
// register forms differ only in their low digits, such as addr and subr.
const std::map<std::string, uint32_t> opcodeTable = {
    {"prf", 0x10000000},    {"wprf", 0xF0000000},  {"wvf", 0x20000000},   {"wvfi", 0x30000000},
    {"wvfe", 0xFA000000},   {"wvfei", 0xFB000000}, {"wvfet", 0xFC000000}, {"wwvf", 0xF1000000},
    {"cwvf", 0xF2000000},   {"cwvfr", 0xF9000000}, {"brz", 0xF3000000},   {"brnz", 0xF4000000},
    {"brgz", 0xF5000000},   {"addi", 0x40000000},  {"addiu", 0x50000000}, {"addr", 0x60000000},
    {"subr", 0x60000001},   {"andi", 0x70000000},  {"andiu", 0x80000000}, {"andr", 0x60000002},
    {"ori", 0x90000000},    {"oriu", 0xA0000000},  {"orr", 0x60000003},   {"xnori", 0xB0000000},
    {"xnoriu", 0xC0000000}, {"xnorr", 0x60000004}, {"ssl", 0x60000005},   {"ssr", 0x60000006},
    {"ld", 0xD0000000},     {"st", 0xF6000000},    {"wtrig", 0xE0000000}, {"wtrigi", 0xFD000000},
    {"jmp", 0xFE000000},    {"trap", 0xF7000000},  {"irpt", 0xF8000000},  {"end", 0x00000000},
    {"nop", 0x00000001},    {"sync", 0xFF000000},
};

// Ignores case. Many valid words are negative as int32_t, sync for one, so callers must compare
// with -1 and not test the sign.
int32_t opcodeOf(const std::string& mnemonic) {
  const auto entry = opcodeTable.find(boost::algorithm::to_lower_copy(mnemonic));
  return entry == opcodeTable.end() ? -1 : static_cast<int32_t>(entry->second);
}

std::string mnemonicOf(int32_t word) {
  // The assembler and the listings ask for every word they encode or print.
  static const std::unordered_map<uint32_t, std::string> byWord = [] {
    std::unordered_map<uint32_t, std::string> table;
    for (const auto& [mnemonic, opcode] : opcodeTable) {
      table.emplace(opcode, mnemonic);
    }
    return table;
  }();
  // The word must equal the table's exactly; one with operand bits set gives an empty string.
  const auto found = byWord.find(static_cast<uint32_t>(word));
  return found == byWord.end() ? std::string() : found->second;
}

bool fitsSignedImmediate(double value) {
  // The fraction is dropped first: 524286.9 fits, 524287 does not.
  const double whole = std::trunc(value);
  return whole >= -524287.0 && whole <= 524286.0;
}

} // namespace vextro
