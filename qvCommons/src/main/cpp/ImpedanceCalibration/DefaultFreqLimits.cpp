/*
 * Fills both limit tables with built-in range and frequency pairs, padded with zero pairs to eight
 * entries, for headers without complete tables.
 */
#include "ImpedanceCalibration/CalibTraces.hpp"

#include "Logger.hpp"

namespace vextro {

void CalibTraces::setDefaultFreqLimits() {
  freqLimit4T = {{0.01, 10e6}, {0.001, 1e6}, {0.00001, 1000}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  freqLimit2T = {{0.01, 10e6}, {0.001, 1e6}, {0.0001, 50000}, {0.00001, 1000}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  QV_LOG(debug) << "Wrote default frequency limits for setting min current range to calib data.";
}

} // namespace vextro
