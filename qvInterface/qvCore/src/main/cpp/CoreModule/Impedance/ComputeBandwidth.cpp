/*
 * Finds the bandwidth index, the last point at which the averaged signal still reaches the compare
 * value, by scanning for the first point below it and the last point not below it. The flag in the
 * result is true if the signal drops at most once; index -1 means no such point was found or the
 * signal never drops.
 */
#include "CoreModule/Impedance/ComputeBandwidth.hpp"

#include "Logger.hpp"

namespace vextro {

BandwidthIndex ComputeBandwidth::computeIndex(const std::vector<double>& avgVals, const std::vector<double>& origVals,
                                              const double& compareValue, bool warnMultiple) {
  if (avgVals.size() != origVals.size()) {
    QV_LOG(warning) << "ComputeBandwidth::computeIndex needs avgVals and origVals of same size.";
    return {false, -1};
  }
  const int32_t n = static_cast<int32_t>(avgVals.size());
  int32_t first = 0;
  while (first < n && !(avgVals[first] < compareValue)) {
    ++first;
  }
  if (first == n) {
    return {true, -1};
  }
  int32_t last = n - 1;
  while (last >= 0 && !(avgVals[last] >= compareValue)) {
    --last;
  }
  if (last < 0) {
    return {false, -1};
  }
  // Neighbouring results mean one clean drop: averages 1, 0.9, 0.6, 0.5 against 0.7 give first 2
  // and last 1, so the index is 1.
  if (first == last + 1) {
    return {true, last};
  }
  if (!warnMultiple) {
    return {false, last};
  }
  QV_LOG(debug) << "During bandwidth computation: found multiple points at which signal drops below compare Value.";
  // With several drops the threshold falls to the smallest original value before last. Averages 1,
  // 0.6, 0.9, 0.5 against 0.7 give last 2; if the second original value is 0.4, the last average
  // is still above it and the index becomes 3.
  double least = origVals[0];
  for (int32_t i = 1; i < last; ++i) {
    if (origVals[i] < least) {
      least = origVals[i];
    }
  }
  int32_t k = n - 1;
  while (k >= 0 && !(avgVals[k] >= least)) {
    --k;
  }
  return {false, k};
}

} // namespace vextro
