// The input ranges and the drive of one range condition of a compensation.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "Logger.hpp"
#include "PlaceholderMap.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace vextro {
namespace impl {

namespace {

// Waited after each gain or offset that was really changed.
constexpr std::chrono::milliseconds amplifierSettling{500};
/// V: the drive of an internal compensation.
constexpr double internalAmplitudeLimit = 0.3;
/// A change of the external amplifier's offset below this is none.
constexpr double offsetResolution = 1e-7;

/// The drive that keeps both inputs within `usable` of their ranges for a
/// load of `targetR` Ohm behind `seriesR` Ohm of source.
double driveFor(double targetR, double seriesR, double usable, const CalibRange& range, double maxAmplitude) {
  // Drive at which the current fills the usable share of its range. With 1000 Ohm behind 100 Ohm,
  // a share of 0.9 and a range of 1e-4 A, that is 1100 * 0.9 * 1e-4 = 0.099 V.
  const double current = (targetR + seriesR) * usable * range.currentRange;
  // A short has no voltage across it, so that bound drops out, and with it a division by 0.
  if (targetR == 0) {
    return std::min(current, maxAmplitude);
  }
  // Undoes the divider of source and load. With the numbers above and a 1 V range it allows 0.99
  // V, so the current is what limits the drive to 0.099 V.
  const double voltage = range.voltageRange * usable * (targetR + seriesR) / targetR;
  return std::min({voltage, current, maxAmplitude});
}

} // namespace

// Sets the input ranges of one range condition and the largest drive they allow, and returns that
// drive. A family that is not handled gets nothing written and returns the upper bound itself.
double ImpedanceModuleImpl::setRangesAndAmplitude(const CalibRange& range, double targetR) {
  PlaceholderMap map("device", m_deviceId);
  map.set("sigout", m_outputSelect);
  map.set("amplitude", m_outputDemod);
  const std::string amplitudeNode = map.replace("/$device$/sigouts/$sigout$/amplitudes/$amplitude$");
  // For a user compensation, the amplitude now set on the output is the upper bound. It has to be
  // read before the new drive overwrites it.
  double maxAmplitude = connection().getDouble(amplitudeNode);
  if (m_calibMode == CALIB_MODE_INTERNAL) {
    maxAmplitude = internalAmplitudeLimit;
  }
  double amplitude = maxAmplitude;
  switch (m_deviceFamily) {
  case DEVICE_FAMILY_TARVO: {
    const auto gain = [&](const char* node, uint64_t value) {
      const std::string path = map.replace(node);
      // Comparing first avoids the half second of settling when consecutive range conditions share
      // a gain.
      if (connection().getInt(path) != static_cast<int64_t>(value)) {
        connection().setInt(path, static_cast<int64_t>(value));
        std::this_thread::sleep_for(amplifierSettling);
      }
    };
    gain("/$device$/zctrls/0/tamp/0/currentgain", range.extCurrentGain);
    gain("/$device$/zctrls/0/tamp/0/voltagegain", range.extCurrentGainFactor);
    const std::string offsetNode = map.replace("/$device$/zctrls/0/tamp/0/offset");
    const double offset = connection().getDouble(offsetNode);
    // Compared with a tolerance, because a value read back from the device need not equal the
    // written one exactly.
    if (std::abs(offset - range.currentOffset) > offsetResolution) {
      connection().setDouble(offsetNode, range.currentOffset);
      QV_LOG(status) << "Changed TA offset from " << offset << " to " << range.currentOffset;
      std::this_thread::sleep_for(amplifierSettling);
    }
    connection().setDouble(map.replace("/$device$/sigins/0/range"), range.currentInputRange);
    connection().setDouble(map.replace("/$device$/sigins/1/range"), range.voltageRange);
    // The drive is bounded by currentRange, although input 0 was set to currentInputRange. Half of
    // each range is left as headroom.
    amplitude = driveFor(targetR, 50, 0.5, range, maxAmplitude);
    connection().setDouble(amplitudeNode, amplitude);
    break;
  }
  case DEVICE_FAMILY_ONDRA:
    connection().setDouble(map.replace("/$device$/currins/0/range"), range.currentRange);
    connection().setDouble(map.replace("/$device$/sigins/0/range"), range.voltageRange);
    amplitude = driveFor(targetR, 100, 0.9, range, maxAmplitude);
    connection().setDouble(amplitudeNode, amplitude);
    // Sized so that the drive fills 90 % of the output range: 0.27 V asks for 0.3 V.
    connection().setDouble(map.replace("/$device$/sigouts/$sigout$/range"), amplitude / 0.9);
    break;
  case DEVICE_FAMILY_PELLAS:
    QV_LOG(warning) << "Impedance Analyzer not implemented for Pellas device family.";
    return maxAmplitude;
  default:
    QV_LOG(error) << "Illegal device type.";
    return maxAmplitude;
  }
  // Reached just by the families whose ranges were set above, so the displayed values match the
  // device.
  m_displayCurrentRange = range.currentInputRange;
  m_displayVoltageRange = range.voltageRange;
  if (m_calibMode == CALIB_MODE_INTERNAL) {
    QV_LOG(status) << "Current input range set to " << range.currentInputRange
                   << ", voltage input range set to " << range.voltageRange << ".";
  }
  return amplitude;
}

} // namespace impl
} // namespace vextro
