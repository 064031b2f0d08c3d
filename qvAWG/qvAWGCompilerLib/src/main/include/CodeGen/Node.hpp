#pragma once
// A node of the waveform-placement tree. The tree mirrors the program's
// control flow: a chain of nodes per straight stretch of code, a Branch
// node with one chain per alternative, a Loop node with its body chain.
// next, branches and body own what lies below; parent, load and plays only
// point. Nodes are made by makeNode, always as shared objects.

#include "CodeGen/Cache.hpp"
#include "CodeGen/NodeKind.hpp"
#include "CodeGen/PlayConfig.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vextro {

struct Waveform;

struct Node : std::enable_shared_from_this<Node> {
  Node(int32_t kind, int32_t asmId) : asmId(asmId), kind(kind) {}

  /// Puts newNode in this node's place under its parent, whatever the
  /// relation, with this node as its next. std::bad_weak_ptr for a node not
  /// held by a shared pointer.
  void insertBefore(const std::shared_ptr<Node>& newNode);
  /// Links the node behind the last of the chain under this one (body), or
  /// makes it the chain's head. Nothing for a null node.
  void appendChild(const std::shared_ptr<Node>& child);
  /// appendChild, the node first taking the asmId of the chain's last node,
  /// or this node's for an empty chain.
  void appendChildWithId(const std::shared_ptr<Node>& child);

  /// Id of the instruction entry the node belongs to.
  int32_t asmId;
  /// Parts a waveform too large for its memory slot is played in.
  uint32_t segments = 1;
  /// Free waveform memory; only the root gets it (the memory size).
  uint32_t freeMemory = 0;
  /// A NodeKind.
  int32_t kind;
  PlayConfig playConfig;
  /// Waveform address when all waveforms stay resident; segment address of
  /// a segmented play.
  int32_t addressRegister = -1;
  /// Waveform address in cache mode.
  int32_t cacheRegister = -1;
  /// SetVar: the register written; play, load, prefetch: the index register.
  int32_t valueRegister = -1;
  /// Samples per channel to play; 0 for the whole waveform.
  int32_t length = 0;
  int32_t tableIndex = -1;
  /// Play or table entry: the load that brings its waveform.
  std::weak_ptr<Node> load;
  /// Load: the plays it serves.
  std::vector<std::weak_ptr<Node>> plays;
  std::shared_ptr<Node> next;
  /// Branch: the head of each alternative's chain.
  std::vector<std::shared_ptr<Node>> branches;
  /// Loop: the head of the body chain.
  std::shared_ptr<Node> body;
  /// The predecessor in the chain, or the branch or loop the node heads a chain of.
  std::weak_ptr<Node> parent;
  std::shared_ptr<Waveform> wave;
  /// Per AWG of the channel group the waveform it plays, null for none.
  std::vector<std::shared_ptr<Waveform>> groupWaves;
  /// Load: where the waveform-memory model placed its waveform.
  Cache::Pointer::Ptr_t position;
  /// Play: 3 releases the waveform's memory after the play, 0 keeps it.
  int32_t playMode = 3;
  /// Memory slots the node competes for.
  int32_t level = 1;
  /// Rate: the new rate; others: the rate in effect.
  int32_t currentRate = -1;
  /// SetPrecomp: the new flags; others: the flags in effect.
  int32_t currentPrecomp = 0;
  /// Load: how often it was moved into the loop before it.
  int32_t loopMoves = 0;
  /// Wtrig: the trigger value.
  int32_t trigger = 0;
};

using NodePtr = std::shared_ptr<Node>;

NodePtr makeNode(int32_t kind, int32_t asmId);

/// Where parent holds oldChild (next, first equal branch entry, or body) it
/// now holds newChild; a branch entry is erased when newChild is null.
/// newChild's parent becomes parent. Nothing for a null parent.
void replaceChild(const NodePtr& parent, const NodePtr& oldChild, const NodePtr& newChild);

/// Takes the node out of the tree, its successor taking its place, and
/// detaches everything below it the same way; clears the handle.
void unlink(NodePtr& node);

/// The last node of the chain that starts at head.
NodePtr lastInChain(NodePtr head);

/// Sets the parent of every node below root.
void linkParents(const NodePtr& root);

} // namespace vextro
