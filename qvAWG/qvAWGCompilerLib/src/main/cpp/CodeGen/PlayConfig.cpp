/*
 * Compares play settings and packs them into one 32-bit word, taking the rate from the
 * configuration or from a node.
 */
#include "CodeGen/PlayConfig.hpp"

#include "CodeGen/Node.hpp"

#include <tuple>

namespace vextro {

bool PlayConfig::differs(const PlayConfig& other) const {
  const auto compared = [](const PlayConfig& c) {
    return std::tie(c.channelMask, c.rate, c.inverseChannelMask, c.secondaryMask, c.markerBits, c.triggerIndex,
                    c.precompFlags, c.noWave);
  };
  return compared(*this) != compared(other);
}

// Fields are masked, so too large a value loses its high bits instead of spilling into its
// neighbour. Channel mask 3 with rate 2 gives 3 | 2 << 2 = 11.
uint32_t PlayConfig::word(int32_t rateOverride, bool extraBit) const {
  const auto bits = [](int32_t value, uint32_t mask, int shift) {
    return (static_cast<uint32_t>(value) & mask) << shift;
  };
  uint32_t result = noWave ? 1u : bits(channelMask, 3, 0);
  result |= bits(rateOverride >= 0 ? rateOverride : rate, 0xf, 2);
  result |= bits(inverseChannelMask, 0x3fff, 6);
  result |= secondaryMask ? bits(channelMask, 3, 20) : 0u;
  result |= extraBit ? 1u << 22 : 0u;
  result |= noWave ? 1u << 23 : 0u;
  result |= bits(markerBits, 0xf, 24);
  result |= bits(triggerIndex, 3, 28);
  result |= bits(precompFlags, 3, 30);
  return result;
}

// Without a rate on either side, 0 is passed with bit 22 set; a rate of -1 would be masked to 15.
uint32_t PlayConfig::wordFor(const PlayConfig& config, const Node& node) {
  if (config.rate >= 0) {
    return config.word(config.rate, false);
  }
  if (node.currentRate >= 0) {
    return config.word(node.currentRate, false);
  }
  return config.word(0, true);
}

} // namespace vextro
