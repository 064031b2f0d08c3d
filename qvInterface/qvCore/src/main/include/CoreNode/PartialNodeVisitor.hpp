#pragma once
// A CoreNodeVisitor whose visits do nothing, for consumers that handle a
// few element types and pass over the rest.

#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvDataElementTypes.hpp"

namespace vextro {

class PartialNodeVisitor : public CoreNodeVisitor {
public:
  void visit(qvNodeNone&) override {}
#define QV_PARTIAL_VISIT(T)                                                                                  \
  void visit(qvData<T>&) override {}
  QV_NODE_ELEMENT_TYPES(QV_PARTIAL_VISIT)
#undef QV_PARTIAL_VISIT
};

} // namespace vextro
