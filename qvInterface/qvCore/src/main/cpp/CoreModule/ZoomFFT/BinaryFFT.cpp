/*
 * Turns a stream of demodulator samples into spectra whose length doubles until it reaches the
 * full 2^bit samples. takeSamples fills a ring buffer, computeDueFFT decides whether a spectrum is
 * due and runs it, and fillSpectrumWave then scales the latest transform into the result columns.
 * The caller keeps to that order and fills a wave only after computeDueFFT has returned true,
 * since length, scale and resolution are left in members by the transform. A gap in the timestamps
 * or a call of restart drops the samples and begins again with the short spectra.
 */
#include "CoreModule/ZoomFFT/BinaryFFT.hpp"

#include "../../CoreNode/EventPayload.hpp"
#include "DemodulatorFilter.hpp"
#include "FFT/FFTWindow.hpp"
#include "QVException.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace vextro {

namespace binary_fft {

constexpr double twoPi = 2.0 * M_PI;

// Copies the bytes instead of casting the pointer, so the event data need not be aligned for the
// sample type.
qvDemodSample demodSampleAt(const uint8_t* items, size_t index) {
  qvDemodSample sample;
  std::memcpy(&sample, items + index * sizeof(qvDemodSample), sizeof(sample));
  return sample;
}

} // namespace binary_fft

BinaryFFT::BinaryFFT(const BinaryFFTSettings& settings)
    : m_settings(settings), m_capacity(uint64_t{1} << settings.bit) {}

void BinaryFFT::takeSamples(const QVEvent& event) {
  using binary_fft::demodSampleAt;
  const size_t count = event.count;
  if (count == 0) {
    return;
  }
  const uint8_t* items = eventItems(event, sizeof(qvDemodSample));
  const qvDemodSample first = demodSampleAt(items, 0);
  const qvDemodSample last = demodSampleAt(items, count - 1);
  if (m_spacingKnown) {
    // The last timestamp must lie exactly count spacings after the previous block's: with spacing
    // 10 and a previous end of 1000, five samples must end at 1050. Otherwise the ring is emptied
    // and this block becomes its first content; the spacing is measured again with the next block.
    if (last.timestamp - m_lastTimestamp != count * m_spacing) {
      restart();
    }
  } else if (m_lastTimestamp != 0 || count > 1) {
    // Measured across the block boundary if there is a previous block, else between the first two
    // samples. Equal timestamps give 0, which leaves the spacing unknown.
    m_spacing = m_lastTimestamp != 0 ? first.timestamp - m_lastTimestamp
                                     : demodSampleAt(items, 1).timestamp - first.timestamp;
    m_spacingKnown = m_spacing != 0;
  }
  const bool frequencyInput = m_settings.mode == ZOOMFFT_MODE_FREQUENCY;
  for (size_t i = 0; i < count; ++i) {
    const qvDemodSample s = demodSampleAt(items, i);
    const std::complex<double> value = frequencyInput ? std::complex<double>(s.frequency, 0.0)
                                                      : std::complex<double>(s.x, s.y);
    // The ring grows by appending until it is full; from then on m_writeIndex points at the oldest
    // value, which is the one replaced.
    if (m_ring.size() < m_capacity) {
      m_ring.push_back(value);
    } else {
      m_ring[m_writeIndex] = value;
      m_writeIndex = m_writeIndex + 1 == m_capacity ? 0 : m_writeIndex + 1;
    }
  }
  m_newSamples += count;
  m_lastTimestamp = last.timestamp;
  m_lastFrequency = last.frequency;
  m_continuous = m_spacingKnown;
}

// Clearing the last timestamp matters as much as clearing the ring: otherwise the next spacing
// would be measured across the gap.
void BinaryFFT::restart() {
  m_lastTimestamp = 0;
  m_spacingKnown = false;
  m_writeIndex = 0;
  m_stage = firstStage;
  m_continuous = false;
  m_newSamples = 0;
  m_final = false;
  m_ring.clear();
}

// Yields at most one spectrum per call. Below the full length each stage runs once, as soon as the
// ring holds 2^stage samples, and its result is not final. At the full length it repeats with the
// overlap and is final.
bool BinaryFFT::computeDueFFT() {
  const uint64_t stageLength = uint64_t{1} << m_stage;
  if (m_stage < m_settings.bit) {
    m_final = false;
    if (m_ring.size() < stageLength) {
      return false;
    }
    m_length = stageLength;
    ++m_stage;
    doFFT();
    return true;
  }
  m_length = stageLength;
  // Counts the samples needed since the last full spectrum: with a capacity of 1024 and an overlap
  // of 0.5, 512 new ones are enough.
  const double due = static_cast<double>(m_capacity) * (1.0 - m_settings.overlap);
  if (!m_continuous || m_ring.size() < stageLength || static_cast<double>(m_newSamples) < due) {
    m_final = false;
    return false;
  }
  m_newSamples = 0;
  m_final = true;
  doFFT();
  return true;
}

