#pragma once
// One channel of a scope wave as the processors read and write it
// (channel-major samples), and the running average of one channel.

#include "CoreNode/qvScopeWave.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vextro {

/// Full-scale divisor of a sample type: 32768 (16-bit), 2^31 (32-bit), 1.
double scopeFullScale(uint32_t sampleType);
/// Replaces the NaN scalings of the enabled channels by
/// externalScaling / full scale.
void applyDefaultScaling(qvScopeWave& wave, double externalScaling);

/// The samples of enabled channel `channel` (0 to 3) of a wave, with the
/// scaling and offset that make them physical values.
template <class S> struct ScopeChannelView {
  const S* data = nullptr;
  S* out = nullptr;
  /// Samples of the channel.
  size_t count = 0;
  float scaling = 1.0f;
  float offset = 0.0f;
};

/// Moves the channels of a channel-major `buffer` from `from` to `to`
/// samples apart (to >= from); the samples between them are zero.
template <class S>
void restrideChannels(ScopeBuffer<S>& buffer, uint64_t channels, uint64_t from, uint64_t to) {
  ScopeBuffer<S> wider(static_cast<size_t>(channels * to));
  if (from != 0) {
    for (uint64_t k = 0; k < channels; ++k) {
      std::copy_n(buffer.data() + k * from, from, wider.data() + k * to);
    }
  }
  buffer.swap(wider);
}

/// Input view: null data when the wave holds no such channel or too few
/// samples for it.
template <class S> ScopeChannelView<S> scopeInputChannel(const qvScopeWave& wave, unsigned channel);
/// Output view on a float record wave.
ScopeChannelView<float> scopeOutputChannel(qvScopeWave& wave, unsigned channel);

/// The running average of one channel over successive shots.
class ScopeChannelAverager {
public:
  /// Takes a new weight: factor 2 / (weight + 1), averaging above weight 1;
  /// a changed weight empties the buffer.
  void updateWeight(int64_t weight);
  /// Starts an empty buffer for records of `length` values when asked
  /// to, or when the length changed. Positions no value reached cost no
  /// memory, whatever length a header announces.
  void restartIfNeeded(size_t length, bool restart);
  bool averaging() const { return m_averaging; }
  /// Maps the buffer at the record's length before a blend needs it;
  /// throws std::bad_alloc when the address space has no room.
  void mapBuffer();

  /// Averages `values` (n of them) into the positions from q on: appends
  /// where the buffer ends, blends where it holds values (NaN inputs leave
  /// the average, a NaN average takes the input); `values` receive the
  /// averages. A gap before q is filled with NaN (warning).
  void blendRange(size_t q, float* values, size_t n);

private:
  void fillWithNaN(size_t length);
  /// The buffer spans at least `length` positions, keeping what it holds.
  void widen(size_t length);

  int64_t m_weight = 0;
  bool m_averaging = false;
  float m_factor = 1.0f;
  size_t m_length = 0;
  /// Positions the buffer holds; those below it that no value reached
  /// are NaN.
  size_t m_filled = 0;
  /// The average of every position as its bits XOR those of a quiet NaN:
  /// a zero page reads as NaN, so the buffer spans the whole record
  /// without touching what no value reached.
  ScopeBuffer<uint32_t> m_buffer;
};

} // namespace vextro
