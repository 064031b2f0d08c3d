/*
 * Makes the entries that carry a tree node instead of an instruction. Each builder goes through
 * nodeEntry, which ties a new node to an empty command by a shared id, and then fills in the
 * fields its kind needs. Play and table nodes also translate the waveform's channels and markers
 * into the masks of their play configuration. Linking the nodes into a tree is not done here.
 */
#include "CodeGen/AsmCommands.hpp"

#include "CodeGen/AsmEntry.hpp"
#include "CodeGen/Node.hpp"
#include "Waveform/Waveform.hpp"

namespace vextro {

namespace {

// Channel i takes bits 2i and 2i+1: 1 for the first marker alone, 3 when
// the second is used.
void setPlayChannels(PlayConfig& config, const Waveform* waveform, bool usesChannelBits) {
  // Clearing first means a play without a waveform ends with both masks zero.
  config.channelMask = 0;
  config.markerBits = 0;
  if (!waveform) {
    return;
  }
  const int channels = waveform->channels;
  // One channel gives mask 1 and two give 3. A single-channel waveform meant for the second output
  // gets 2 instead.
  config.channelMask = (1 << channels) - 1;
  if (config.channelMask == 1 && waveform->onSecondChannel) {
    config.channelMask = 2;
  }
  int32_t markerBits = 0;
  // Walking from the highest channel down leaves channel 0 in the lowest pair. Masks 1 and 3 for
  // channels 0 and 1 give 3, then 3 * 4 + 1 = 13. A channel without a stored mask counts as having
  // no markers.
  for (int i = channels - 1; i >= 0; --i) {
    const int m = static_cast<size_t>(i) < waveform->markerMasks.size() ? waveform->markerMasks[i] : 0;
    markerBits = (markerBits << 2) | ((m | (m >> 1)) & 3);
  }
  // Only the first pair is in use when the value is at most 3, so it moves up to the second
  // channel's pair; 3 becomes 12.
  if (waveform->onSecondChannel && markerBits <= 3) {
    markerBits <<= 2;
  }
  config.markerBits = usesChannelBits ? markerBits : 0;
}

// Marks the waveform as used besides storing it. The lock and unlock builders set the wave
// directly, so they do not count as a use.
void attachWave(Node& node, const std::shared_ptr<Waveform>& waveform) {
  if (waveform) {
    waveform->used = true;
    node.wave = waveform;
  }
}

} // namespace

Asm AsmCommands::nodeEntry(int32_t kind) {
  Asm entry = makeAsmEntry(COMMAND_EMPTY, line);
  // The node takes the id the entry has just drawn, which lets the two be matched later.
  entry.node = makeNode(kind, entry.asmId);
  return entry;
}

Asm AsmCommands::branchNode() {
  return nodeEntry(NodeKind::Branch);
}
Asm AsmCommands::loopNode() {
  return nodeEntry(NodeKind::Loop);
}
Asm AsmCommands::loadNode() {
  return nodeEntry(NodeKind::Load);
}
Asm AsmCommands::syncNode() {
  return nodeEntry(NodeKind::Sync);
}
Asm AsmCommands::dummyPlayNode() {
  return nodeEntry(NodeKind::DummyPlay);
}

Asm AsmCommands::rateNode(int32_t rate) {
  Asm entry = nodeEntry(NodeKind::Rate);
  entry.node->currentRate = rate;
  return entry;
}

Asm AsmCommands::setPrecompNode(int32_t flags) {
  Asm entry = nodeEntry(NodeKind::SetPrecomp);
  entry.node->currentPrecomp = flags;
  return entry;
}

Asm AsmCommands::setVarNode(int32_t reg) {
  Asm entry = nodeEntry(NodeKind::SetVar);
  entry.node->valueRegister = reg;
  return entry;
}

Asm AsmCommands::wtrigNode(int32_t value) {
  Asm entry = nodeEntry(NodeKind::Wtrig);
  entry.node->trigger = value;
  return entry;
}

Asm AsmCommands::lockNode(const std::shared_ptr<Waveform>& waveform) {
  Asm entry = nodeEntry(NodeKind::Lock);
  entry.node->wave = waveform;
  return entry;
}

Asm AsmCommands::unlockNode(const std::shared_ptr<Waveform>& waveform) {
  Asm entry = nodeEntry(NodeKind::Unlock);
  entry.node->wave = waveform;
  return entry;
}

Asm AsmCommands::prefetchNode(const std::shared_ptr<Waveform>& waveform, int32_t reg, int32_t length) {
  Asm entry = nodeEntry(NodeKind::Prefetch);
  entry.node->valueRegister = reg;
  entry.node->length = length;
  attachWave(*entry.node, waveform);
  return entry;
}

Asm AsmCommands::playNode(const std::shared_ptr<Waveform>& waveform, bool now, int32_t rate,
                          int32_t inverseChannelMask, bool secondaryMask, int32_t reg, int32_t length,
                          int32_t triggerIndex) {
  Asm entry = nodeEntry(NodeKind::Play);
  PlayConfig& config = entry.node->playConfig;
  // The device back end decides whether the marker bits are kept.
  setPlayChannels(config, waveform.get(), usesChannelBits());
  config.rate = rate;
  config.inverseChannelMask = inverseChannelMask;
  config.secondaryMask = secondaryMask;
  config.triggerIndex = triggerIndex;
  config.now = now;
  config.precompFlags = 0;
  config.noWave = !waveform;
  entry.node->valueRegister = reg;
  entry.node->length = length;
  attachWave(*entry.node, waveform);
  return entry;
}

Asm AsmCommands::tableNode(int32_t tableIndex, const std::shared_ptr<Waveform>& waveform, bool now,
                           int32_t rate, int32_t inverseChannelMask, bool secondaryMask, int32_t reg,
                           int32_t length) {
  // Reuses the play setup with trigger index 0, then changes the kind. noWave is reset because
  // playNode sets it when there is no waveform, and a table entry may come without one.
  Asm entry = playNode(waveform, now, rate, inverseChannelMask, secondaryMask, reg, length, 0);
  entry.node->kind = NodeKind::Table;
  entry.node->playConfig.noWave = false;
  entry.node->tableIndex = tableIndex;
  return entry;
}

} // namespace vextro
