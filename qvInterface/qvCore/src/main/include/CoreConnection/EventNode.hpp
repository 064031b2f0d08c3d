#pragma once
// The node container that an event from the server becomes.

#include "CoreNode/qvNode.hpp"
#include "QVValueType.hpp"

#include <string>

namespace vextro {

/// A new empty node for the value type at `apiLevel` (see createEmptyNode);
/// QVException "Unknown event type." for a value type without container.
qvNode::Ptr_t createEventNode(uint32_t valueType, QVAPIVersion_enum apiLevel);

/// Whether the double stream of `path` (any letter case) comes at a fixed
/// rate, so that its node appends with the equisampled rules.
bool isEquisampledStream(const std::string& path);

} // namespace vextro
