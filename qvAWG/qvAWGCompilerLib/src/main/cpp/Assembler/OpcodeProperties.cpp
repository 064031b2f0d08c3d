/*
 * Answers questions about an opcode word from a table written by mnemonic. On first use the table
 * is keyed anew by opcode word, and the three public functions each pick one field from the same
 * lookup. A word that is not found gives zero for all of them.
 */
#include "Assembler/OpcodeProperties.hpp"

#include "CodeGen/OpcodeTable.hpp"

#include <map>
#include <string>
#include <unordered_map>

namespace vextro {

namespace {

struct OpcodeProperty {
  // Selects the operand layout in AWGAssemblerImpl::encode, which handles 1, 3 and 4 and treats
  // the rest as taking no operands.
  int32_t format;
  int32_t cycles;
  int32_t registerUse;
};

const std::map<std::string, OpcodeProperty> opcodeProperties = {
    {"nop", {3, 1, 0}},    {"prf", {3, 1, 1}},   {"wvf", {3, 1, 1}},   {"wvfi", {3, 1, 1}},
    {"wtrig", {3, 1, 1}},  {"addi", {3, 1, 3}},  {"addiu", {3, 1, 3}}, {"andi", {3, 1, 3}},
    {"andiu", {3, 1, 3}},  {"ori", {3, 1, 3}},   {"oriu", {3, 1, 3}},  {"xnori", {3, 1, 3}},
    {"xnoriu", {3, 1, 3}}, {"ssl", {3, 1, 3}},   {"ssr", {3, 1, 3}},   {"addr", {3, 1, 7}},
    {"subr", {3, 1, 7}},   {"andr", {3, 1, 7}},  {"orr", {3, 1, 7}},   {"xnorr", {3, 1, 7}},
    {"ld", {1, 1, 2}},     {"brz", {4, 3, 1}},   {"brnz", {4, 3, 1}},  {"brgz", {4, 3, 1}},
    {"wvfe", {4, 1, 1}},   {"wvfei", {4, 1, 1}}, {"wvfet", {4, 1, 1}}, {"cwvfr", {4, 1, 1}},
    {"st", {4, 1, 1}},     {"wprf", {4, 1, 0}},  {"wwvf", {4, 1, 0}},  {"cwvf", {4, 1, 0}},
    {"wtrigi", {4, 1, 0}}, {"jmp", {4, 1, 0}},   {"trap", {4, 1, 0}},  {"irpt", {4, 1, 0}},
    {"sync", {4, 1, 0}},
};

/// The properties by opcode word: the optimiser and the timing analysis ask
/// for every entry they pass.
const std::unordered_map<int32_t, OpcodeProperty>& propertiesByWord() {
  // Built once on the first call, which the language makes thread-safe, and not during static
  // initialisation unless a caller runs that early.
  static const std::unordered_map<int32_t, OpcodeProperty> byWord = [] {
    std::unordered_map<int32_t, OpcodeProperty> table;
    for (const auto& [mnemonic, property] : opcodeProperties) {
      // If two mnemonics shared a word, emplace would keep the alphabetically first.
      table.emplace(opcodeOf(mnemonic), property);
    }
    return table;
  }();
  return byWord;
}

OpcodeProperty propertyOf(int32_t word) {
  // The match is exact, so callers pass the bare opcode without operand fields.
  const auto found = propertiesByWord().find(word);
  return found == propertiesByWord().end() ? OpcodeProperty{0, 0, 0} : found->second;
}

} // namespace

int32_t opcodeFormat(int32_t word) {
  return propertyOf(word).format;
}
int32_t opcodeCycles(int32_t word) {
  return propertyOf(word).cycles;
}
int32_t opcodeRegisterUse(int32_t word) {
  return propertyOf(word).registerUse;
}

} // namespace vextro
