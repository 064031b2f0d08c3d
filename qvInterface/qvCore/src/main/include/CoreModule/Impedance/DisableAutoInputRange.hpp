#pragma once
// Scope guard around a load measurement of an impedance compensation:
// switches the impedance channel's automatic input range off while the
// measurement runs.

#include "PlaceholderMap.hpp"

#include <string>

namespace vextro {

class CoreConnection;

class DisableAutoInputRange {
public:
  /// Writes 0 to "/<device>/imps/0/auto/inputrange", then 1 to
  /// "/<device>/sigins/0/autorange". A failing write propagates; when the
  /// second one fails, the first is undone before.
  DisableAutoInputRange(const std::string& device, CoreConnection& connection);
  /// Writes 1 to "/<device>/imps/0/auto/inputrange"; a failure is logged as
  /// a warning.
  ~DisableAutoInputRange();
  DisableAutoInputRange(const DisableAutoInputRange&) = delete;
  DisableAutoInputRange& operator=(const DisableAutoInputRange&) = delete;

private:
  void restore() noexcept;

  CoreConnection& m_connection;
  PlaceholderMap m_placeholders;
};

} // namespace vextro
