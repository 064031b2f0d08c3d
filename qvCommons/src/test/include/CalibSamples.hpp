#pragma once
// Calibration data for the format tests and the readers' fuzz seeds.

#include "ImpedanceCalibration/CalibTraces.hpp"

#include <cstddef>

namespace vextro {
namespace testing {

/// A trace of `points` frequencies from 1 kHz on, every list measured.
inline CalibTrace sampleCalibTrace(size_t points, uint32_t currentChannel = 0) {
  CalibTrace trace;
  for (size_t k = 0; k < points; ++k) {
    trace.frequency.push_back(1000.0 * (k + 1));
    for (size_t list = 0; list < kCalibDataLists; ++list) {
      trace.data[list].emplace_back(list + 1.0, 0.5 * k - 1);
    }
  }
  trace.flags = 3;
  trace.currentChannel = currentChannel;
  trace.voltageRanges = {3.0f, 0.3f};
  trace.currentRanges = {0.01f, 1e-6f};
  trace.shortRL = {0.1, 1e-9};
  trace.openRC = {1e9, 1e-12};
  trace.loadRC = {100, 0};
  trace.short2TRL = {0.2, 2e-9};
  trace.open2TRC = {2e9, 2e-12};
  trace.load2TRC = {200, 0};
  trace.voltageOffset = 0.25;
  trace.currentOffset = -0.5;
  return trace;
}

/// An SOL calibration of two traces with delays and the default tables.
inline CalibTraces sampleCalibTraces() {
  CalibTraces calib;
  calib.mode = CALIB_MODE_SOL;
  calib.device = "dev8";
  calib.time = "2026-12-18";
  calib.comment = "cable \"A\" <1k";
  calib.compDelay = {1e-9, 2e-9};
  calib.setDefaultFreqLimits();
  calib.traces.push_back(sampleCalibTrace(3));
  calib.traces.push_back(sampleCalibTrace(2));
  return calib;
}

} // namespace testing
} // namespace vextro
