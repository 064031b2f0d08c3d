#pragma once
// The waveform-placement tree of one compilation, with the model of the
// waveform memory its passes simulate and what they gather on the way.
// Built after code generation over the instruction list; the passes place
// loads and prefetches in it, and the rewrite turns it back into
// instructions.

#include "CodeGen/Asm.hpp"
#include "CodeGen/Cache.hpp"
#include "CodeGen/InsertionList.hpp"
#include "CodeGen/Node.hpp"
#include "CodeGen/PlayConfig.hpp"
#include "VectorTransferCallbacks.hpp"

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct AWGCompilerConfig;
struct DeviceConstants;
struct Waveform;
class AsmCommands;
class Resources;

class NodeTree {
public:
  using MessageCallback = std::function<void(const std::string&)>;

  /// Makes the waveform-memory model from the device's memory size and
  /// granularity; in the configuration's wide addressing (all waveforms
  /// resident) every region is placed at 0.
  NodeTree(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
           std::shared_ptr<AsmCommands> asmCommands, std::shared_ptr<Resources> resources,
           MessageCallback messageCallback);

  /// Makes the root, a load without waveform on the entry (whose node it
  /// becomes), hangs the program's chain behind it and links the parents.
  void attachLoad(const NodePtr& head, Asm& entry);

  /// Exchanges a node with its parent so that the child comes first; the
  /// child takes the id of the nearest enclosing node that is neither
  /// branch nor loop, when that id is above 0. QVAWGCompilerException
  /// "prefetch Error: tried to swap two not connected nodes" when child is
  /// not below parent.
  void swap(const NodePtr& parent, const NodePtr& child);

  /// The placement passes in their order: a load for every play, memory
  /// levels and segments, then either one preload per waveform (when every
  /// AWG's waveforms fit at once, or all stay resident) or loads hoisted as
  /// far as memory allows, loads in front of syncs, the play settings in
  /// effect and the memory position of every load. A full waveform memory
  /// ends it with QVAWGCompilerException "prefetch Error: cache memory full";
  /// the other errors are those of the passes.
  void place();

  /// The fit test's figure: the largest sum of waveform bytes over the group
  /// lists taken into account (every AWG's for a Vosket channel group, else
  /// the compiled AWG's; 0 for none).
  uint32_t maxGroupBytes() const;

  /// Gives every play and table entry without a load its own load in front
  /// of it, replaces branches of fewer than two alternatives, copies register
  /// writes to the start of every loop body around them and, in cache mode,
  /// moves the load of the first play after a lock in front of the lock.
  void createLoads(const NodePtr& root);
  /// A new load for a play or table entry that has none and plays a
  /// waveform, with a fresh address register (resident) or cache register,
  /// linked both ways; null otherwise.
  NodePtr makeLoadFor(const NodePtr& play);
  /// Enters the waveforms the node plays into the group lists.
  void registerGroupWaves(const NodePtr& play);
  /// The first play of the waveform from start on, following next first,
  /// then the bodies and alternatives met, the latest first; the search
  /// stops at an unlock of the waveform and at an empty alternative.
  static NodePtr findNextPlay(const NodePtr& start, const std::shared_ptr<Waveform>& wave);
  /// Hands the plays of load a to load b (unless b is itself a copy of a
  /// load) and takes a out of the tree; nothing unless both are loads.
  static void mergeLoads(NodePtr a, const NodePtr& b);

  /// The number of memory slots every node competes for through the
  /// branches around it, and their highest number in maxLevel.
  void computeLevels(const NodePtr& root);
  /// Splits the plays whose waveform, or played length, exceeds one memory
  /// slot into segments, each with a segment register; their loads follow.
  void computeSegments(const NodePtr& root);
  /// One load per waveform of the compiled AWG right after the root, in list
  /// order, taking over the plays of every other load of that waveform; a
  /// Vosket channel group synchronises after them.
  void preloadAll(const NodePtr& root);

  /// Moves every load towards the program start while the memory at the
  /// node it passes allows, always across trigger waits, and merges it into
  /// an earlier load of the same waveform.
  void hoistLoads(const NodePtr& root);
  /// Puts the loads that directly follow a sync in front of it, in order.
  void moveLoadsBeforeSync(const NodePtr& root);

  /// Carries the play settings, rate and precompensation flags in effect
  /// along the chain from head and everything below it.
  void propagatePlayConfig(const NodePtr& head);
  /// Notes the first play's settings and whether every play shares them.
  void recordPlay(const NodePtr& node);
  /// Simulates the waveform memory along the chain from head (loop bodies
  /// and alternatives on copies of the model) and gives every load its
  /// position. QVAWGCompilerException "prefetch Error: play without load"
  /// for a play of a waveform that has no load; CacheException when the
  /// memory is full or a play's load has no position.
  void assignPositions(const std::shared_ptr<Cache>& model, const NodePtr& head);
  /// The first load of the position's waveform, searched from the root.
  NodePtr firstLoadOf(const Cache::Pointer::Ptr_t& position) const;