// Counts from the oldest sample: with a capacity of 8 and a write index of 6, k = 3 gives 9 and
// wraps to slot 1. While the ring is still filling, the write index is 0 and k is the slot itself.
const std::complex<double>& BinaryFFT::ringAt(uint64_t k) const {
  const uint64_t index = m_writeIndex + k;
  return m_ring[index < m_capacity ? index : index - m_capacity];
}

void BinaryFFT::doFFT() {
  const uint64_t n = m_length;
  m_resolution = 1.0 / (static_cast<double>(n) * m_settings.timeBase * static_cast<double>(m_spacing));
  const std::unique_ptr<FFTWindow> window = createFFTWindow(m_settings.window, n);
  // Dividing by the window's coherent gain and the length makes the height of a spectral line
  // independent of both.
  m_scale = 1.0 / window->coherentGain() / static_cast<double>(n);
  m_noiseBandwidth = window->nenbw();
  switch (m_settings.mode) {
  case ZOOMFFT_MODE_COMPLEX:
    m_complexPlan.setSize(n);
    for (uint64_t k = 0; k < n; ++k) {
      m_complexPlan.input[k] = window->value(k) * ringAt(k);
    }
    m_complexPlan.execute();
    break;
  case ZOOMFFT_MODE_AMPLITUDE:
  case ZOOMFFT_MODE_FREQUENCY: {
    m_realPlan.setSize(n);
    const bool amplitude = m_settings.mode == ZOOMFFT_MODE_AMPLITUDE;
    for (uint64_t k = 0; k < n; ++k) {
      const std::complex<double>& s = ringAt(k);
      m_realPlan.input[k] = window->value(k) * (amplitude ? std::abs(s) : s.real());
    }
    m_realPlan.execute();
    break;
  }
  case ZOOMFFT_MODE_PHASE:
  case ZOOMFFT_MODE_DEVIATION: {
    m_realPlan.setSize(n);
    // Writes into the plan's input, so the size has to be set before.
    unwrappedPhaseInput();
    auto& p = m_realPlan.input;
    const double first = p[0];
    // The line through the first and last phase is subtracted, which removes a constant frequency
    // offset and brings both ends to zero. Slope and first value are taken before the loop
    // overwrites the input.
    const double slope = (p[n - 1] - first) / static_cast<double>(n - 1);
    for (uint64_t k = 0; k < n; ++k) {
      p[k] = window->value(k) * (p[k] - static_cast<double>(k) * slope - first);
    }
    m_realPlan.execute();
    break;
  }
  default:
    QV_THROW(QVAPIException("Illegal mode setting for zoom FFT."));
  }
  // A further full-length spectrum has to wait for another block of samples.
  m_continuous = false;
}

// Removes the jumps of the angle at ±π. From 3.0 to -3.0 the step is -6, so 2π is added and the
// phase goes on at about 3.28. Steps are taken between raw angles, while the offset accumulates
// over the block.
void BinaryFFT::unwrappedPhaseInput() {
  using binary_fft::twoPi;
  auto& p = m_realPlan.input;
  double previous = std::arg(ringAt(0));
  double offset = 0.0;
  p[0] = previous;
  for (uint64_t k = 1; k < m_length; ++k) {
    const double angle = std::arg(ringAt(k));
    const double step = angle - previous;
    if (step < -M_PI) {
      offset += twoPi;
    } else if (step > M_PI) {
      offset -= twoPi;
    }
    p[k] = angle + offset;
    previous = angle;
  }
}

// Caches the magnitude of (1 + iωτ)^-order per bin and computes it again only if one of its inputs
// has changed. At ωτ = 1 and order 1 it is about 0.707.
void BinaryFFT::updateFilterResponse(double resolution, uint64_t points) {
  const double tc = m_settings.timeConstant;
  const uint64_t order = m_settings.filterOrder;
  if (tc == m_cachedTimeConstant && order == m_cachedFilterOrder && resolution == m_cachedResolution &&
      points == m_cachedPoints && m_filterResponse.size() == points) {
    return;
  }
  m_cachedTimeConstant = tc;
  m_cachedFilterOrder = order;
  m_cachedResolution = resolution;
  m_cachedPoints = points;
  m_filterResponse.resize(points);
  for (uint64_t j = 0; j < points; ++j) {
    const double omegaTau = binary_fft::twoPi * std::abs(static_cast<double>(j) * resolution) * tc;
    m_filterResponse[j] =
        omegaTau == 0.0 ? 1.0 : std::abs(std::pow(std::complex<double>(1.0, omegaTau), -static_cast<double>(order)));
  }
}

