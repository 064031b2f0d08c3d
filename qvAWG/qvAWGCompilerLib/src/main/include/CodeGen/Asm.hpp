#pragma once
// One entry of an instruction list: an instruction with its source line, its
// id and, for the waveform placement, the Node it stands for.

#include "CodeGen/Assembler.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vextro {

struct Node;

struct Asm {
  /// An empty entry with the next id of AsmIdCounter.
  Asm();
  /// An entry of the instruction at a source line, with the next id of AsmIdCounter.
  Asm(Assembler instruction, int32_t line);

  // Copies and moves keep the id; a copy shares the node.
  Asm(const Asm&) = default;
  Asm(Asm&&) noexcept = default;
  Asm& operator=(const Asm&) = default;
  Asm& operator=(Asm&&) noexcept = default;
  ~Asm() = default;

  int32_t asmId;
  Assembler instruction;
  /// Source line; 0 for none (labels, messages).
  int32_t line = 0;
  /// The placement node the entry stands for; null for plain instructions.
  std::shared_ptr<Node> node;
  /// The optimiser leaves the entry in place (a branch to a label right
  /// behind it, an addi it would merge into the next entry).
  bool keep = false;
  /// Program-graph element of the entry's statement; -1 for none.
  int32_t elementId = -1;
};

using AsmList = std::vector<Asm>;

} // namespace vextro
