#pragma once
// One scope record: header fields, three owned sample buffers (16-byte
// aligned) and three non-owning views into an event payload. A decoded wave
// fills one buffer or one view, chosen by the low two bits of sampleformat.

#include "CoreNode/CoreNodeTypes.hpp"
#include "CoreNode/ScopeBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vextro {

// The three wire formats of scope events (value types 4, 35 and 36).
struct ScopeWaveOldRecord;
struct ScopeWaveRecord;
struct QVScopeWaveEx;

struct qvScopeWave {
  tickType timestamp = 0;
  tickType firstsampletimestamp = 0;
  tickType triggertimestamp = 0;
  double dt = qvNaN;
  uint32_t enabledchannels = 0;
  uint8_t channelenable[4] = {0, 0, 0, 0};
  uint8_t channelinput[4] = {0, 0, 0, 0};
  uint8_t triggerenable = 0;
  uint8_t triggerinput = 0;
  uint8_t channelbwlimit[4] = {0, 0, 0, 0};
  uint8_t channelmath[4] = {0, 0, 0, 0};
  float channelscaling[4] = {qvNaNf, qvNaNf, qvNaNf, qvNaNf};
  double channeloffset[4] = {qvNaN, qvNaN, qvNaN, qvNaN};
  uint32_t sequencenumber = 0;
  uint32_t segmentnumber = 0;
  uint32_t totalsegments = 1;
  uint32_t blocknumber = 0;
  uint64_t totalsamples = 0;
  uint8_t datatransfermode = 0;
  uint8_t blockmarker = 0;
  uint8_t flags = 0;
  uint8_t sampleformat = 0;
  uint32_t samplecount = 0;
  ScopeBuffer<int16_t> wave16;
  ScopeBuffer<int32_t> wave32;
  ScopeBuffer<float> waveFloat;
  /// Valid only while the event payload they point into lives.
  const int16_t* view16 = nullptr;
  const int32_t* view32 = nullptr;
  const float* viewFloat = nullptr;
  double timebase = 0.0;
  /// Number of samples behind the view that is set.
  size_t viewLength = 0;

  qvScopeWave() = default;
  /// Decoding of the three wire formats (ScopeWaveRecords.hpp); `size` is
  /// the number of bytes of the record that were received, header included.
  /// With `copy` the samples go into the owned buffer of their format,
  /// otherwise only the view is set. Counts beyond one event are cut with a
  /// logged message; samples beyond `size` are corrupted data
  /// (reportCorruptedData throws QVException).
  qvScopeWave(const ScopeWaveOldRecord& record, size_t size, bool copy);
  qvScopeWave(const ScopeWaveRecord& record, size_t size, bool copy, double timeBase);
  qvScopeWave(const QVScopeWaveEx& record, size_t size, bool copy, double timeBase);

  /// A copy never views: the samples behind a view become owned samples of
  /// the copy, so a wave kept in a container outlives the event payload.
  /// Untouched zero pages of a large buffer stay untouched in the copy.
  qvScopeWave(const qvScopeWave& other);
  qvScopeWave(qvScopeWave&& other) noexcept;
  qvScopeWave& operator=(const qvScopeWave& other);
  qvScopeWave& operator=(qvScopeWave&& other) noexcept;

  /// Takes every field of `other` but no samples: the owned buffers are
  /// emptied (their memory kept) and no view is set.
  void copyMetadata(const qvScopeWave& other);

private:
  void copyHeader(const qvScopeWave& other);
  void ownViewedSamples();
};

} // namespace vextro