  /// The instruction list with the code of every node of the placed tree in
  /// front of the node's entry: configuration words, group syncs, loads,
  /// prefetches, plays and table entries. The list passed in stays as it
  /// is. QVAWGCompilerException "invalid device nr <index>, just <count>
  /// devices activated" when the configuration's core index names no core,
  /// "invalid identifier while placing the fetch and play commands" for a
  /// node without entry, "prefetch Error: ..." for a streamed play that
  /// cannot end; QVInterruptException "Compilation cancelled" when the
  /// cancel query stopped the walk; the builders' ResourcesException.
  AsmList apply(const AsmList& instructions);
  /// Rewrites the chain from head and everything below it.
  void rewrite(InsertionList& list, const NodePtr& head);
  /// Inserts the code of one node in front of its entry.
  void rewriteNode(InsertionList& list, const NodePtr& node);
  /// The position of the node's entry.
  static size_t findEntry(const InsertionList& list, const Node& node);
  /// The play's settings differ from those in effect before it, also when
  /// it heads a loop body whose end leaves other settings behind.
  bool configChanged(const NodePtr& play) const;
  /// The configuration word of the settings, as one cwvf, or an ori into a
  /// new register and cwvfr when the word exceeds 24 bits.
  AsmList configWord(const PlayConfig& settings, const Node& node);

  /// The play of size bytes from the address in reg (wvfi when now is set),
  /// the size in a new register when it exceeds 20 bits.
  AsmList emitPlay(int32_t reg, int32_t size, bool now);
  /// A labelled play of the streaming loop; in cache mode the register then
  /// moves to the other half of the part buffer.
  AsmList emitLabeledPlay(const std::string& label, int32_t reg, int32_t size, bool now, uint32_t toggleMask);
  /// The loop that plays a waveform held in parts half a part at a time,
  /// prefetching the next half while the current one plays.
  AsmList segmentedPlay(const NodePtr& node);

  /// The listing of the tree from node (null: the root), indented by indent.
  void print(const NodePtr& node = nullptr, int indent = 0, std::ostream& out = std::cout) const;

  /// The OR over tableConfigs of each inverse channel mask's complement.
  uint32_t channelMask() const;
  /// Some entry of tableConfigs repeats its channel mask.
  bool anyChannelFlag() const;

  /// Bytes the waveform takes in waveform memory, by its device's length
  /// granularity and sample bits. QVAWGCompilerException for a waveform
  /// without device constants.
  static uint32_t waveformBytes(const Waveform& waveform);
  /// Memory the subtree holds: what its loads bring in less what its plays
  /// release, in 32-bit arithmetic that wraps.
  static uint32_t usage(const NodePtr& node);

  const AWGCompilerConfig& config;
  const DeviceConstants& deviceConstants;
  NodePtr root;
  std::shared_ptr<AsmCommands> asmCommands;
  /// The global scope: source of the registers and labels the passes take.
  std::shared_ptr<Resources> resources;
  std::shared_ptr<Cache> cache;
  /// Per AWG of the channel group its distinct waveforms.
  std::vector<std::vector<std::shared_ptr<Waveform>>> groupWaveLists;
  int32_t maxLevel = 1;
  /// Every AWG's waveforms fit into waveform memory at once.
  bool allFit = false;
  /// The first play the configuration pass meets (channel mask -1 until then).
  PlayConfig firstPlayConfig;
  /// Every configuration the rewrite writes as a configuration word.
  std::vector<PlayConfig> tableConfigs;
  NodePtr firstPlay;
  bool uniformPlayConfig = false;
  MessageCallback messageCallback;
  /// The compile's cancel query, asked after every node the rewrite walks.
  std::weak_ptr<CancelCallback> cancelCallback;

private:
  /// The list of the compiled AWG; null when its index names none.
  std::vector<std::shared_ptr<Waveform>>* ownWaveList();
  /// The register a load or play keeps its waveform's address in: the
  /// address register when all waveforms stay resident, else the cache one.
  int32_t& loadRegister(Node& node) const;
  void shareLoadAfterLock(const NodePtr& lock);

  // The plays, dummy plays and table entries of a channel group whose
  // waveforms do not all fit wait for each other.
  bool groupSyncs() const;
  AsmList loadCode(const NodePtr& load);
  AsmList prefetchCode(const NodePtr& prefetch);
  AsmList playCode(const NodePtr& play);
  AsmList tableCode(const NodePtr& entry);
  /// The configuration word in front of the root when all plays share one.
  AsmList sharedConfigWord(const NodePtr& load);
  /// A new register holding the index register shifted by the channels,
  /// with addr(target, it) or addr(it, target) appended as intoTarget says.
  int32_t indexOffset(AsmList& code, const Node& node, int32_t target, bool intoTarget);

  /// A cancel stopped the walk of some chain.
  bool m_rewriteCancelled = false;
};

} // namespace vextro
