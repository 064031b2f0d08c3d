#pragma once
// Visitor over the container family: one overload per element type of
// QV_NODE_ELEMENT_TYPES, in its order. The Python conversion, the resampler
// and the file writers implement it; qvNode::accept dispatches to it.

#include "CoreNode/CoreNodeTypes.hpp"

namespace vextro {

class CoreNodeVisitor {
public:
  virtual ~CoreNodeVisitor() = default;

  virtual void visit(qvNodeNone& node) = 0;
#define QV_PURE_NODE_VISIT(T) virtual void visit(qvData<T>& node) = 0;
  QV_NODE_ELEMENT_TYPES(QV_PURE_NODE_VISIT)
#undef QV_PURE_NODE_VISIT
};

/// A visitor that hands every node to `Derived::visitNode`, overloaded or a
/// template over the element type. A new element type needs no edit here;
/// a visitor without a visitNode that takes it fails to compile, naming
/// itself.
template <class Derived> class NodeVisitorOf : public CoreNodeVisitor {
public:
  void visit(qvNodeNone& node) final { static_cast<Derived&>(*this).visitNode(node); }
#define QV_ROUTED_NODE_VISIT(T)                                                                              \
  void visit(qvData<T>& node) final { static_cast<Derived&>(*this).visitNode(node); }
  QV_NODE_ELEMENT_TYPES(QV_ROUTED_NODE_VISIT)
#undef QV_ROUTED_NODE_VISIT
};

} // namespace vextro
