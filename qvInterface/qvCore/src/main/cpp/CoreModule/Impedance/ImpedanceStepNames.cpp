/*
 * Turns a step index into the identifier of its data, where LLL mode renames the first three; the
 * unlisted indices 5 to 7 and those above 10 throw.
 */
#include "CoreModule/Impedance/ImpedanceStepNames.hpp"

#include "QVException.hpp"

namespace vextro {

std::string impedanceStep2String(ImpedanceCalibMode_enum mode, size_t index) {
  const bool lll = mode == CALIB_MODE_LLL;
  switch (index) {
  case 0:
    return lll ? "LOAD0" : "SHORT";
  case 1:
    return lll ? "LOAD1" : "OPEN";
  case 2:
    return lll ? "LOAD2" : "LOAD";
  case 3:
    // Same text as index 1 in LLL mode.
    return "LOAD1";
  case 4:
    return "LOAD2";
  case 8:
    return "COMMONMODE";
  case 9:
    return "SHORT2PT";
  case 10:
    return "LOAD2PT";
  default:
    QV_THROW(QVException("Unhandled zIndex when making POINTS XY identifier."));
  }
}

} // namespace vextro
