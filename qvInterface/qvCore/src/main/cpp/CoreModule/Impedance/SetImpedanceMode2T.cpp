/*
 * Holds the device's impedance mode at 1 for the lifetime of the object and writes 0 at its end,
 * whatever was set before.
 */
#include "CoreModule/Impedance/SetImpedanceMode2T.hpp"

#include "CoreConnection/CoreConnection.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"

namespace vextro {

SetImpedanceMode2T::SetImpedanceMode2T(const std::string& device, CoreConnection& connection)
    : m_connection(connection), m_path(PlaceholderMap("device", device).replace("/$device$/imps/0/mode")) {
  m_connection.setInt(m_path, 1);
}

SetImpedanceMode2T::~SetImpedanceMode2T() {
  // An exception leaving a destructor would end the program.
  try {
    m_connection.setInt(m_path, 0);
  } catch (...) {
    QV_LOG(warning) << "Could not change impedance mode after compensation.";
  }
}

} // namespace vextro
