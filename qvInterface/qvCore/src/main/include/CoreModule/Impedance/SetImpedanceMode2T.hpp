#pragma once
// Scope guard around the two-terminal measurements of a compensation step:
// the impedance channel measures in two-terminal mode meanwhile.

#include <string>

namespace vextro {

class CoreConnection;

class SetImpedanceMode2T {
public:
  /// Writes 1 to "/<device>/imps/0/mode"; a failure propagates.
  SetImpedanceMode2T(const std::string& device, CoreConnection& connection);
  /// Writes 0 to the same node; a failure is logged as a warning.
  ~SetImpedanceMode2T();
  SetImpedanceMode2T(const SetImpedanceMode2T&) = delete;
  SetImpedanceMode2T& operator=(const SetImpedanceMode2T&) = delete;

private:
  CoreConnection& m_connection;
  std::string m_path;
};

} // namespace vextro
