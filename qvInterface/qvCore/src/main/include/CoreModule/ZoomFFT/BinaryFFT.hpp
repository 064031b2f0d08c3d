#pragma once
// The zoom FFT of one demodulator: a ring of the newest 2^bit samples, a
// check that their timestamps continue without gaps, windowed FFTs of
// growing length (16, 32, ... points while the ring fills, then 2^bit
// points every 2^bit * (1 - overlap) new samples), and the spectrum written
// into a CoreSpectrumWave with the demodulator filter's response. Used by
// one module thread.

#include "CoreNode/CoreSpectrumWave.hpp"
#include "FFT/FFTWPlan.hpp"

#include <complex>
#include <cstdint>
#include <vector>

namespace vextro {

struct QVEvent;

/// The FFT input: 0 x + iy, 1 |x + iy|, 2 the unwrapped phase less its
/// trend, 3 the demodulator frequency, 4 as 2 weighted by the frequency
/// (the frequency deviation).
enum ZoomFFTMode_enum : uint64_t {
  ZOOMFFT_MODE_COMPLEX = 0,
  ZOOMFFT_MODE_AMPLITUDE = 1,
  ZOOMFFT_MODE_PHASE = 2,
  ZOOMFFT_MODE_FREQUENCY = 3,
  ZOOMFFT_MODE_DEVIATION = 4,
};

struct BinaryFFTSettings {
  uint64_t bit = 15;
  uint64_t mode = ZOOMFFT_MODE_COMPLEX;
  /// The frequency axis around the demodulator frequency instead of 0.
  bool absolute = false;
  double overlap = 0.0;
  uint64_t demodIndex = 0;
  double timeConstant = 0.0;
  uint64_t filterOrder = 1;
  /// Seconds per timestamp tick.
  double timeBase = 0.0;
  uint32_t window = 1;
};

class BinaryFFT {
public:
  /// The smallest FFT, 2^4 points.
  static constexpr uint64_t firstStage = 4;

  explicit BinaryFFT(const BinaryFFTSettings& settings);

  /// Takes the demodulator samples of `event` (at least one) into the
  /// ring; an event that does not continue the previous one at the known
  /// spacing restarts the ring first. QVException for an event shorter
  /// than its record count.
  void takeSamples(const QVEvent& event);
  /// Empties the ring: the spectra start again at 16 points.
  void restart();
  /// Computes the FFT that is due after the samples taken in, if any:
  /// the next progressive stage once the ring holds it, or a full-length
  /// FFT (final) of a continuous ring after enough new samples.
  bool computeDueFFT();
  /// One FFT of the `length()` samples of the ring in time order, from the
  /// oldest. QVAPIException "Illegal mode setting for zoom FFT." for a mode
  /// above 4 and "Unknown FFT window function." for an unknown window.
  void doFFT();
  /// Writes the last FFT into `wave`: its columns resized to the spectrum's
  /// points, the header filled in.
  void fillSpectrumWave(CoreSpectrumWave& wave);

  void setTimeConstant(double timeConstant) { m_settings.timeConstant = timeConstant; }
  void setFilterOrder(uint64_t order) { m_settings.filterOrder = order; }

  /// N of the last FFT.
  uint64_t length() const { return m_length; }
  /// The last FFT had the full length and completed a loop.
  bool final() const { return m_final; }
  uint64_t capacity() const { return m_capacity; }
  uint64_t lastTimestamp() const { return m_lastTimestamp; }
  size_t ringSize() const { return m_ring.size(); }

private:
  /// The ring entry k in time order from the oldest.
  const std::complex<double>& ringAt(uint64_t k) const;
  void unwrappedPhaseInput();
  void updateFilterResponse(double resolution, uint64_t points);

  FFTWComplexToComplex m_complexPlan;
  FFTWRealToComplex m_realPlan;
  BinaryFFTSettings m_settings;
  uint64_t m_capacity;
  uint64_t m_writeIndex = 0;
  double m_resolution = 0.0;
  uint64_t m_spacing = 0;
  bool m_spacingKnown = false;
  double m_scale = 1.0;
  double m_noiseBandwidth = 1.0;
  uint64_t m_newSamples = 0;
  uint64_t m_stage = firstStage;
  uint64_t m_length = 0;
  bool m_final = false;
  bool m_continuous = false;
  double m_cachedTimeConstant = 0.0;
  uint64_t m_cachedFilterOrder = 1;
  double m_cachedResolution = 1.0;
  uint64_t m_cachedPoints = 1;
  std::vector<double> m_filterResponse;
  std::vector<std::complex<double>> m_ring;
  uint64_t m_lastTimestamp = 0;
  double m_lastFrequency = 0.0;
};

} // namespace vextro
