/*
 * Gives access to single channels of a scope wave and averages them over successive records.
 * Enabled channels lie back to back in one buffer, so a view is a pointer, a count and, for input,
 * scaling and offset; it borrows the wave's memory. ScopeChannelAverager keeps an exponential
 * average per position: updateWeight() and restartIfNeeded() decide whether the old average
 * survives, mapBuffer() reserves its memory, and blendRange() merges new values in place.
 */
#include "CoreModule/Scope/ScopeChannel.hpp"

#include "Logger.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vextro {

namespace scope_channel {

/// Header flag: the per-channel sample count is totalsamples.
constexpr uint8_t totalSamplesFlag = 8;
/// A quiet NaN, the average of a position no value reached.
constexpr uint32_t nanBits = 0x7FC00000u;

// Copying the bytes avoids the undefined behaviour of reading an integer through a float pointer.
float bitsToFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

uint32_t floatToBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The caller picks S to suit the wave's sample format; nothing here checks that the two agree.
template <class S> const ScopeBuffer<S>& samplesOf(const qvScopeWave& wave);
template <> const ScopeBuffer<int16_t>& samplesOf<int16_t>(const qvScopeWave& wave) {
  return wave.wave16;
}
template <> const ScopeBuffer<int32_t>& samplesOf<int32_t>(const qvScopeWave& wave) {
  return wave.wave32;
}
template <> const ScopeBuffer<float>& samplesOf<float>(const qvScopeWave& wave) {
  return wave.waveFloat;
}

uint64_t perChannel(const qvScopeWave& wave) {
  return (wave.flags & totalSamplesFlag) != 0 ? wave.totalsamples : wave.samplecount;
}

// Position of the channel among the enabled ones; -1 when not enabled.
int enabledIndex(const qvScopeWave& wave, unsigned channel) {
  // The range test has to come first, as it guards the array access.
  if (channel >= 4 || wave.channelenable[channel] == 0) {
    return -1;
  }
  // Disabled channels take no room in the buffer: with channels 0, 2 and 3 enabled, channel 2 has
  // index 1.
  int index = 0;
  for (unsigned k = 0; k < channel; ++k) {
    index += wave.channelenable[k] != 0 ? 1 : 0;
  }
  return index;
}

float defaultScaling(unsigned sampleType) {
  return static_cast<float>(1.0 / scopeFullScale(sampleType));
}

} // namespace scope_channel

double scopeFullScale(uint32_t sampleType) {
  // Only the low two bits select the type: 0 is 16-bit with 2^15, 1 is 32-bit with 2^31, and 2 and
  // 3 are float, which needs no scaling.
  switch (sampleType & 3u) {
  case 0:
    return 32768.0;
  case 1:
    return 2147483648.0;
  default:
    return 1.0;
  }
}

void applyDefaultScaling(qvScopeWave& wave, double externalScaling) {
  const double fullScale = scopeFullScale(wave.sampleformat);
  for (unsigned k = 0; k < 4; ++k) {
    // NaN marks a scaling that was not supplied; a given one is kept. An external scaling of 2.0
    // on 16-bit data gives 2/32768.
    if (wave.channelenable[k] != 0 && std::isnan(wave.channelscaling[k])) {
      wave.channelscaling[k] = static_cast<float>(externalScaling / fullScale);
    }
  }
}

template <class S> ScopeChannelView<S> scopeInputChannel(const qvScopeWave& wave, unsigned channel) {
  ScopeChannelView<S> view;
  const int index = scope_channel::enabledIndex(wave, channel);
  if (index < 0) {
    return view;
  }
  const uint64_t c = scope_channel::perChannel(wave);
  const ScopeBuffer<S>& samples = scope_channel::samplesOf<S>(wave);
  const uint64_t first = c * static_cast<uint64_t>(index);
  // A buffer shorter than the header claims yields the default view rather than a read past the
  // end. With 1000 samples per channel, index 1 needs at least 2000.
  if (first + c > samples.size()) {
    return view;
  }
  view.data = samples.data() + first;
  view.count = static_cast<size_t>(c);
  // Scaling and offset are indexed by channel number, unlike the samples, which go by position
  // among the enabled channels.
  const float scaling = wave.channelscaling[channel];
  view.scaling = std::isnan(scaling) ? scope_channel::defaultScaling(wave.sampleformat & 3u) : scaling;
  view.offset = static_cast<float>(wave.channeloffset[channel]);
  return view;
}

