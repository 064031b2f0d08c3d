#pragma once
// Hand-built placement trees for the tests of the node tree model.

#include "CodeGen/Node.hpp"

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace vextro {
namespace testing {

/// Links the nodes into one chain (next and parent) and returns its head.
inline NodePtr chainOf(std::initializer_list<NodePtr> nodes) {
  NodePtr previous;
  for (const NodePtr& node : nodes) {
    if (previous) {
      previous->next = node;
      node->parent = previous;
    }
    previous = node;
  }
  return nodes.size() == 0 ? nullptr : *nodes.begin();
}

/// A branch node heading the given alternatives.
inline NodePtr branchOf(int32_t asmId, std::initializer_list<NodePtr> heads) {
  NodePtr branch = makeNode(NodeKind::Branch, asmId);
  for (const NodePtr& head : heads) {
    branch->branches.push_back(head);
    head->parent = branch;
  }
  return branch;
}

/// A loop node with the given body.
inline NodePtr loopOf(int32_t asmId, const NodePtr& body) {
  NodePtr loop = makeNode(NodeKind::Loop, asmId);
  loop->body = body;
  body->parent = loop;
  return loop;
}

/// The listing kept in src/test/data/CodeGen/<folder>/<name>.txt.
/// QV_UPDATE_GOLDEN=1 rewrites the file from actual first; review the
/// difference before committing it.
inline std::string goldenListing(const std::string& name, const std::string& actual,
                                 const std::string& folder = "trees") {
  const std::string path = std::string(QV_TEST_DATA_DIR) + "/CodeGen/" + folder + "/" + name + ".txt";
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    std::ofstream(path) << actual;
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace testing
} // namespace vextro
