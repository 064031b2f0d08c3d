#pragma once
// The node container that an event from the server becomes.

#include "CoreConnection/PollFlags.hpp"
#include "CoreNode/qvNode.hpp"
#include "QVValueType.hpp"

#include <cstdint>
#include <string>

namespace vextro {

/// A new empty node for the value type at `apiLevel` (see createEmptyNode);
/// QVException "Unknown event type." for a value type without container.
qvNode::Ptr_t createEventNode(uint32_t valueType, QVAPIVersion_enum apiLevel);

/// A new node for the events of `path` that a poll files: the container of
/// createEventNode (and its exception), equisampled for a fixed-rate stream
/// of timestamped doubles, with `chunkCount` chunks.
qvNode::Ptr_t createPolledEventNode(uint32_t valueType, const std::string& path, QVAPIVersion_enum apiLevel,
                                    uint64_t chunkCount);

/// Readies a node that a poll files events into: `timeBase` (seconds per
/// tick) and the loss switches of the FILL, DETECT and THROW bits of
/// `flags` (PollFlag).
void preparePolledNode(qvNode& node, double timeBase, uint32_t flags);

} // namespace vextro
