/*
 * Copies, moves or splits trees that map paths to data nodes. The merges walk source and target
 * side by side in path order, so one forward pass pairs equal paths. Target nodes that are passed
 * on the way to a source path grow by the chunk count of the merge, and targetNodeAt supplies a
 * node where the source has a path the target lacks.
 */
#include "CoreNode/NodeTreeMerge.hpp"

#include "PathSignalPair.hpp"

#include <algorithm>

namespace vextro {

namespace {

// The target node at `path`, created empty with the source node's element
// type when the target has none; `position` is the first target node not
// before `path`.
CoreNodeTree::iterator targetNodeAt(CoreNodeTree& target, CoreNodeTree::iterator position, const std::string& path,
                                    const qvNode& sourceNode) {
  // The map is ordered, so position is also the right insertion hint for a missing path.
  if (position == target.end() || position->first != path) {
    position = target.emplace_hint(position, path, sourceNode.createEmpty());
  }
  return position;
}

// Shared walk of the two transfers; move handles one pair of nodes. With source path b and target
// path a, node a is erased if empty and otherwise grown, then b is created and receives the data.
template <class Move>
void moveNodesInto(CoreNodeTree& source, CoreNodeTree& target, uint64_t chunks, Move move) {
  auto position = target.begin();
  for (const auto& [path, node] : source) {
    while (position != target.end() && position->first < path) {
      if (position->second->empty()) {
        // erase returns the following node, so this branch must not advance position itself.
        position = target.erase(position);
      } else {
        position->second->grow(chunks);
        ++position;
      }
    }
    position = targetNodeAt(target, position, path, *node);
    move(*node, position->second);
    ++position;
  }
}

} // namespace

// The first node speaks for the whole tree, which holds as long as its nodes have equal chunk
// counts. An empty tree counts as 0.
uint64_t chunkCountOfFirstNode(const CoreNodeTree& tree) {
  return tree.empty() ? 0 : tree.begin()->second->chunkCount();
}

void shiftBuffersOfAllNodes(CoreNodeTree& tree) {
  for (auto& entry : tree) {
    entry.second->shiftBuffer();
  }
}

void clearLastBufferOfAllNodes(CoreNodeTree& tree) {
  for (auto& entry : tree) {
    entry.second->clearLastBuffer();
  }
}

void appendChunkToAllNodes(CoreNodeTree& tree) {
  for (auto& entry : tree) {
    entry.second->grow(1);
  }
}

void copyNodesInto(const CoreNodeTree& source, CoreNodeTree& target) {
  const uint64_t chunks = chunkCountOfFirstNode(source);
  auto position = target.begin();
  for (const auto& [path, node] : source) {
    while (position != target.end() && position->first < path) {
      // Unlike the transfers, copying keeps a target node that is empty and grows it as well.
      position->second->grow(chunks);
      ++position;
    }
    position = targetNodeAt(target, position, path, *node);
    node->copyTo(position->second, chunks);
    ++position;
  }
}

void transferNodesInto(CoreNodeTree& source, CoreNodeTree& target, uint64_t chunks) {
  moveNodesInto(source, target, chunks, [chunks](qvNode& node, const qvNode::Ptr_t& into) { node.transfer(into, chunks); });
}

void transferAndClearNodesInto(CoreNodeTree& source, CoreNodeTree& target, uint64_t chunks) {
  moveNodesInto(source, target, chunks,
                [chunks](qvNode& node, const qvNode::Ptr_t& into) { node.transferAndClear(into, chunks); });
}

// Cuts each source node named in paths at the transitions and puts its piece i into targets[i],
// under the same path. Source nodes not named in paths are skipped.
void splitNodesInto(const CoreNodeTree& source, std::vector<CoreNodeTree>& targets,
                    const std::vector<std::string>& paths, const StreamingTransitions_t& transitions) {
  for (const auto& [path, node] : source) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
      continue;
    }
    std::vector<qvNode::Ptr_t> pieces;
    node->split(pieces, transitions, extractDeviceFromPath(path));
    for (size_t i = 0; i < pieces.size(); ++i) {
      // i rises by one per piece, so appending a single tree is enough to make targets[i] exist.
      if (targets.size() <= i) {
        targets.emplace_back();
      }
      // emplace leaves an existing node at this path in place and returns its position, which the
      // transfer below uses as its destination.
      const auto [position, inserted] = targets[i].emplace(path, pieces[i]);
      if (!inserted) {
        // Keeping the earlier node must not lose this piece's data.
        pieces[i]->transfer(position->second, pieces[i]->chunkCount());
      }
    }
  }
}

} // namespace vextro
