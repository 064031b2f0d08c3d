#pragma once
// Chunk groups of a result file: the chunks of all nodes created at the
// same time share one numbered group ("%03d"). The groups are numbered by
// creation time; chunks without creation time (0) come after all others.
// Every chunk of one node gets a group of its own: a node's second chunk
// of an already used creation time (or its second chunk without one) opens
// the next group of that time, so no chunk is left out of the file.

#include "CoreNode/CoreNodeTypes.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vextro {

/// Node path to one value per chunk of the node, in chunk-list order.
using ChunkGroupIndex = std::map<std::string, std::vector<uint64_t>>;

/// The createdtimestamp of every chunk's header, in chunk-list order (0
/// for a chunk without creation time).
template <class T> std::vector<uint64_t> collectChunkCreatedTimestamps(const qvData<T>& node);

/// Turns the creation times of every node into chunk group numbers.
ChunkGroupIndex numberChunkGroups(const ChunkGroupIndex& createdTimestamps);

/// The largest chunk group number of `index`, or -1 when it has none.
int64_t lastChunkGroup(const ChunkGroupIndex& index);

/// Name of chunk group `number`: "%03d".
std::string chunkGroupName(uint64_t number);

} // namespace vextro
