#pragma once
// The MAT element of a whole node: a visitor applying nodeToMat with the
// last-value rule of the node's element type.

#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/qvData.hpp"
#include "MATInterface/MATBase.hpp"

namespace vextro {

/// The element of a node: the empty array for a node without chunks; for a
/// multi-chunk node a 1 x n cell of its chunks' elements, oldest first (a
/// 0 x 0 cell when its only chunk is empty); otherwise the element of its
/// last chunk. With `useLastValue` an empty last chunk of a single-chunk
/// node is replaced by a chunk holding only the node's last value.
template <class T> MATBase::Ptr_t nodeToMat(const qvData<T>& node, bool useLastValue);

class MATVisitor : public NodeVisitorOf<MATVisitor> {
public:
  /// The element built by the last visit.
  MATBase::Ptr_t result;

private:
  friend class NodeVisitorOf<MATVisitor>;
  void visitNode(qvNodeNone& node);
  /// Value nodes (strings, integers, doubles, complex values) keep their
  /// last value when their only chunk is empty.
  template <class T> void visitNode(qvData<T>& node);
};

} // namespace vextro
