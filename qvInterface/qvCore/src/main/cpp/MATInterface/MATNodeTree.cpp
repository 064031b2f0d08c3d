/*
 * Turns the flat path-to-node map into a tree and then into nested MAT structs. The first function
 * places each node by its parsed path and warns about nodes that will be lost; the second
 * recurses, making a struct of each branch and letting MATVisitor convert the leaves.
 */
#include "MATInterface/MATNodeTree.hpp"

#include "Logger.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATStruct.hpp"
#include "MATInterface/MATVisitor.hpp"

#include <algorithm>
#include <map>

namespace vextro {

MATBase::Ptr_t coreNodeTreeToMat(const CoreNodeTree& tree) {
  using Tree = mattree<qvNode::Ptr_t>;
  Tree root;
  // Path of the node each tree node holds, to name what a collision loses.
  std::map<const Tree*, std::string> placed;
  for (const auto& entry : tree) {
    Tree& target = root.descend(parseMattreePath(entry.first, true, true));
    // Tree nodes are recognised by address, so descend must not move nodes that were placed
    // earlier.
    const auto earlier = placed.find(&target);
    if (earlier != placed.end()) {
      QV_LOG(warning) << "Nodes '" << earlier->second << "' and '" << entry.first
                      << "' are saved at the same place of the MAT file; only '" << entry.first
                      << "' is written.";
    }
    placed[&target] = entry.first;
    target.set_value(entry.second);
  }
  for (const auto& entry : placed) {
    if (!entry.first->children().empty()) {
      QV_LOG(warning) << "Node '" << entry.second
                      << "' is not written to the MAT file because other nodes are saved beneath it.";
    }
  }
  return mattreeToMat(root);
}

MATBase::Ptr_t mattreeToMat(mattree<qvNode::Ptr_t>& node) {
  const auto fields = node.children();
  // A value is looked at on leaves alone; on a node with children it is passed over.
  if (fields.empty()) {
    if (!node.has_value()) {
      return createEmptyArray();
    }
    MATVisitor visitor;
    node.get_value()->accept(visitor);
    return visitor.result;
  }
  size_t columns = 1;
  std::vector<std::string> names;
  for (const auto& field : fields) {
    // The struct is as wide as its longest field: a with 1 element and b with 3 give 1x3, and a is
    // set in column 0 only.
    columns = std::max(columns, field.second);
    names.push_back(field.first);
  }
  auto result = std::make_shared<MATStruct>("", 1, columns, names);
  for (size_t k = 0; k < fields.size(); ++k) {
    for (size_t i = 0; i < fields[k].second; ++i) {
      result->set(0, i, k, mattreeToMat(node(fields[k].first, i)));
    }
  }
  return result;
}

} // namespace vextro
