#pragma once
// The jittered double samples of the resampling benchmarks: one every 100
// ticks from tick 10^6 with 0 to 30 ticks of jitter, the values a slow
// sine, and a grid of 97-tick columns inside them. jittered_samples.py
// computes the same for the numpy side.

#include "CoreNode/CoreNodeTypes.hpp"

#include <cmath>
#include <cstdint>

namespace vextro {
namespace bench {

constexpr tickType firstTimestamp = 1000000;
constexpr tickType spacing = 100;
constexpr tickType gridStart = firstTimestamp + 60;
constexpr tickType gridStep = 97;

inline tickType jitteredTimestamp(uint64_t i) {
  return firstTimestamp + spacing * i + ((i * 2654435761u) >> 7) % 31;
}

inline double valueAt(uint64_t i) {
  return std::sin(static_cast<double>(i) * 1e-3);
}

} // namespace bench
} // namespace vextro
