#pragma once
// Creation of the container that holds the data of a value type.

#include "CoreNode/qvNode.hpp"
#include "QVValueType.hpp"

namespace vextro {

/// A new empty node (no chunk) for a data-record value type; value type 38
/// makes a plain string node below API level 6 and a CoreString node from
/// level 6. Value types without a container throw QVException "QVException".
qvNode::Ptr_t createEmptyNode(QVValueType_enum valueType, QVAPIVersion_enum apiLevel);

/// createEmptyNode for the event's value type, resized to one chunk so it
/// can take appendData at once.
qvNode::Ptr_t createNodeWithChunk(const QVEvent& event, QVAPIVersion_enum apiLevel);

} // namespace vextro
