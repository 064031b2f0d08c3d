#pragma once
// What the sweeper keeps per device of its device list: the device's clock
// and family, and one record per demodulator, impedance channel and boxcar.
// The device list sets the `subscribed` flags; sweep preparation fills the
// other channel fields at every execute.

#include "DeviceFamily.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace impl {

struct SweeperDemod {
  /// The demodulator follows the swept oscillator (fast mode).
  bool controlled = false;
  bool subscribed = false;
  bool sinc = false;
  uint64_t harmonic = 1;
  uint64_t order = 1;
  double timeConstant = std::numeric_limits<double>::quiet_NaN();
  double rate = std::numeric_limits<double>::quiet_NaN();
  uint64_t oscillator = 0;
  /// Noise-equivalent bandwidth of timeConstant at order.
  double bandwidth = std::numeric_limits<double>::quiet_NaN();
  uint64_t samplesPerPoint = 1;
  /// Measures voltage or current of a subscribed impedance channel.
  bool usedByImpedance = false;

  /// Subscribed or serving a subscribed impedance channel.
  bool inUse() const { return subscribed || usedByImpedance; }
};

struct SweeperImpedance {
  bool enabled = false;
  bool controlled = false;
  bool subscribed = false;
  double demodRate = std::numeric_limits<double>::quiet_NaN();
  /// The demodulator that measures the current.
  uint64_t currentDemod = 0;
};

struct SweeperBoxcar {
  bool enabled = false;
  bool subscribed = false;
};

struct SweeperDevice {
  /// A record for `serial` with the initial values of a device not yet read.
  explicit SweeperDevice(std::string serial) : serial(std::move(serial)) {}

  /// The first demodulator in use: (true, index), or (false, 0).
  std::pair<bool, uint64_t> firstDemodInUse() const;
  /// "/<serial>/demods/<demod>/<leaf>"
  std::string demodPath(size_t demod, const char* leaf) const;
  /// "/<serial>/oscs/<oscillator>/freq"
  std::string oscillatorFrequencyPath(uint64_t oscillator) const;

  std::string serial;
  int32_t deviceFamily = DEVICE_FAMILY_TARVO;
  /// Settings go out as a plain set followed by an echo of the device
  /// instead of a synchronous set (family 1).
  bool setWithEcho = false;
  /// Seconds per device clock tick.
  double timeBase = 1.0 / 210e6;
  /// Smallest oscillator frequency step, Hz: 2 / timeBase / 2^48.
  double frequencyResolution = 1.4921397450962104e-06;
  std::vector<SweeperDemod> demods;
  std::vector<SweeperImpedance> impedances;
  std::vector<SweeperBoxcar> boxcars;
  uint64_t suppressRefreshTimestamp = 0;
  bool frequencyChangeSeen = false;
  bool hasControlledDemod = false;
  uint64_t frequencyChangeTimestamp = 0;
  /// The device's full grid node path.
  std::string gridPath;
};

/// The grid node (relative to the device) is an oscillator frequency.
bool isFrequencyGridNode(const std::string& gridNode);

} // namespace impl
} // namespace vextro
