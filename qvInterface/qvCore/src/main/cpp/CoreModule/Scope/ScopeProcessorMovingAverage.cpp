// Moving average: the segments of a shot form one float record, aligned to
// the trigger and averaged over successive shots.

#include "CoreModule/Scope/ScopeProcessor.hpp"
#include "CoreModule/Scope/ScopeResampling.hpp"

#include <cmath>
#include <vector>

namespace vextro {

namespace scope_moving_average {

constexpr float halfSampleBias = 0.5f + 1.1920929e-7f; // 0.5 + 2^-23

// The trigger's offset from the nearest sample, in samples (-0.5, 0.5].
float triggerShift(const qvScopeWave& s, int64_t ticksPerSample) {
  // Taken as a signed number, so that a trigger before the first sample gives a negative distance
  // instead of a huge one.
  const auto distance = static_cast<int64_t>(s.triggertimestamp - s.firstsampletimestamp);
  const float p = static_cast<float>(distance) / static_cast<float>(ticksPerSample);
  // Subtracts the nearest whole sample. p = 2.25 gives ceil(1.75) = 2 and a shift of 0.25; p =
  // 2.75 gives ceil(2.25) = 3 and -0.25. A p halfway between two samples keeps +0.5.
  return p - std::ceil(p - halfSampleBias);
}

// Returns 0 when no usable whole number of ticks exists, which the caller takes as "do not align".
// The negated comparison also catches a NaN timebase.
int64_t ticksPerSampleOf(const qvScopeWave& s) {
  if (!(s.timebase > 0.0)) {
    return 0;
  }
  const double d = s.dt / s.timebase;
  // The range test rejects NaN and infinity and keeps the cast within int64_t; a fractional tick
  // count is truncated.
  return d >= 1.0 && d < 9.2e18 ? static_cast<int64_t>(d) : 0;
}

// Writes one channel of one segment at its place in the record: segment 2 of 1000 samples starts
// at value 2000. The count is limited to what the segment holds and to the room left in the
// output; count <= in.count is also what the resampling functions rely on when they read
// neighbouring samples.
template <class S>
void averageChannel(const qvScopeWave& segment, qvScopeWave& record, unsigned channel, float x, bool pchip,
                    ScopeChannelAverager& averager, std::vector<float>& slopes) {
  const ScopeChannelView<S> in = scopeInputChannel<S>(segment, channel);
  const ScopeChannelView<float> out = scopeOutputChannel(record, channel);
  const uint64_t base = uint64_t{segment.segmentnumber} * segment.totalsamples;
  if (in.data == nullptr || out.out == nullptr || segment.samplecount == 0 || base >= out.count) {
    return;
  }
  size_t count = std::min<size_t>(segment.samplecount, in.count);
  count = std::min<size_t>(count, static_cast<size_t>(out.count - base));
  float* target = out.out + base;
  if (pchip) {
    resamplePchip(in.data, in.count, count, x, in.scaling, in.offset, target, slopes);
  } else {
    resampleLinear(in.data, in.count, count, x, in.scaling, in.offset, target);
  }
  // The target already holds the scaled, aligned samples of this shot; averaging unaligned ones
  // would smear edges by up to half a sample.
  if (averager.averaging()) {
    averager.blendRange(static_cast<size_t>(base), target, count);
  }
}

} // namespace scope_moving_average

// The averagers are sized for all segments of the shot before any channel is blended. One shift x
// is computed per segment and shared by its channels, so they stay aligned with each other.
void ScopeProcessorMovingAverage::segmentComplete(const ScopeChunkPtr& chunk) {
  using namespace scope_moving_average;
  const qvScopeWave& segment = chunk->samples.back();
  if (!acceptSegment(chunk, segment.totalsamples).accepted) {
    return;
  }
  qvScopeWave& record = recordWave();
  prepareAveragers(segment, static_cast<size_t>(segment.totalsamples * segment.totalsegments));
  const bool averaging = m_values.averagerWeight > 1;
  float x = 0.0f;
  const int64_t d = ticksPerSampleOf(segment);
  // Without averaging x stays 0 and the samples are only scaled, not interpolated.
  if (averaging && d > 0) {
    x = triggerShift(segment, d);
    // Once per segment: the record's timestamps move to the trigger-aligned
    // grid.
    const auto e = static_cast<int64_t>(std::ceil(static_cast<float>(d) * x - halfSampleBias));
    // e is the shift rounded to whole ticks: with d = 8 and x = -0.25 it is -2. The cast to
    // unsigned wraps, and so does the addition, which moves the timestamp back by 2.
    record.firstsampletimestamp += static_cast<uint64_t>(e);
    record.timestamp += static_cast<uint64_t>(e);
  }
  const bool pchip = m_values.resamplingMode == 1;
  // Scratch space for the pchip slopes, kept outside the loop so that the channels reuse one
  // allocation.
  std::vector<float> slopes;
  for (unsigned i = 0; i < 4; ++i) {
    if (segment.channelenable[i] == 0) {
      continue;
    }
    // Scaling and offset are applied to the samples during resampling, so the record must not
    // carry them again.
    record.channelscaling[i] = 1.0f;
    record.channeloffset[i] = 0.0;
    record.channelmath[i] = averaging ? 1 : 0;
    switch (segment.sampleformat & 3u) {
    case 0:
      averageChannel<int16_t>(segment, record, i, x, pchip, m_averagers[i], slopes);
      break;
    case 1:
      averageChannel<int32_t>(segment, record, i, x, pchip, m_averagers[i], slopes);
      break;
    case 2:
      averageChannel<float>(segment, record, i, x, pchip, m_averagers[i], slopes);
      break;
    default:
      break;
    }
  }
  finishSegment(segment);
}

// Modes other than 1 and 3 fall back to pass-through, so an unknown mode still yields a processor.
std::unique_ptr<ScopeProcessorBase> createScopeProcessor(ScopeModuleValues& values,
                                                         std::shared_ptr<ScopeNode> node,
                                                         boost::shared_ptr<TimeTracker> tracker,
                                                         ChunkNameGenerator& names) {
  switch (values.mode) {
  case 1:
    return std::make_unique<ScopeProcessorMovingAverage>(values, std::move(node), std::move(tracker), names);
  case 3:
    return std::make_unique<ScopeProcessorFFT>(values, std::move(node), std::move(tracker), names);
  default:
    return std::make_unique<ScopeProcessorPassThrough>(values, std::move(node), std::move(tracker), names);
  }
}

} // namespace vextro
