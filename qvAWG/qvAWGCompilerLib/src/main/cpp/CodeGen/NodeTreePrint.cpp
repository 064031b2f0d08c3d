/*
 * Writes the node tree as indented text, one line per node, for reading the result of the
 * placement passes. Each chain is followed through next, while loop bodies and alternatives are
 * printed by recursion with two more spaces of indent. Nothing in the tree is changed, and nodes
 * not yet placed simply lack their position.
 */
#include "CodeGen/NodeTree.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "Waveform/Waveform.hpp"

#include <string>

namespace vextro {

namespace {

std::string nodeTreeName(const std::shared_ptr<Waveform>& wave) { return wave ? wave->name : std::string(); }

std::string nodeTreeAt(const Cache::Pointer::Ptr_t& position) {
  return position ? " @ " + std::to_string(position->start) : std::string();
}

// The play and table line after its first word.
void nodeTreePrintPlay(std::ostream& out, const Node& node, int32_t reg) {
  // Needs a waveform, which the callers check. The load's position and id are added only while the
  // load still exists, as the node holds just a weak reference to it.
  out << ' ' << node.wave->name << " (" << node.segments << ")" << nodeTreeAt(node.position);
  if (const NodePtr load = node.load.lock()) {
    out << nodeTreeAt(load->position) << " (load-asmID " << load->asmId << ")";
  }
  out << " with R" << reg << " asmID " << node.asmId << " rate " << node.playConfig.rate << " defaultRate "
      << node.currentRate << " precompFlags " << node.playConfig.precompFlags;
}

} // namespace

void NodeTree::print(const NodePtr& node, int indent, std::ostream& out) const {
  const std::string margin(static_cast<size_t>(indent), ' ');
  // A null node means the whole tree. The recursive calls below must therefore never pass null: an
  // empty body or alternative would start again at the root and not end.
  for (NodePtr current = node ? node : root; current; current = current->next) {
    const Node& n = *current;
    const int32_t reg = config.wideAddressing ? n.addressRegister : n.cacheRegister;
    out << margin;
    switch (n.kind) {
    case NodeKind::Load:
      if (!n.wave) {
        out << "load asmID " << n.asmId;
        break;
      }
      out << "load " << n.wave->name << " (" << n.segments << ")" << nodeTreeAt(n.position) << " with R" << reg
          << " asmID " << n.asmId;
      if (!n.plays.empty()) {
        out << " pointing to asmID ";
        for (const auto& play : n.plays) {
          // Plays are held weakly, so one that has been removed is left out of the list.
          if (const NodePtr alive = play.lock()) {
            out << alive->asmId << ' ';
          }
        }
      }
      out << "(" << usage(current) << "," << n.freeMemory << ")";
      break;
    case NodeKind::Play:
      out << "play";
      if (n.wave) {
        nodeTreePrintPlay(out, n, reg);
      }
      break;
    case NodeKind::Table:
      out << "table";
      if (n.wave) {
        nodeTreePrintPlay(out, n, n.cacheRegister);
      }
      break;
    case NodeKind::Branch: {
      bool first = true;
      for (const NodePtr& branch : n.branches) {
        if (!branch) {
          continue;
        }
        // The margin is already written for the first alternative; later ones need their own.
        out << (first ? "" : margin) << "branch\n";
        print(branch, indent + 2, out);
        first = false;
      }
      if (!first) {
        // The nested print has ended its last line, so going on to the next node here avoids an
        // empty line. A branch without alternatives does get its line end below.
        continue;
      }
      break;
    }
    case NodeKind::Loop:
      if (n.body) {
        out << "loop\n";
        print(n.body, indent + 2, out);
        continue;
      }
      break;
    case NodeKind::SetVar:
      out << "setvar  R" << n.valueRegister << " asmID " << n.asmId;
      break;
    case NodeKind::Rate:
      out << "rate " << n.currentRate;
      break;
    case NodeKind::Lock:
      out << "lock " << nodeTreeName(n.wave);
      break;
    case NodeKind::Unlock:
      out << "unlock " << nodeTreeName(n.wave);
      break;
    case NodeKind::Sync:
      out << "sync";
      break;
    case NodeKind::Wtrig:
      out << "wtrig " << n.trigger;
      break;
    case NodeKind::DummyPlay:
      out << "dummyPlay asmID " << n.asmId;
      break;
    case NodeKind::SetPrecomp:
      out << "setPrecomp " << n.playConfig.precompFlags;
      break;
    case NodeKind::PlainSync:
      out << "plainSync asmID " << n.asmId;
      break;
    case NodeKind::Prefetch:
      if (n.wave) {
        out << "plainload " << n.wave->name << " (" << n.segments << ")" << " with R" << reg << " asmID "
            << n.asmId;
      } else {
        out << "plainload asmID " << n.asmId;
      }
      break;
    default:
      break;
    }
    out << '\n';
  }
}

} // namespace vextro