// The template body is in this source file, so other files can link only against the types
// instantiated here.
template ScopeChannelView<int16_t> scopeInputChannel<int16_t>(const qvScopeWave&, unsigned);
template ScopeChannelView<int32_t> scopeInputChannel<int32_t>(const qvScopeWave&, unsigned);
template ScopeChannelView<float> scopeInputChannel<float>(const qvScopeWave&, unsigned);

// Output goes to the float buffer whatever the input type was; the buffer must already have its
// full size.
ScopeChannelView<float> scopeOutputChannel(qvScopeWave& wave, unsigned channel) {
  ScopeChannelView<float> view;
  const int index = scope_channel::enabledIndex(wave, channel);
  if (index < 0) {
    return view;
  }
  const uint64_t c = scope_channel::perChannel(wave);
  const uint64_t first = c * static_cast<uint64_t>(index);
  if (first + c > wave.waveFloat.size()) {
    return view;
  }
  view.out = wave.waveFloat.data() + first;
  view.count = static_cast<size_t>(c);
  return view;
}

void ScopeChannelAverager::updateWeight(int64_t weight) {
  if (weight == m_weight) {
    return;
  }
  m_weight = weight;
  // A weight of 3 gives 0.5 and a weight of 9 gives 0.2 for the new value; 1 or less gives 1,
  // which passes the input through.
  m_factor = weight <= 0 ? 1.0f : 2.0f / static_cast<float>(weight + 1);
  m_averaging = weight > 1;
  // Swapping with an empty temporary releases the memory, which clear() on a standard container
  // would not.
  ScopeBuffer<uint32_t>().swap(m_buffer);
  m_filled = 0;
}

void ScopeChannelAverager::restartIfNeeded(size_t length, bool restart) {
  if (restart || length != m_length) {
    ScopeBuffer<uint32_t>().swap(m_buffer);
    m_length = length;
    m_filled = 0;
  }
}

void ScopeChannelAverager::blendRange(size_t q, float* values, size_t n) {
  using namespace scope_channel;
  if (q > m_filled) {
    fillWithNaN(q);
  }
  // A segment beyond the record's length widens the buffer.
  widen(std::max(m_length, q + n));
  // Taken only after widen(), which may replace the buffer.
  uint32_t* stored = m_buffer.data() + q;
  const float f = m_factor;
  const float g = 1.0f - m_factor;
  // Both results are computed and one chosen, and the stored value is
  // written back whatever the input: a loop without branches, which the
  // compiler makes vector code of. Where the buffer ends, the stored value
  // reads as NaN and the input is taken: an append.
  for (size_t j = 0; j < n; ++j) {
    const float v = values[j];
    // Values are stored XORed with the NaN pattern, so zeroed memory reads as NaN without ever
    // being written.
    const float s = bitsToFloat(stored[j] ^ nanBits);
    // A NaN differs from itself, which is the test here; compiler options that assume no NaNs
    // would break it. With weight 3, stored 1.0 and input 3.0 give 2.0, and a NaN input leaves
    // 1.0.
    const float blended = s == s ? v * f + s * g : v;
    const float kept = v == v ? blended : s;
    stored[j] = floatToBits(kept) ^ nanBits;
    values[j] = kept;
  }
  m_filled = std::max(m_filled, q + n);
}

// Allocates the full length ahead of blending, so that a std::bad_alloc surfaces where the caller
// can drop old records and retry.
void ScopeChannelAverager::mapBuffer() {
  if (m_averaging) {
    widen(m_length);
  }
}

void ScopeChannelAverager::widen(size_t length) {
  if (m_buffer.size() >= length) {
    return;
  }
  // Allocating before the swap leaves the old average intact if this throws.
  ScopeBuffer<uint32_t> wider = zeroScopeBuffer<uint32_t>(length);
  std::copy_n(m_buffer.data(), std::min(m_buffer.size(), m_filled), wider.data());
  m_buffer.swap(wider);
}

void ScopeChannelAverager::fillWithNaN(size_t length) {
  QV_LOG(warning) << "Averager: data continuity violation, filling missing data with NaNs";
  // Moving the mark is enough: positions not yet written are zero and so read as NaN.
  m_filled = length;
}

} // namespace vextro
