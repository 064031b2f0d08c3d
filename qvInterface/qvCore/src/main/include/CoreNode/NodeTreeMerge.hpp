#pragma once
// Merging result trees path by path and cutting them where a save file ends.
// Both trees are walked together in path order: a target node before the
// current source path has no counterpart in the source, a source path the
// target lacks gets a new empty node of the source node's element type.
// No locks: callers serialise access to the trees. A failing node operation
// ends the call; the nodes handled before stay merged.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/StreamingTransition.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// chunkCount of the first node in path order; 0 for an empty tree.
uint64_t chunkCountOfFirstNode(const CoreNodeTree& tree);
/// shiftBuffer on every node.
void shiftBuffersOfAllNodes(CoreNodeTree& tree);
/// clearLastBuffer on every node.
void clearLastBufferOfAllNodes(CoreNodeTree& tree);
/// One new empty chunk at the end of every node.
void appendChunkToAllNodes(CoreNodeTree& tree);

/// Appends copies of every source node's chunks (n = chunkCountOfFirstNode
/// of the source) to the target node of the same path; target nodes before a
/// source path get n empty chunks, those after the last source path nothing.
void copyNodesInto(const CoreNodeTree& source, CoreNodeTree& target);

/// Moves `chunks` chunks of every source node to the target node of the same
/// path; target nodes before a source path are erased when they hold no
/// chunk and get `chunks` empty chunks otherwise.
void transferNodesInto(CoreNodeTree& source, CoreNodeTree& target, uint64_t chunks);
/// As transferNodesInto, leaving the moved chunks emptied in the target and
/// the source nodes without them.
void transferAndClearNodesInto(CoreNodeTree& source, CoreNodeTree& target, uint64_t chunks);

/// Cuts every source node whose path is one of `paths` (exact text) at the
/// transitions of its device and puts piece i into targets[i] under the same
/// path, appending trees as needed. A piece for a path that the tree already
/// holds has its chunks moved to the end of that node.
void splitNodesInto(const CoreNodeTree& source, std::vector<CoreNodeTree>& targets,
                    const std::vector<std::string>& paths, const StreamingTransitions_t& transitions);

} // namespace vextro
