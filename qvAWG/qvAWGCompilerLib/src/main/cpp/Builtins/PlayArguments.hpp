#pragma once
// The argument list of a play or prefetch built-in taken apart: the
// waveforms each channel group plays, on which of its channels, and the
// trailing numbers.

#include "FrontEnd/EvalResults.hpp"
#include "FrontEnd/VarType.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vextro {

/// One waveform argument and the channels of its group (from 1) that play it.
struct PlayItem {
  EvalResultValue argument;
  std::vector<int> channels;
};

/// Stands for the second and further channels of a multi-channel waveform.
inline EvalResultValue continuationArgument() {
  return EvalResultValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(int32_t{-1}), -1);
}

struct PlayArguments {
  /// One list per channel group, all present even when empty.
  std::vector<std::vector<PlayItem>> groups;
  /// The indexed forms' offset and length; null when not given.
  std::shared_ptr<EvalResultValue> offset;
  std::shared_ptr<EvalResultValue> length;
  /// -1 when not given; 5 in the auxiliary mode.
  int32_t rate = -1;
  /// The argument the rate came from, when given.
  size_t ratePosition = 0;
};

/// The modes of the ordinary and the auxiliary play built-ins.
constexpr int ordinaryMode = 1;
constexpr int auxiliaryMode = 2;

/// Output masks: two blocks of 7 bits, a bit cleared for every output played.
constexpr int32_t noOutputs = 0x3FFF;
constexpr int32_t auxiliaryOutputs = 0x3FC3;

/// Bits beyond the 14 of the mask change nothing.
inline void clearOutput(int32_t& mask, uint64_t bit) {
  if (bit < 14) {
    mask &= ~(int32_t{1} << bit);
  }
}

/// The channels of the k-th item of a group in block k.
inline void clearItemOutputs(int32_t& mask, size_t k, const PlayItem& item) {
  for (int c : item.channels) {
    clearOutput(mask, 7 * k + static_cast<uint64_t>(c - 1));
  }
}

/// An item depends on a parameter of a user function under analysis, so the
/// call can only be compiled once the function is.
inline bool hasParameterItem(const std::vector<PlayItem>& items) {
  for (const PlayItem& item : items) {
    if (item.argument.valueKind == VALUE_KIND_ARG) {
      return true;
    }
  }
  return false;
}

} // namespace vextro
