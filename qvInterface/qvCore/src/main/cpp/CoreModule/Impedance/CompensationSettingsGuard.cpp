// The device settings a compensation relies on: followed at every run step,
// taken at the first step, put back or found changed at the later ones.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "PlaceholderMap.hpp"

#include <cmath>

namespace vextro {
namespace impl {

namespace {

/// Ohm: the third load's defaults in four- and two-terminal mode.
constexpr double fourTerminalLoad = 1000;
constexpr double twoTerminalLoad = 100000;

constexpr char invalidatedText[] =
    "Calibration data were invalidated as some settings changed during compensation.";
constexpr char resetText[] = "Reseted following parameters as they were changed between compensation steps:";

bool holds(double value, double expected) {
  return std::abs(value - expected) < 1e-12;
}

} // namespace

void ImpedanceModuleImpl::trackDeviceInputs() {
  if (m_deviceId.empty()) {
    return;
  }
  const PlaceholderMap device("device", m_deviceId);
  const int64_t mode = connection().getInt(device.replace("/$device$/imps/0/mode"));
  if (mode != m_lastImpMode) {
    m_lastImpMode = mode;
    // A load chosen for the other mode's default follows the switch.
    const auto& load = m_loadResistanceParams[2];
    if (mode == 0 && holds(m_loads[2].first, twoTerminalLoad)) {
      load->warnIfDeprecated();
      load->set(fourTerminalLoad);
    } else if (mode == 1 && holds(m_loads[2].first, fourTerminalLoad)) {
      load->warnIfDeprecated();
      load->set(twoTerminalLoad);
    }
  }
  m_voltageInputSelect =
      static_cast<int32_t>(connection().getInt(device.replace("/$device$/imps/0/voltage/inputselect")));
  m_currentInputSelect =
      static_cast<int32_t>(connection().getInt(device.replace("/$device$/imps/0/current/inputselect")));
}

void ImpedanceModuleImpl::takeSettingsSnapshot() {
  const PlaceholderMap device("device", m_deviceId);
  for (size_t n = 0; n < guardedSettings.size(); ++n) {
    const GuardedSetting& setting = guardedSettings[n];
    m_snapshot[n] = guardedValue(setting.kind, connection().getInt(device.replace(setting.node)));
  }
  updateAuxInputFlags();
}

bool ImpedanceModuleImpl::checkSettingsUnchanged(bool reset) {
  const PlaceholderMap device("device", m_deviceId);
  std::string changes;
  for (size_t n = 0; n < guardedSettings.size(); ++n) {
    const GuardedSetting& setting = guardedSettings[n];
    const std::string node = device.replace(setting.node);
    if (guardedValue(setting.kind, connection().getInt(node)) == m_snapshot[n]) {
      continue;
    }
    changes += setting.changedMessage;
    if (reset) {
      // The inverts go back to what the compensation read at its start; the
      // input selections to the snapshot, like every other setting.
      int64_t value = m_snapshot[n];
      if (n == voltageInvertSetting) {
        value = m_voltageInvert ? 1 : 0;
      } else if (n == currentInvertSetting) {
        value = m_currentInvert ? 1 : 0;
      }
      connection().setInt(node, value);
    }
  }
  if (changes.empty()) {
    return false;
  }
  if (reset) {
    addMessage(StatusMessages::information, resetText + changes);
    return false;
  }
  m_calibMessages.clear();
  m_statusBits = 0;
  addMessage(StatusMessages::information, invalidatedText + changes);
  return true;
}

} // namespace impl
} // namespace vextro
