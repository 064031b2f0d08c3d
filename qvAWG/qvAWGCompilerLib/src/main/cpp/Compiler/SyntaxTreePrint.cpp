/*
 * Writes a syntax tree as indented text, one line a node, by recursion from printTree, with
 * printLeafDetails adding the content of nodes that have no children.
 */
#include "Compiler/Compiler.hpp"

#include "FrontEnd/VarType.hpp"

namespace vextro {

namespace {

void printLeafDetails(const Expression& node, std::ostream& out) {
  switch (node.type) {
  case eVALUE:
    if (node.varType == VAR_TYPE_STRING) {
      out << " = " << node.name << " (STRING)";
    } else {
      out << " = " << node.value << " (VALUE)";
    }
    break;
  case eVARIABLE:
    out << " = " << node.name;
    if (node.varType != VAR_TYPE_NOTYPE) {
      out << " (" << varTypeToString(node.varType) << ")";
    }
    out << (node.direction == DIRECTION_IN    ? " [IN]"
            : node.direction == DIRECTION_OUT ? " [OUT]"
                                              : " [INOUT]");
    break;
  case eVARIABLETYPE:
    out << " = " << varTypeToString(node.varType);
    break;
  default:
    out << "????";
    break;
  }
}

} // namespace

// The prefix is for the children's lines; the caller has already written this node's own. A null
// child still gets its line, "NULL".
void Compiler::printTree(const Expression::Ptr_t& node, const std::string& prefix, std::ostream& out) const {
  if (!node) {
    out << "NULL\n";
    return;
  }
  out << expressionTypeToString(node->type);
  if (node->type == eOPERATOR) {
    out << " (" << operatorToString(node->operatorType) << ")";
  } else if (node->type == eCOMMAND) {
    out << " (" << commandTypeToString(node->commandType) << ")";
  }
  if (node->children.empty()) {
    printLeafDetails(*node, out);
  }
  out << "  (line: " << node->line << ")\n";
  for (size_t i = 0; i < node->children.size(); ++i) {
    // Below a last child the prefix grows by blanks, otherwise by "| ", which carries the branch
    // line down to the next sibling.
    const bool last = i + 1 == node->children.size();
    out << prefix << (last ? "`-" : "|-");
    printTree(node->children[i], prefix + (last ? "  " : "| "), out);
  }
}

} // namespace vextro
