#pragma once
// The jobs of the data acquisition module: one TriggerMetaData per trigger,
// holding one grid row (NodeTrigMetaData) per subscribed node path, and per
// frequency-domain signal of a row the request and result of its FFT
// (FFTMetaData). The module thread makes a job, the resampler fills its
// rows, the FFT worker adds the spectra and the module writes the rows into
// its result grids; a job belongs to one of them at a time.

#include "CoreNode/CoreNodeTypes.hpp"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

/// Request (made with the job) and result (filled by the FFT worker) of the
/// spectrum of one frequency-domain signal.
struct FFTMetaData {
  /// Seconds per tick of the source node.
  double timebase = 0.0;
  /// Column spacing of the row in ticks.
  uint64_t gridStep = 0;
  /// Row of `values` holding the real part, or the only signal.
  uint64_t sourceIndex = 0;
  /// Row of `values` holding the imaginary part (complex mode 1), else 0.
  uint64_t imagIndex = 0;
  /// 0 real signal, 1 complex pair, 2 phase, 3 frequency deviation.
  int32_t complexMode = 0;
  /// FFT_WINDOW_enum value of the window.
  int32_t window = 1;
  /// Low-pass filter of the source demodulator; NaN and 0 for other sources.
  double filterTimeConstant = std::numeric_limits<double>::quiet_NaN();
  uint64_t filterOrder = 0;
  /// Demodulator or impedance frequency of the row (0 when none).
  double centerFrequency = 0.0;

  /// Points transformed (a power of two).
  uint64_t fftLength = 0;
  /// Grid columns of the spectrum.
  uint64_t binCount = 0;
  /// Grid columns per spectral bin; above 1 only for preview rows.
  uint64_t decimation = 1;
  /// 1 / (window gain * fftLength).
  double amplitudeScale = 1.0;
  /// Normalised equivalent noise bandwidth of the window, in bins.
  double nenbw = 1.0;
  /// Unscaled transform: fftLength values for a complex pair, fftLength / 2 + 1 otherwise.
  std::vector<std::complex<double>> spectrum;
};

/// One grid row: the data of one node path for one trigger.
struct NodeTrigMetaData {
  /// A row of `cols` columns for `signalCount` signals: timestamps 0, values NaN.
  NodeTrigMetaData(size_t signalCount, size_t cols) : timestamps(cols, 0), values(signalCount) {
    // Filled in place: copying one NaN prototype would write every row twice.
    for (auto& row : values) {
      row.assign(cols, std::numeric_limits<double>::quiet_NaN());
    }
  }

  /// Per column: the timestamp its values belong to.
  std::vector<tickType> timestamps;
  /// Per signal index of the path, per column: the value (NaN: no data).
  std::vector<std::vector<double>> values;
  /// Per frequency-domain signal of the path.
  std::map<std::string, FFTMetaData> signals;
  /// The samples were copied, not resampled.
  bool onGrid = true;
  /// A preview of an incomplete trigger.
  bool preview = false;
  /// Samples copied or columns written.
  uint64_t sampleCount = 0;
};

/// One job: the rows of every subscribed node path for one trigger.
struct TriggerMetaData {
  std::map<std::string, std::shared_ptr<NodeTrigMetaData>> nodes;
  tickType timestamp = 0;
  uint32_t triggerValue = 0;
  uint64_t gridStep = 0;
  /// The trigger delay in columns ("delay" / "duration" * "grid/cols").
  double delayColumns = 0.0;
};

} // namespace vextro
