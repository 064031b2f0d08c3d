#pragma once
// One calibration trace: the conditions it was measured under and, per
// calibration frequency, the complex values measured on each calibration
// standard, with interpolators between the frequencies.

#include "ImpedanceCalibration/InterpolatorComplexPchip.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vextro {

/// Number of data lists of a trace, one per calibration standard.
constexpr size_t kCalibDataLists = 6;
/// The data lists that have an interpolator, in interpolator order
/// (COMMONMODE has none).
constexpr std::array<size_t, 5> kInterpolatedCalibDataLists = {0, 1, 2, 4, 5};

/// Indices of the data lists.
enum CalibDataList_enum : size_t {
  CALIB_DATA_SHORT = 0,
  CALIB_DATA_OPEN = 1,
  CALIB_DATA_LOAD = 2,
  CALIB_DATA_COMMONMODE = 3,
  CALIB_DATA_SHORT2PT = 4,
  CALIB_DATA_LOAD2PT = 5
};

struct CalibTrace {
  using Complex = std::complex<double>;

  /// Label given by the impedance module; no file format stores it.
  std::string name;
  uint32_t flags = 0;
  uint32_t voltageChannel = 0;
  uint32_t currentChannel = 0;
  uint32_t outputChannel = 0;
  std::vector<float> voltageRanges;
  /// Current input ranges, A.
  std::vector<float> currentRanges;
  float extVoltageGain = 1;
  float extCurrentGain = 1;
  /// Parameters of the standards: (resistance, inductance) of the shorts,
  /// (resistance, capacitance) of the opens and loads.
  std::pair<double, double> shortRL{0, 0};
  std::pair<double, double> openRC{0, 0};
  std::pair<double, double> loadRC{0, 0};
  std::pair<double, double> short2TRL{0, 0};
  std::pair<double, double> open2TRC{0, 0};
  std::pair<double, double> load2TRC{0, 0};
  /// Calibration frequencies, Hz.
  std::vector<double> frequency;
  /// Values per standard (CalibDataList_enum); NaN + NaN i where not measured.
  std::array<std::vector<Complex>, kCalibDataLists> data;
  double voltageOffset = 0;
  double currentOffset = 0;
  /// One per entry of kInterpolatedCalibDataLists, over `frequency`.
  std::array<InterpolatorComplexPchip, kInterpolatedCalibDataLists.size()> interpolators;

  CalibTrace() = default;
  /// `points` NaN frequencies and, in every data list, `points` NaN values.
  CalibTrace(std::string name, size_t points);

  /// Prepares every interpolator from `frequency` and its data list.
  void prepareInterpolators();
};

} // namespace vextro
