#pragma once
// Display names of the calibration steps of an impedance compensation.

#include "ImpedanceCalibration/ImpedanceCalibNames.hpp"

#include <cstddef>
#include <string>

namespace vextro {

/// "SHORT", "OPEN", "LOAD" (in mode LLL "LOAD0", "LOAD1", "LOAD2") for
/// steps 0 to 2; "LOAD1", "LOAD2", "COMMONMODE", "SHORT2PT", "LOAD2PT"
/// for 3, 4, 8, 9 and 10. Any other index throws QVException "Unhandled
/// zIndex when making POINTS XY identifier.".
std::string impedanceStep2String(ImpedanceCalibMode_enum mode, size_t index);

} // namespace vextro
