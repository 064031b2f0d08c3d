#pragma once
// A node tree: lower-cased node path to node, ordered by path.

#include "CoreNode/qvNode.hpp"

#include <map>
#include <string>

namespace vextro {

using CoreNodeTree = std::map<std::string, qvNode::Ptr_t>;

} // namespace vextro
