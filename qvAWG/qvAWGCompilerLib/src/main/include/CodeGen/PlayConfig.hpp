#pragma once
// The settings of a play, and the play word the sequencer receives for them.

#include <cstdint>

namespace vextro {

struct Node;

struct PlayConfig {
  /// (1 << channels) - 1, 2 for a one-channel waveform on the second output;
  /// -1 while not set.
  int32_t channelMask = -1;
  /// Rate exponent; -1 takes the rate in effect.
  int32_t rate = 0;
  /// Two groups of 7 bits; a bit is cleared for every output the play names,
  /// 0x3fff when it names none.
  int32_t inverseChannelMask = 0;
  /// Repeat the channel mask in bits 20-21 of the play word.
  bool secondaryMask = false;
  /// 2 bits per channel.
  int32_t markerBits = 0;
  /// Trigger input (1 or 2) of a triggered play.
  int32_t triggerIndex = 0;
  int32_t precompFlags = 0;
  /// Play without waiting.
  bool now = false;
  bool noWave = false;

  /// Any setting but now differs.
  bool differs(const PlayConfig& other) const;

  /// Bits 0-1 channel mask (1 without wave), 2-5 the rate (rateOverride when
  /// it is 0 or more), 6-19 inverse channel mask, 20-21 secondary channel
  /// mask, 22 extraBit, 23 no wave, 24-27 marker bits, 28-29 trigger index,
  /// 30-31 precompensation flags.
  uint32_t word(int32_t rateOverride, bool extraBit) const;

  /// The word written for a node: the configuration's own rate, else the
  /// node's rate in effect, else rate 0 with bit 22 set (no rate known).
  static uint32_t wordFor(const PlayConfig& config, const Node& node);
};

} // namespace vextro
