#pragma once
// A node tree as one MAT element: every path element becomes a struct
// field, a numeric path element the column of a struct array holding the
// next field ("/dev8/demods/1/sample" is dev8.demods(2).sample), and every
// node its element at the leaf.

#include "CoreNode/CoreNodeTree.hpp"
#include "MATInterface/MATBase.hpp"
#include "Mattree.hpp"

namespace vextro {

/// The root element of `tree`: a 1 x N struct of the first path elements
/// (N from a leading numeric element, else 1), the empty array for an
/// empty tree. Two nodes filed at one place, and a node with other nodes
/// beneath it, keep only the later resp. the deeper ones; each loss is
/// logged as a warning. An index above mattreeMaxCellIndex throws
/// QVException; failures of the converters pass through.
MATBase::Ptr_t coreNodeTreeToMat(const CoreNodeTree& tree);

/// The element of one tree node: a struct of its fields, or at a leaf the
/// element of its node (the empty array without one).
MATBase::Ptr_t mattreeToMat(mattree<qvNode::Ptr_t>& node);

} // namespace vextro
