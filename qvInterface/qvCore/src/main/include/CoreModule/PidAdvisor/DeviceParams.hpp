#pragma once
// Model constants of one instrument family for the PID advisor, with the
// kinds of the PID's input and output signals on that family.

#include <cstdint>
#include <map>
#include <string>

namespace vextro {
namespace impl {

/// Kinds of PID input signals; the model tells only these two apart from
/// the demodulator signals.
enum PidInputSignalType_enum : int64_t {
  PID_INPUT_FILTERED = 1,
  PID_INPUT_DIRECT = 10,
};

/// Kinds of PID output signals the model tells apart.
enum PidOutputSignalType_enum : int64_t {
  PID_OUTPUT_PLAIN = 0,
  PID_OUTPUT_HARMONIC = 1,
  PID_OUTPUT_SIGNED_HARMONIC = 2,
  PID_OUTPUT_FILTERED = 3,
  PID_OUTPUT_PLAIN_OTHER = 4,
};

struct DeviceParams {
  /// Fills every field but the type from the family of `type`. Logs an
  /// error and throws QVAPIException "Unknown device type." for a type of
  /// no known family; both maps are then empty and the rest is unchanged.
  void setDeviceType(const std::string& type);

  double filteredInputDelay = 1e-6;
  double filteredInputBandwidth = 100000;
  double filteredOutputDelay = 1.1e-6;
  double filteredOutputBandwidth = 7e6;
  double demodInputDelay = 2e-7;
  double directInputDelay = 2e-8;
  double demodDelay = 1.2e-6;
  double outputDelay = 4.6e-7;
  double extraOutputDelay = 1e-7;
  double dLimitBandwidth = 1.4e7;
  double pidRate = 14062500;
  double maxFrequency = 6e8;
  /// Phase-per-frequency factors of the model are -360 instead of +360.
  bool invertPhase = true;
  std::string deviceType;
  std::map<int64_t, PidInputSignalType_enum> inputSignalTypes;
  std::map<int64_t, PidOutputSignalType_enum> outputSignalTypes;
};

} // namespace impl
} // namespace vextro
