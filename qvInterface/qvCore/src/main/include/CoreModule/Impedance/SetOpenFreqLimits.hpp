#pragma once
// Scope guard of the open step of an impedance compensation: replaces the
// device's frequency limits of the minimum current range by the limits for
// open measurements and puts the previous limits back when it goes.

#include "ImpedanceCalibration/CalibTraces.hpp"
#include "PlaceholderMap.hpp"

#include <cstddef>
#include <string>

namespace vextro {

class CoreConnection;

class SetOpenFreqLimits {
public:
  /// Reads the limits in force from the device's "system" nodes, then
  /// writes the open-measurement limits to its "raw" nodes (32 plain sets).
  /// Read and write errors propagate; when a write fails, the nodes written
  /// so far get their previous values back first.
  SetOpenFreqLimits(const std::string& device, CoreConnection& connection);
  /// Writes the previous limits back to the "raw" nodes, index by index.
  /// A failing write is logged as a warning; the others are still made.
  ~SetOpenFreqLimits();
  SetOpenFreqLimits(const SetOpenFreqLimits&) = delete;
  SetOpenFreqLimits& operator=(const SetOpenFreqLimits&) = delete;

private:
  /// One limit node: table, index and field.
  struct LimitNode {
    bool twoTerminal;
    size_t index;
    bool range;
  };

  void savePreviousLimits();
  /// Writes `count` nodes from `nodes` on with their saved values.
  void writeSavedLimits(const LimitNode* nodes, size_t count);
  std::string path(const char* branch, const LimitNode& node);

  CoreConnection& m_connection;
  PlaceholderMap m_placeholders;
  /// Only its frequency-limit tables are used: the device's previous limits.
  CalibTraces m_saved;
};

} // namespace vextro
