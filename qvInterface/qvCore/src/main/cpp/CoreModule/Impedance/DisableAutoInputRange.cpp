/*
 * Keeps the impedance auto input range off for the lifetime of an object: the constructor writes 0
 * and sets the signal input's autorange node to 1, and the destructor writes the auto input range
 * back to 1, whatever it was before.
 */
#include "CoreModule/Impedance/DisableAutoInputRange.hpp"

#include "CoreConnection/CoreConnection.hpp"
#include "Logger.hpp"

namespace vextro {

namespace {

const char* const kAutoInputRangePath = "/$device$/imps/0/auto/inputrange";

} // namespace

DisableAutoInputRange::DisableAutoInputRange(const std::string& device, CoreConnection& connection)
    : m_connection(connection), m_placeholders("device", device) {
  m_connection.setInt(m_placeholders.replace(kAutoInputRangePath), 0);
  try {
    m_connection.setInt(m_placeholders.replace("/$device$/sigins/0/autorange"), 1);
  } catch (...) {
    // The destructor will not run: the auto range must not stay off.
    restore();
    throw;
  }
}

DisableAutoInputRange::~DisableAutoInputRange() {
  restore();
}

// Swallows every exception, because it runs in the destructor and inside the constructor's
// handler, where the first error has to be the one rethrown.
void DisableAutoInputRange::restore() noexcept {
  try {
    m_connection.setInt(m_placeholders.replace(kAutoInputRangePath), 1);
  } catch (...) {
    QV_LOG(warning) << "Could not change back to auto mode after compensation.";
  }
}

} // namespace vextro
