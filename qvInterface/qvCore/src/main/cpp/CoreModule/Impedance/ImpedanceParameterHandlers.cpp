// Change callbacks of the impedance module's mode and compensation
// settings.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "ValueFormat.hpp"

#include <boost/format.hpp>

namespace vextro {
namespace impl {

namespace {

// The message in onCompensationSettingsChanged spells this number out, so both must change
// together.
constexpr int64_t maximumPoints = 1500;

} // namespace

void ImpedanceModuleImpl::onModeChanged() {
  const int64_t mode = m_modeParam->value();
  const bool highImpedanceLoad = m_highImpedanceLoadParam->value() != 0;
  // The old flag is read before it is overwritten. A new value of either the mode or the flag
  // starts over, while setting both to what they were keeps the finished steps.
  const bool previousFlag = m_highImpedanceLoad;
  m_highImpedanceLoad = highImpedanceLoad;
  if (mode == m_calibMode && highImpedanceLoad == previousFlag) {
    return;
  }
  const int64_t previousMode = m_calibMode;
  m_calibMode = mode;
  m_calibMessages.clear();
  // Bit n stands for finished step n, so the new mode starts with no step done.
  m_statusBits = 0;
  m_expectedStatusParam->set(expectedStatusForMode(mode, m_deviceFamily, highImpedanceLoad));
  m_stepParam->set(nextCalibrationStep());
  // The internal loads carry the device's stray capacitance, user loads none.
  if (previousMode == CALIB_MODE_INTERNAL && mode != CALIB_MODE_INTERNAL) {
    // A switch between two user modes takes neither branch and keeps the capacitances already
    // entered.
    for (const auto& capacitance : m_loadCapacitanceParams) {
      capacitance->set(0.0);
    }
  } else if (previousMode != CALIB_MODE_INTERNAL && mode == CALIB_MODE_INTERNAL) {
    // Entry 0 stays without stray capacitance. The list must hold at least one entry.
    m_loadCapacitanceParams[0]->set(0.0);
    for (size_t n = 1; n < m_loadCapacitanceParams.size(); ++n) {
      m_loadCapacitanceParams[n]->set(strayCapacitance);
    }
  }
}

void ImpedanceModuleImpl::onCompensationSettingsChanged() {
  // With no step done there is nothing to invalidate, and the messages stay as they are.
  if (m_statusBits != 0) {
    m_calibMessages.clear();
    addMessage(StatusMessages::information,
               "Calibration data were invalidated due to change in calibration settings.");
    m_statusBits = 0;
  }
  // This just informs. The stop frequency itself is capped in startCompensation, when the first
  // step runs.
  if (m_freqStop > m_maxFrequency) {
    const SiPrefix prefix = siPrefixFor("&#8486;", m_maxFrequency);
    addMessage(StatusMessages::information,
               (boost::format("Please choose a stop frequency below %0.0f %sHz.") %
                (m_maxFrequency * prefix.factor) % prefix.prefix)
                   .str());
  }
  if (m_sampleCount > maximumPoints) {
    setSampleCount(maximumPoints);
    addMessage(StatusMessages::information, "Maximum 1500 points are allowed for the user compensation.");
  }
}

void ImpedanceModuleImpl::setSampleCount(int64_t count) {
  // With the member set first, the parameter follows without calling back.
  m_sampleCount = count;
  m_sampleCountParam->set(count);
}

} // namespace impl
} // namespace vextro
