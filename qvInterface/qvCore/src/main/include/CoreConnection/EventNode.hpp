#pragma once
// The node container that an event from the server becomes.

#include "CoreNode/qvNode.hpp"
#include "QVValueType.hpp"

namespace vextro {

/// A new empty node for the value type at `apiLevel` (see createEmptyNode);
/// QVException "Unknown event type." for a value type without container.
qvNode::Ptr_t createEventNode(uint32_t valueType, QVAPIVersion_enum apiLevel);

} // namespace vextro
