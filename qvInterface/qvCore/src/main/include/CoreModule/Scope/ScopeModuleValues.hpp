#pragma once
// The scope module's parameter values as its processors read them, and the
// two values the processing publishes through the run step.

#include <cstdint>

namespace vextro {

/// Bytes the records of one result node hold together at most: 100 records
/// of 2^20 samples on each of four channels (16 MiB as floats) fit.
constexpr uint64_t scopeHistoryBytes = uint64_t{1} << 31;
/// Address space the records of one result node take together at most, as
/// their headers announce them (zeros never written included); half the
/// process's address-space limit where that is less.
constexpr uint64_t scopeHistoryMappedBytes = uint64_t{1} << 36;

struct ScopeModuleValues {
  uint64_t historyLength = 100;
  /// The byte bound of the history; no parameter sets it.
  uint64_t historyBytes = scopeHistoryBytes;
  /// The address-space bound of the history; no parameter sets it either.
  uint64_t historyMappedBytes = scopeHistoryMappedBytes;
  bool clearHistory = false;
  /// Written by the run step, published when the flag is set.
  int64_t records = 0;
  bool recordsChanged = false;
  int64_t error = 0;
  bool errorChanged = false;
  double externalScaling = 1.0;
  /// 0 pass-through, 1 moving average, 2 pass-through, 3 FFT.
  int32_t mode = 1;
  bool lastReplace = false;
  int64_t averagerWeight = 10;
  bool averagerRestart = false;
  /// 0 linear, 1 PCHIP.
  int32_t resamplingMode = 0;
  int32_t fftWindow = 0;
  bool fftPower = false;
  bool fftSpectralDensity = false;
};

} // namespace vextro
