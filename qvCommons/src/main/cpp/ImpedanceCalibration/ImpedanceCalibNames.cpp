/*
 * Turns calibration modes and input numbers into the names used in the JSON calibration file,
 * throwing for values without a name.
 */
#include "ImpedanceCalibration/ImpedanceCalibNames.hpp"

#include "QVException.hpp"

namespace vextro {

namespace {

// The numbers 0, 8 and 9 have to match calibJsonInput in the JSON reader, or a written file would
// load with other inputs.
std::string impedanceInputName(int64_t input, const char* firstInput) {
  switch (input) {
  case 0:
    return firstInput;
  case 8:
    return "AUXIN1";
  case 9:
    return "AUXIN2";
  default:
    QV_THROW(QVException("Invalid number for impedance input."));
  }
}

} // namespace

std::string impedanceCalibrationModeToString(ImpedanceCalibMode_enum mode) {
  switch (mode) {
  case CALIB_MODE_NONE:
    return "NONE";
  case CALIB_MODE_SO:
    return "SO";
  case CALIB_MODE_L:
    return "L";
  case CALIB_MODE_SL:
    return "SL";
  case CALIB_MODE_OL:
    return "OL";
  case CALIB_MODE_SOL:
    return "SOL";
  case CALIB_MODE_LLL:
    return "LLL";
  case CALIB_MODE_INTERNAL:
    return "INTERNAL";
  }
  // Reached by a value that matches no case.
  QV_THROW(QVException("Invalid ImpedanceCalibMode_enum value"));
}

std::string impedanceCurrentInputNumberToString(int64_t input) {
  return impedanceInputName(input, "CURRENTINPUT1");
}

std::string impedanceVoltageInputNumberToString(int64_t input) {
  return impedanceInputName(input, "VOLTAGEINPUT1");
}

} // namespace vextro
