/*
 * Works out how many bytes of waveform memory a node tree accounts for. A waveform's size follows
 * from its sample count, its channels and the device's alignment and sample width. A walk over the
 * tree then adds the share of each load and subtracts that of each play with a non-zero play mode.
 */
#include "CodeGen/NodeTree.hpp"

#include "DeviceConstants.hpp"
#include "QVException.hpp"
#include "Waveform/Waveform.hpp"

#include <stack>

namespace vextro {

namespace {

// The bytes a load brings in or a play releases: length samples per
// channel when the node limits the length, else the whole waveform.
uint32_t nodeTreeShare(const Node& node) {
  const uint32_t bytes = node.length != 0 ? static_cast<uint32_t>(node.length) * node.wave->channels
                                          : NodeTree::waveformBytes(*node.wave);
  return bytes / node.segments;
}

} // namespace

uint32_t NodeTree::waveformBytes(const Waveform& waveform) {
  if (!waveform.deviceConstants) {
    throw QVAWGCompilerException("waveform '" + waveform.name + "' has no device constants");
  }
  const uint32_t channels = waveform.channels;
  const auto values = static_cast<uint32_t>(waveform.samples.size());
  if (channels > 2) {
    return 2 * (values / channels);
  }
  const uint32_t granularity = waveform.deviceConstants->waveformAlignment;
  uint32_t perChannel = channels == 2 ? values / 2 : values;
  // Rounds up to the next multiple of the granularity: with 16, 100 samples become 112, while 96
  // stay 96.
  if (granularity != 0 && perChannel % granularity != 0) {
    perChannel += granularity - perChannel % granularity;
  }
  // Adding 7 rounds the bits up to whole bytes: 36 bits give 43 / 8 = 5.
  return (waveform.deviceConstants->sampleBits * channels * perChannel + 7) / 8;
}

uint32_t NodeTree::usage(const NodePtr& node) {
  uint32_t total = 0;
  std::stack<NodePtr> pending;
  if (node) {
    pending.push(node);
  }
  while (!pending.empty()) {
    const NodePtr current = pending.top();
    pending.pop();
    if (current->wave && current->kind == NodeKind::Load) {
      total += nodeTreeShare(*current);
    } else if (current->wave && current->kind == NodeKind::Play && current->playMode != 0) {
      // The sum is unsigned, so a play visited before its load wraps around and the later addition
      // brings it back.
      total -= nodeTreeShare(*current);
    }
    for (const NodePtr& child : current->branches) {
      if (child) {
        pending.push(child);
      }
    }
    if (current->next) {
      pending.push(current->next);
    }
    if (current->body) {
      pending.push(current->body);
    }
  }
  return total;
}

} // namespace vextro
