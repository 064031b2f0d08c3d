#pragma once
// A node of the compiler's program-structure graph: one statement or
// control-flow point, with the source text and scope it belongs to.

#include <cstdint>
#include <string>

namespace vextro {

/// Element::type; the graph's JSON form names them "inst", "cond", "func",
/// "start", "end" and "join".
enum ElementType : int32_t {
  ELEMENT_INST = 0,
  ELEMENT_COND = 1,
  ELEMENT_FUNC = 2,
  ELEMENT_START = 3,
  ELEMENT_END = 4,
  ELEMENT_JOIN = 5,
};

struct Element {
  /// Takes its id from the process-wide element counter in one atomic step,
  /// so ids stay unique while several compilations run.
  Element(int32_t type, std::string code, std::string scope, int32_t lineNr);

  int32_t id;
  int32_t type;
  std::string code;
  std::string scope;
  int32_t lineNr;
};

} // namespace vextro
