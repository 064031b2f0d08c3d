/*
 * Decides whether a trace is complete enough to keep and whether open data was measured.
 */
#include "ImpedanceCalibration/CalibTraces.hpp"

#include "Logger.hpp"

#include <cmath>
#include <limits>

namespace vextro {

// Also changes the trace: a list whose length differs from the frequency list is replaced by NaN
// values. Only missing frequencies or ranges reject it.
bool CalibTraces::isTraceValid(CalibTrace& trace) {
  if (trace.frequency.empty()) {
    return false;
  }
  const size_t n = trace.frequency.size();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto& list : trace.data) {
    if (list.size() != n) {
      list.assign(n, CalibTrace::Complex(nan, nan));
    }
  }
  if (trace.voltageRanges.empty() || trace.currentRanges.empty()) {
    QV_LOG(status) << "Calib trace is invalid as some data is missing.";
    return false;
  }
  return true;
}

bool CalibTraces::isOpenDataMissing() const {
  if (traces.empty()) {
    return true;
  }
  // Judged by the first point of the first trace alone.
  const auto& open = traces.front().data[CALIB_DATA_OPEN];
  return open.empty() || std::isnan(open.front().real());
}

} // namespace vextro
