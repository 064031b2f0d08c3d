// What the impedance module takes from the chosen device: its family's
// defaults, range tables and open reference, and its frequency limits.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "CoreModule/ModuleDevice.hpp"
#include "CoreModule/Impedance/OpenReference.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace vextro {
namespace impl {

namespace {

constexpr int64_t familyPoints = 201;
constexpr char pellasNotImplemented[] = "Impedance Analyzer not implemented for Pellas device family";
constexpr char illegalDeviceType[] = "Illegal device type";

} // namespace

// The finished steps belonged to the former device, so the status is cleared first. Family and
// board revision must be read before setDeviceDefaults, which chooses by them, and the limits come
// last because they overwrite the start and stop frequencies of the defaults. With an empty device
// id the last known family is used again.
void ImpedanceModuleImpl::onDeviceChange() {
  m_statusBits = 0;
  if (!m_deviceId.empty()) {
    m_deviceFamily = getDeviceFamily(connection(), m_deviceId);
    if (m_deviceFamily == DEVICE_FAMILY_ONDRA) {
      const std::vector<uint8_t> revision = connection().getByte(
          PlaceholderMap("device", m_deviceId).replace("/$device$/system/boardrevisions/0"));
      m_hardwareRevision.assign(revision.begin(), revision.end());
    }
  }
  setDeviceDefaults();
  updateFrequencyLimits();
}

void ImpedanceModuleImpl::setDeviceDefaults() {
  switch (m_deviceFamily) {
  case DEVICE_FAMILY_TARVO:
    setTarvoDefaults();
    break;
  case DEVICE_FAMILY_ONDRA:
    setOndraDefaults();
    break;
  case DEVICE_FAMILY_PELLAS:
    QV_LOG(warning) << pellasNotImplemented;
    break;
  default:
    QV_LOG(error) << illegalDeviceType;
    break;
  }
}

// The values are assigned to the members directly; start and stop are set once more, through their
// parameters, in updateFrequencyLimits.
void ImpedanceModuleImpl::setTarvoDefaults() {
  m_freqStart = 1000;
  m_freqStop = 1e8;
  setSampleCount(familyPoints);
  m_internalOpenCapacitance = 2e-14;
  m_internalOpenStrayCapacitance = strayCapacitance;
  m_internalOpenResistance = 5e10;
  m_internalShortOffset = 0;
  m_voltageInputSelect = 1;
  m_currentInputSelect = 0;
  m_outputChannel = 0;
  // Without a reference, completeTrace leaves a measured open alone instead of deriving it from
  // the load.
  m_openReference.clear();
  CalibRangeTables tables = tarvoCalibRanges();
  m_internalCalibRanges = std::move(tables.internal);
  m_userCalibRanges = std::move(tables.user);
  m_highImpedanceCalibRanges = std::move(tables.highImpedance);
}

// The board revision decides about the open reference and the internal open capacitance, so
// onDeviceChange has to read it beforehand.
void ImpedanceModuleImpl::setOndraDefaults() {
  m_freqStart = 80;
  m_freqStop = 1e7;
  setSampleCount(familyPoints);
  m_openReference.clear();
  // Only the beginning is compared, so a longer revision text such as 1.3x matches as well.
  // Whatever is neither 1.3 nor 1.5, an empty text included, takes the values of revision 1.4.
  if (boost::algorithm::istarts_with(m_hardwareRevision, "1.3")) {
    m_openReference = ondraOpenReference(OpenReferenceBoard::revision13);
    m_internalOpenCapacitance = 3.09e-13;
  } else if (boost::algorithm::istarts_with(m_hardwareRevision, "1.5")) {
    QV_LOG(warning) << "Found hardware version 1.5. This should not happen. Please report.";
  } else {
    m_openReference = ondraOpenReference(OpenReferenceBoard::revision14);
    m_internalOpenCapacitance = 3.33e-13;
  }
  m_internalOpenStrayCapacitance = strayCapacitance;
  m_internalOpenResistance = 1e14;
  m_internalShortOffset = 0;
  m_voltageInputSelect = 0;
  m_currentInputSelect = 0;
  m_outputChannel = 0;
  CalibRangeTables tables = ondraCalibRanges();
  m_internalCalibRanges = std::move(tables.internal);
  m_userCalibRanges = std::move(tables.user);
  m_highImpedanceCalibRanges = std::move(tables.highImpedance);
}

// Sets the sweep limits through the parameters, which the constructor binds to m_freqStart and
// m_freqStop. Families without a case of their own get the same 1 kHz to 100 MHz as Tarvo.
void ImpedanceModuleImpl::updateFrequencyLimits() {
  // Without a device the last device's maximum stands: there is no node to
  // read.
  if (!m_deviceId.empty()) {
    m_maxFrequency = connection().getDouble(
        PlaceholderMap("device", m_deviceId).replace("/$device$/system/properties/maxfreq"));
  }
  double lower = 1000;
  double upper = 1e8;
  switch (m_deviceFamily) {
  case DEVICE_FAMILY_TARVO:
    break;
  case DEVICE_FAMILY_ONDRA:
    lower = 80;
    // The device's own maximum can only lower the limit: 5e6 gives 5e6, while 5e7 still gives 1e7.
    upper = std::min(1e7, m_maxFrequency);
    break;
  case DEVICE_FAMILY_PELLAS:
    QV_LOG(warning) << pellasNotImplemented;
    break;
  default:
    QV_LOG(error) << illegalDeviceType;
    break;
  }
  m_freqStartParam->warnIfDeprecated();
  m_freqStartParam->set(lower);
  m_freqStopParam->warnIfDeprecated();
  m_freqStopParam->set(upper);
  // The expected steps depend on the family too: internal mode needs 5 on Tarvo and 13 elsewhere,
  // so a device change has to recompute them.
  m_expectedStatusParam->set(expectedStatusForMode(m_calibMode, m_deviceFamily, m_highImpedanceLoad));
}

} // namespace impl
} // namespace vextro
