#pragma once
// The listing of an instruction list that the compiler prints on request.

#include "CodeGen/Asm.hpp"

#include <iostream>

namespace vextro {

/// One line per entry: the source line and the id, each right-aligned in 3
/// columns (wider when needed), as "%3d (%3d): ", then the instruction's text
/// form. An empty entry shows nothing more unless showNodes is set: then its
/// node as "// placeholder: Node (asm id <id>, type <kind>)", or
/// "// <empty command>" without node.
void printAsmList(const AsmList& list, bool showNodes, std::ostream& out = std::cout);

} // namespace vextro
