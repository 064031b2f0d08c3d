// The limit frequencies below which each current range is the minimum
// current range, checked against the load traces of a compensation.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "CoreModule/Impedance/ComputeBandwidth.hpp"
#include "CoreModule/Impedance/Filter.hpp"
#include "Logger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

namespace {

// Fewer points than this make findFreqLimitsMinRange keep the standard limits.
constexpr double minRangePointsPerDecade = 25;
/// A, searched for a range entry of 0 after a positive limit.
constexpr double minRangeSmallestRange = 1e-7;
// Absolute, in A. The neighbours 1e-7 and 1e-8 lie 9e-8 apart and stay distinct.
constexpr double minRangeMatchTolerance = 1e-9;
/// The scan for a range's trace stops at a trace below this share of it.
constexpr double minRangeScanEnd = 0.9;
// Share of the smoothed maximum at which a load trace counts as falling off.
constexpr double minRangeCompareShare = 0.9996;
// Ratio of the last usable frequency to the first, so one decade.
constexpr double minRangeUsableBand = 10;
constexpr double minRangeInitialLimit = 1e9;
// Differs from every real index as long as there are at most 100 traces. The first match then
// always computes a limit, and the initial one is not compared.
constexpr size_t minRangeNoTrace = 100;

/// The last current range of a trace; NaN, which matches nothing, for a
/// trace without one.
double lastCurrentRange(const CalibTrace& trace) {
  return trace.currentRanges.empty() ? std::numeric_limits<double>::quiet_NaN() : trace.currentRanges.back();
}

bool sameRange(double a, double b) {
  return std::fabs(a - b) < minRangeMatchTolerance;
}

/// The trace measured on `range`, or else on its partner range next to
/// it, looking from `first` on; the trace count when there is none.
size_t findRangeTrace(const std::vector<CalibTrace>& traces, size_t first, double range, double partner) {
  // Relies on traces sorted from large to small ranges, so the scan can stop once they fall below
  // the range. For 1e-4 A in traces of 1e-2, 1e-3 and 1e-5 A it stops at index 2, whose range is
  // the partner, and returns 2.
  const size_t count = traces.size();
  if (first >= count) {
    return count;
  }
  size_t stop = first;
  for (size_t j = first; j < count; ++j) {
    const double c = lastCurrentRange(traces[j]);
    if (sameRange(c, range)) {
      return j;
    }
    if (c < minRangeScanEnd * range || j + 1 == count) {
      stop = j;
      break;
    }
  }
  // The trace before the stop is tried first. When the scan stops at once, this looks one trace
  // back before `first`, which lets a range reuse the trace found for its predecessor.
  if (stop > 0 && sameRange(lastCurrentRange(traces[stop - 1]), partner)) {
    return stop - 1;
  }
  if (sameRange(lastCurrentRange(traces[stop]), partner)) {
    return stop;
  }
  return count;
}

void logLimitUpdate(double range, double oldLimit, double newLimit) {
  QV_LOG(debug) << "Range = " << range << "A. Old LimitFreq = " << oldLimit
                << "Hz, new LimitFreq = " << newLimit << "Hz.";
}

} // namespace

// Finds the frequency at which a load trace starts to fall off, looking no further than the
// standard limit. The magnitudes are compared with a share of the smoothed maximum, so that a
// single noisy peak does not set the level. Input that can't be judged gives the standard limit
// back.
double ImpedanceModuleImpl::computeFreqLimitsMinRange(const std::vector<std::complex<double>>& trace,
                                                      const std::vector<double>& frequencies,
                                                      double standardLimit) {
  if (trace.empty() || trace.size() != frequencies.size()) {
    QV_LOG(error)
        << "ImpedanceModuleImpl::computeFreqLimitsMinRange: input not usable. Return std. frequency "
           "limit.";
    return standardLimit;
  }
  std::vector<std::complex<double>> smoothed;
  MovingAverageFilter().filter(trace, smoothed);
  std::vector<double> magnitudes;
  std::vector<double> smoothedMagnitudes;
  double maximum = 0;
  size_t last = 0;
  for (size_t k = 0; k < trace.size(); ++k) {
    magnitudes.push_back(std::abs(trace[k]));
    smoothedMagnitudes.push_back(std::abs(smoothed[k]));
    maximum = std::max(maximum, smoothedMagnitudes.back());
    // A point is taken before the next frequency is tested, so the lists hold at least one entry
    // and `last` is valid.
    last = k;
    if (k + 1 == trace.size() || frequencies[k + 1] > standardLimit) {
      break;
    }
  }
  // Also when the first frequency lies beyond the limit already.
  if (frequencies[last] / frequencies[0] < minRangeUsableBand) {
    QV_LOG(warning) << "Less than 1 decade covered for actual range. Return std. Freq Limit.";
    return standardLimit;
  }
  const BandwidthIndex index =
      ComputeBandwidth::computeIndex(smoothedMagnitudes, magnitudes, minRangeCompareShare * maximum, true);
  // A negative index means that no such point was found.
  return index.index < 0 ? standardLimit : frequencies[static_cast<size_t>(index.index)];
}

