/*
 * Prints an entry list as text, one line per entry, starting with source line and id. Entries
 * without an instruction show their node or a placeholder only when showNodes is set; otherwise
 * the line ends after the prefix.
 */
#include "CodeGen/AsmListing.hpp"

#include "Assembler/AsmToString.hpp"
#include "CodeGen/Node.hpp"

#include <boost/format.hpp>

namespace vextro {

void printAsmList(const AsmList& list, bool showNodes, std::ostream& out) {
  for (const Asm& entry : list) {
    out << boost::format("%3d (%3d): ") % entry.line % entry.asmId;
    if (entry.instruction.command != COMMAND_EMPTY) {
      out << asmToString(entry.instruction);
    } else if (showNodes && entry.node) {
      out << "// placeholder: Node (asm id " << entry.node->asmId << ", type " << nodeKindName(entry.node->kind)
          << ")";
    } else if (showNodes) {
      out << "// <empty command>";
    }
    out << '\n';
  }
}

} // namespace vextro
