#pragma once
// The waveform-placement tree of one compilation, with the model of the
// waveform memory its passes simulate and what they gather on the way.
// Built after code generation over the instruction list; the passes place
// loads and prefetches in it, and the rewrite turns it back into
// instructions.

#include "CodeGen/Asm.hpp"
#include "CodeGen/Cache.hpp"
#include "CodeGen/Node.hpp"
#include "CodeGen/PlayConfig.hpp"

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
};

} // namespace vextro
