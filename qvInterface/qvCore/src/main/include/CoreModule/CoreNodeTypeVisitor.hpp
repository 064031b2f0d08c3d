#pragma once
// The value type of a node, as the data server names it.

#include "CoreNode/CoreNodeVisitor.hpp"
#include "QVValueType.hpp"

namespace vextro {

class CoreNodeTypeVisitor : public NodeVisitorOf<CoreNodeTypeVisitor> {
public:
  /// Written by every visit; timestamped nodes of double, integer, string,
  /// scope and tree-change data get the value types of timestamped records.
  QVValueType_enum valueType = VT_NONE;

private:
  friend class NodeVisitorOf<CoreNodeTypeVisitor>;
  void visitNode(qvNodeNone& node);
  template <class T> void visitNode(qvData<T>& node);
};

} // namespace vextro
