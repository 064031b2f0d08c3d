#pragma once
// Scope guard around the two-terminal measurements of an internal
// compensation: an Ondra device's voltage input is off meanwhile.

#include <cstdint>
#include <string>

namespace vextro {

class CoreConnection;

class SetVoltageInputOff {
public:
  /// For the Ondra family (4) writes 0 to "/<device>/sigins/0/on" (a
  /// failure propagates); for any other family does nothing.
  SetVoltageInputOff(int64_t deviceFamily, const std::string& device, CoreConnection& connection);
  /// Writes 1 to the node if the constructor wrote it; a failure is logged
  /// as a warning.
  ~SetVoltageInputOff();
  SetVoltageInputOff(const SetVoltageInputOff&) = delete;
  SetVoltageInputOff& operator=(const SetVoltageInputOff&) = delete;

private:
  CoreConnection& m_connection;
  std::string m_path;
  bool m_armed = false;
};

} // namespace vextro