void BinaryFFT::fillSpectrumWave(CoreSpectrumWave& wave) {
  DemodulatorFilter filter;
  filter.setOrder(m_settings.filterOrder);
  const bool complexInput = m_settings.mode == ZOOMFFT_MODE_COMPLEX;
  const uint64_t n = m_length;
  const double centre = m_settings.absolute ? m_lastFrequency : 0.0;
  const double rate = m_spacing != 0 ? 1.0 / (static_cast<double>(m_spacing) * m_settings.timeBase) : 0.0;
  // For n = 8, complex input gives 7 points, bins 5 to 7 as frequencies -3 to -1 and then bins 0
  // to 3; real input gives 5 points, bins 0 to 4.
  const uint64_t positive = complexInput ? n / 2 : n / 2 + 1;
  const uint64_t points = complexInput ? n - 1 : positive;
  wave.samplecount = points;
  for (auto& column : wave.doubleColumns) {
    // Columns that are not written below keep NaN in newly added places.
    column.second.resize(points, std::numeric_limits<double>::quiet_NaN());
  }
  for (auto& column : wave.unsignedColumns) {
    column.second.resize(points, 0);
  }
  std::vector<double>& grid = wave.getVector("grid");
  std::vector<double>& response = wave.getVector("filter");
  std::vector<double>& x = wave.getVector("x");
  std::vector<double>& y = wave.getVector("y");
  std::vector<double>& r = wave.getVector("r");
  updateFilterResponse(m_resolution, positive);
  const FFTWComplexVector& out = complexInput ? m_complexPlan.output : m_realPlan.output;
  uint64_t i = 0;
  const auto write = [&](const std::complex<double>& bin, double factor, double frequency, double filterValue) {
    x[i] = bin.real() * m_scale * factor;
    y[i] = bin.imag() * m_scale * factor;
    r[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]);
    grid[i] = frequency + centre;
    response[i] = filterValue;
    ++i;
  };
  if (complexInput) {
    // The negative frequencies, from the lowest; bin N/2 is left out.
    for (uint64_t j = 0; j + 2 <= n / 2; ++j) {
      write(out[n / 2 + 1 + j], 1.0, (static_cast<double>(j) - static_cast<double>(n / 2) + 1.0) * m_resolution,
            m_filterResponse[n / 2 - 1 - j]);
    }
  }
  for (uint64_t bin = 0; bin < positive; ++bin) {
    double factor = 1.0;
    if (m_settings.mode == ZOOMFFT_MODE_DEVIATION) {
      // Multiplying the phase spectrum by the frequency is a derivative in time, which turns phase
      // into frequency deviation.
      factor = static_cast<double>(bin) * m_resolution * (bin == 0 ? 1.0 : 2.0);
    } else if (!complexInput && bin != 0) {
      // The output for real input holds one side only, so the factor 2 adds the mirrored negative
      // frequencies; bin 0 has no mirror.
      factor = 2.0;
    }
    write(out[bin], factor, static_cast<double>(bin) * m_resolution, m_filterResponse[bin]);
  }
  wave.flags = static_cast<uint8_t>((m_settings.absolute ? 4 : 0) + (m_final ? 8 : 0));
  wave.sampleformat = SPECTRUM_RESULT_ZOOMFFT;
  wave.spectrummode = static_cast<uint8_t>(m_settings.mode);
  wave.window = static_cast<uint8_t>(m_settings.window);
  wave.bandwidth = filter.tcToBwNEBW(m_settings.timeConstant);
  wave.rate = rate;
  wave.center = m_lastFrequency;
  wave.resolution = m_resolution;
  // The filter's attenuation in dB at the highest bin: a response of 0.01 gives 40.
  wave.aliasingreject = positive > 0 ? -20.0 * std::log10(m_filterResponse[positive - 1]) : 0.0;
  wave.nenbw = m_noiseBandwidth;
  wave.overlap = m_settings.overlap;
  wave.timestamp = m_lastTimestamp;
}

} // namespace vextro