// Checks the trace of range k against the frequency of entry k-1, its upper edge, and lowers that
// edge where the trace falls off earlier. The work is done on a copy of the table, so each return
// of false leaves `calib` as it was.
bool ImpedanceModuleImpl::findFreqLimitsMinRange(CalibTraces& calib, bool twoTerminal) {
  // From 1 kHz to 1 MHz are 3 decades, so 75 points are enough and 74 are not.
  if ((std::log10(calib.stop) - std::log10(calib.start)) * minRangePointsPerDecade >
      static_cast<double>(calib.points)) {
    QV_LOG(warning) << "Not enough points (need 25pts/decade minimum) are measured to execute "
                       "findFreqLimitsMinRange. Use standard limits in Cal Data.";
    return false;
  }
  std::vector<FreqLimit> limits = twoTerminal ? calib.freqLimit2T : calib.freqLimit4T;
  if (limits.size() < 2) {
    return false;
  }
  double prevLimit = limits[0].freq;
  double newLimit = minRangeInitialLimit;
  size_t lastMatched = minRangeNoTrace;
  size_t traceIndex = 0;
  bool changed = false;
  for (size_t k = 1; k < limits.size(); ++k) {
    double range = limits[k].range;
    // A range of 0 after a limit of 0 marks the end of the table. After a positive limit it still
    // stands for a real range, the smallest one.
    if (range == 0) {
      if (prevLimit == 0) {
        break;
      }
      if (prevLimit > 0) {
        range = minRangeSmallestRange;
      }
    }
    // Written as a negation so that a NaN frequency is skipped too.
    if (!(limits[k].freq < m_freqStop)) {
      QV_LOG(warning) << "Compensated range does not cover frequency range in which " << range
                      << "A is minimum range. Keep std. Limit Freq.";
      continue;
    }
    // A range that is no current range has neither a decade nor a trace.
    const bool usableRange = range > 0 && std::isfinite(range);
    size_t match = calib.traces.size();
    if (usableRange) {
      // Ranges pair up by decade: 1e-3 A rounds to 3, which is odd, and gets 1e-2 A; 1e-4 A rounds
      // to 4 and gets 1e-5 A. The pairing works the same way from either side.
      const bool oddDecade = static_cast<int64_t>(std::fabs(std::log10(range)) + 0.5) % 2 != 0;
      const double partner = oddDecade ? range * 10 : range / 10;
      QV_LOG(status) << "Search freq limit for setting minimum current range for range = " << range
                     << " A and partnerRange = " << partner << "A.";
      match = findRangeTrace(calib.traces, traceIndex, range, partner);
    }
    if (match == calib.traces.size()) {
      QV_LOG(warning) << "No matching trace was found for current range " << range
                      << "A. Keep original limit.";
      continue;
    }
    // Both ranges of a pair can land on the same trace. Its limit is computed for the first and
    // reused for the second.
    if (match != lastMatched) {
      lastMatched = match;
      const CalibTrace& trace = calib.traces[match];
      newLimit = computeFreqLimitsMinRange(trace.data[CALIB_DATA_LOAD], trace.frequency, prevLimit);
    }
    const double current = limits[k].freq;
    if (current > newLimit) {
      QV_LOG(warning) << "Frequency Limit for setting minimum current range for range " << range
                      << "A lays below frequency limit of next smaller minimum current range.";
      // The new limit lies even below the range's own lower edge, so both edges move, provided the
      // next entry stays at or below them. With 10 MHz, 300 kHz and 2 kHz, a new limit of 200 kHz
      // gives 200 kHz, 200 kHz and 2 kHz; one of 1 kHz would break the falling order.
      if (k + 1 < limits.size() && newLimit >= limits[k + 1].freq) {
        logLimitUpdate(range, prevLimit, newLimit);
        limits[k].freq = newLimit;
        limits[k - 1].freq = newLimit;
        changed = true;
      } else {
        QV_LOG(warning) << "Seems like a strong low pass efffect was measured during compensation. Will not "
                           "change limit frequencies.";
        // Drops the changes made for earlier ranges as well.
        return false;
      }
    } else if (prevLimit > newLimit) {
      logLimitUpdate(range, prevLimit, newLimit);
      // Limits are lowered, not raised: 10 MHz becomes 5 MHz if the trace falls off there.
      limits[k - 1].freq = newLimit;
      changed = true;
    } else {
      QV_LOG(debug) << "Kept original limit (" << prevLimit << "Hz) for range " << range << "A.";
    }
    // The next search starts at this trace, since smaller ranges come later in the list.
    traceIndex = lastMatched;
    prevLimit = limits[k].freq;
  }
  if (!changed) {
    return false;
  }
  (twoTerminal ? calib.freqLimit2T : calib.freqLimit4T) = limits;
  QV_LOG(debug) << "Swaped Frequencylimits successfully";
  return true;
}

} // namespace impl
} // namespace vextro
