/*
 * Finds the value type of a node: the node's accept calls the visitNode overload for its concrete
 * class, which leaves the result in valueType for the caller.
 */
#include "CoreModule/CoreNodeTypeVisitor.hpp"

#include "CoreNode/NodeValueTypes.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"

namespace vextro {

void CoreNodeTypeVisitor::visitNode(qvNodeNone&) {
  valueType = VT_NONE;
}

template <class T> void CoreNodeTypeVisitor::visitNode(qvData<T>& node) {
  valueType = node.timestamped() ? NodeValueTypes<T>::timestamped : NodeValueTypes<T>::plain;
}

// The template body is defined in this source file, so each element type is instantiated
// explicitly for other files to link against.
#define QV_NODE_TYPE_VISIT(T) template void CoreNodeTypeVisitor::visitNode(qvData<T>&);
QV_NODE_ELEMENT_TYPES(QV_NODE_TYPE_VISIT)
#undef QV_NODE_TYPE_VISIT

} // namespace vextro
