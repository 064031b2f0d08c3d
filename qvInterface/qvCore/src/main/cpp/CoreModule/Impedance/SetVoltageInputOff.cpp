/*
 * Keeps signal input 0 of an Ondra device switched off while the object lives and switches it on
 * at the end; other families are left alone.
 */
#include "CoreModule/Impedance/SetVoltageInputOff.hpp"

#include "CoreConnection/CoreConnection.hpp"
#include "DeviceFamily.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"

namespace vextro {

SetVoltageInputOff::SetVoltageInputOff(int64_t deviceFamily, const std::string& device, CoreConnection& connection)
    : m_connection(connection), m_path(PlaceholderMap("device", device).replace("/$device$/sigins/0/on")) {
  if (deviceFamily == DEVICE_FAMILY_ONDRA) {
    m_connection.setInt(m_path, 0);
    m_armed = true;
  }
}

SetVoltageInputOff::~SetVoltageInputOff() {
  // Not armed means that the input was not touched here.
  if (!m_armed) {
    return;
  }
  try {
    m_connection.setInt(m_path, 1);
  } catch (...) {
    QV_LOG(warning) << "Could not turn voltage on after 2T compensation.";
  }
}

} // namespace vextro
