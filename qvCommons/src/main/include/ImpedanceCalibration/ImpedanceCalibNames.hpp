#pragma once
// Calibration modes and impedance inputs, with the names the calibration
// files use for them.

#include <cstdint>
#include <string>

namespace vextro {

/// Which calibration standards a compensation measures.
enum ImpedanceCalibMode_enum : int32_t {
  CALIB_MODE_NONE = 0,
  CALIB_MODE_SO = 3,
  CALIB_MODE_L = 4,
  CALIB_MODE_SL = 5,
  CALIB_MODE_OL = 6,
  CALIB_MODE_SOL = 7,
  CALIB_MODE_LLL = 8,
  CALIB_MODE_INTERNAL = 16
};

/// "NONE", "SO", "L", "SL", "OL", "SOL", "LLL" or "INTERNAL"; any other
/// value throws QVException "Invalid ImpedanceCalibMode_enum value".
std::string impedanceCalibrationModeToString(ImpedanceCalibMode_enum mode);

/// Names of the input numbers 0, 8 and 9: "CURRENTINPUT1" (or
/// "VOLTAGEINPUT1"), "AUXIN1", "AUXIN2"; any other number throws
/// QVException "Invalid number for impedance input.".
std::string impedanceCurrentInputNumberToString(int64_t input);
std::string impedanceVoltageInputNumberToString(int64_t input);

} // namespace vextro
