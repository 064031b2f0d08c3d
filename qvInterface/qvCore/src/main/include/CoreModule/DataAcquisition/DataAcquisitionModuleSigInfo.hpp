#pragma once
// What the data acquisition module knows of one subscribed signal, such as
// "/dev8/demods/0/sample.xiy.fft.abs.avg": the value it takes from each
// sample of the node and what it does with it. A subscribed string reads
//
//   node path "." signal name ["fft" "." real|imag|abs|phase ["filter"]] ["pwr"] ["avg"|"std"]
//
// ("filter" only after real, imag or abs of a demodulator's "xiy").

#include "CoreModule/ModuleSubscription.hpp"
#include "PathSignalPair.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

/// How a signal's value is formed from the sample.
enum SignalComplexMode : int32_t {
  SIGNAL_PLAIN = 0,
  /// x + iy of a demodulator, realz + i imagz of an impedance sample.
  SIGNAL_COMPLEX_PAIR = 1,
  /// "theta", "phasez".
  SIGNAL_ANGLE = 2,
  /// "df": the derivative of the phase.
  SIGNAL_PHASE_DERIVATIVE = 3,
};

/// What the FFT of a frequency-domain signal yields.
enum SignalFftOperation : int32_t {
  FFT_OPERATION_NONE = 0,
  FFT_OPERATION_REAL = 1,
  FFT_OPERATION_IMAG = 2,
  FFT_OPERATION_ABS = 3,
  FFT_OPERATION_PHASE = 4,
  /// The demodulator filter's response on the spectrum's frequencies.
  FFT_OPERATION_FILTER = 5,
};

class DataAcquisitionModuleSigInfo : public ModuleSigInfo {
public:
  /// Every flag false, every number 0.
  explicit DataAcquisitionModuleSigInfo(std::string name = std::string()) : signalName(std::move(name)) {}

  /// The description of a subscribed signal. QVException "Signal info
  /// missing - check subscription." when it has none of this kind.
  static const DataAcquisitionModuleSigInfo& get(const SignalSubscription& signal);

  /// Adds `signalIndex`, and for a complex pair `imagIndex`, unless present.
  void addSignalIndices(std::vector<uint64_t>& items) const override;

  /// As subscribed ("x", "xiy", "realz"); empty for the module's own
  /// subscriptions of a plain node.
  std::string signalName;
  bool isFft = false;
  bool isAverage = false;
  bool isPower = false;
  bool isStdDev = false;
  /// Index of the value in the sample record (selectSignal); the real part
  /// of a complex pair.
  uint64_t signalIndex = 0;
  /// Index of the imaginary part of a complex pair.
  uint64_t imagIndex = 0;
  int32_t complexMode = SIGNAL_PLAIN;
  int32_t fftOperation = FFT_OPERATION_NONE;
};

/// The description of the signal that `pair` (node path, signal name and
/// the words after it, lower case) names, or null when the module does not
/// record it: an unknown name, a selector out of its place or a demodulator
/// number above maxDemodulatorIndex. Each refusal logs its one line (an
/// error; unknown trailing words a warning).
std::shared_ptr<DataAcquisitionModuleSigInfo> describeSignal(const PathSignalPair& pair);

/// The largest demodulator number a subscription may name.
constexpr uint64_t maxDemodulatorIndex = 255;

/// For a demodulator sample path ("/dev8/demods/3/sample", any case): true
/// with the demodulator number, saturated at the largest 64-bit value.
bool isDemodSamplePath(const std::string& path, uint64_t& index);

/// The position of `index` in a node's signal indices; not there, 0 with
/// the error "Unknown signal index, using first registered signal.".
uint64_t findSignalIndex(const std::vector<uint64_t>& indices, uint64_t index);

/// "real" 1, "imag" 2, "abs" 3, "phase" 4; anything else 0.
int32_t complexSelectorFromName(const std::string& name);

} // namespace impl
} // namespace vextro
