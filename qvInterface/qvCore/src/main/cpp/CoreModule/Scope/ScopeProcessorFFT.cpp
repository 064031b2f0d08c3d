// FFT: every segment's first 2^k samples per channel, windowed, become
// its single-sided spectrum (amplitude, power or density), averaged over
// successive shots.

#include "CoreModule/Scope/ScopeProcessor.hpp"

#include <cmath>

namespace vextro {

namespace scope_fft {

// Upper limit of the loop in transformLength. Being a power of two itself, it is hit exactly: a
// segment of 40 million samples is transformed over its first 16777216.
constexpr uint64_t maxLength = uint64_t{1} << 24;

/// The largest power of two not above n, at most 2^24; 0 for n = 0.
uint64_t transformLength(uint64_t n) {
  uint64_t length = 1;
  if (n == 0) {
    return 0;
  }
  // For n = 1000 the length runs up to 512 and stops, since 1024 would exceed n; the remaining 488
  // samples do not enter the spectrum.
  while (length * 2 <= n && length < maxLength) {
    length *= 2;
  }
  return length;
}

} // namespace scope_fft

// Each segment fills bins = length / 2 values per channel, so a segment of 0 or 1 samples has no
// bins and skips the window lookup. The averagers are prepared before the channel loop because
// transformChannel blends into them.
void ScopeProcessorFFT::segmentComplete(const ScopeChunkPtr& chunk) {
  const qvScopeWave& segment = chunk->samples.back();
  const uint64_t bins = scope_fft::transformLength(segment.totalsamples) / 2;
  if (bins > 0) {
    // A window type without a window throws here, before the segment opens
    // or fills a record.
    m_windows.get(static_cast<uint32_t>(m_values.fftWindow), 2 * bins);
  }
  if (!acceptSegment(chunk, bins).accepted) {
    return;
  }
  qvScopeWave& record = recordWave();
  prepareAveragers(segment, static_cast<size_t>(bins * segment.totalsegments));
  const bool averaging = m_values.averagerWeight > 1;
  for (unsigned i = 0; i < 4; ++i) {
    if (segment.channelenable[i] == 0) {
      continue;
    }
    // The spectrum is computed from samples already scaled and offset, so the record carries
    // neutral factors; the input's own would otherwise be applied twice.
    record.channelscaling[i] = 1.0f;
    record.channeloffset[i] = 0.0;
    record.channelmath[i] = averaging ? 3 : 2;
    switch (segment.sampleformat & 3u) {
    case 0:
      transformChannel<int16_t>(segment, record, i);
      break;
    case 1:
      transformChannel<int32_t>(segment, record, i);
      break;
    case 2:
      transformChannel<float>(segment, record, i);
      break;
    default:
      break;
    }
  }
  finishSegment(segment);
}

template <class S>
void ScopeProcessorFFT::transformChannel(const qvScopeWave& segment, qvScopeWave& record, unsigned channel) {
  const ScopeChannelView<S> in = scopeInputChannel<S>(segment, channel);
  const ScopeChannelView<float> out = scopeOutputChannel(record, channel);
  if (in.data == nullptr || out.out == nullptr) {
    return;
  }
  const uint64_t n = scope_fft::transformLength(in.count);
  // One sample gives n = 1, which has no usable bin; the explicit test on in.count covers 0 and 1
  // before the plan is sized.
  const uint64_t bins = in.count < 2 ? 0 : n / 2;
  if (bins == 0) {
    return;
  }
  m_plan.setSize(static_cast<size_t>(n));
  const std::shared_ptr<const FFTWindow> window = m_windows.get(static_cast<uint32_t>(m_values.fftWindow), n);
  if (m_plan.size() != n) {
    return;
  }
  for (size_t t = 0; t < n; ++t) {
    m_plan.input[t] =
        static_cast<float>(window->value(t)) * (in.scaling * static_cast<float>(in.data[t]) + in.offset);
  }
  m_plan.execute();
  // Segments lie one after another in the record: with 512 bins, segment 2 starts at value 1024. A
  // base beyond the output is skipped, and count below cuts a range that would run over its end.
  const uint64_t base = bins * segment.segmentnumber;
  if (base >= out.count) {
    return;
  }
  // With bins = n / 2 this is nenbw / (n * dt): for n = 1024 and dt = 1 us, 976.5625 Hz times the
  // window's noise bandwidth in bins.
  const double bandwidth = 0.5 / static_cast<double>(bins) / segment.dt * window->nenbw();
  // Equals 1 / (n * coherentGain), which undoes both the transform's sum over n samples and the
  // window's attenuation.
  const double scale = 0.5 / (static_cast<double>(bins) * window->coherentGain());
  const size_t count = static_cast<size_t>(std::min<uint64_t>(bins, out.count - base));
  float* target = out.out + base;
  for (size_t f = 0; f < count; ++f) {
    double y = std::abs(m_plan.output[f]) * scale;
    // Bins above 0 also stand for their negative-frequency twin, hence the factor 2; bin 0 has
    // none. This comes before squaring, so power is the square of the single-sided amplitude.
    if (f > 0) {
      y *= 2.0;
    }
    if (m_values.fftPower) {
      y *= y;
      if (m_values.fftSpectralDensity) {
        y /= bandwidth;
      }
    } else if (m_values.fftSpectralDensity) {
      y /= std::sqrt(bandwidth);
    }
    target[f] = static_cast<float>(y);
  }
  ScopeChannelAverager& averager = m_averagers[channel];
  // Blending comes last, on the finished amplitude, power or density, and over the same range of
  // the record that this segment has just written.
  if (averager.averaging()) {
    averager.blendRange(static_cast<size_t>(base), target, count);
  }
}

} // namespace vextro
