#pragma once
// How the sweeper's demodulators filter during a sweep: the smallest time
// constant the devices accept, the filter order of the sweep and, by
// bandwidth control mode (0 manual, 1 fixed, 2 automatic) and fast or slow
// mode, the filter orders, time constants, sinc filters and sample rates
// written to the demodulators or taken over from them. All device access
// goes through the given connection; device errors propagate.

#include "CoreConnection/CoreConnection.hpp"
#include "CoreModule/Sweeper/SweepPointPlan.hpp"
#include "CoreModule/Sweeper/SweeperDevice.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace vextro {
namespace impl {

/// The module settings the filter configuration reads.
struct SweepFilterSettings {
  /// 0: take the order of the first demodulator in use.
  int64_t filterOrder = 0;
  /// Noise-equivalent bandwidth of fixed mode, Hz.
  double bandwidth = 100.0;
  int32_t bandwidthControl = 2;
  double settlingInaccuracy = 0.01;
  double settlingTc = 5.0;
  double omegaSuppression = 60.0;
  bool sincFilter = false;
  bool fastMode = false;
};

/// What the configuration leaves for the plan and the module.
struct SweepFilterResult {
  uint64_t effectiveOrder = 4;
  /// A controlled demodulator in use met a sinc filter that was on.
  bool sincOn = false;
  /// The sweep bandwidth: the settings' one, or in manual and slow
  /// fixed/automatic mode the one chosen here.
  double bandwidth = 0.0;
  /// In manual mode the settling factor of the slowest demodulator.
  double settlingTc = 0.0;
  /// settlingFactor ... sincRequested filled; the rest untouched.
  SweepPlanInputs planInputs;
};

class SweepFilterConfiguration {
public:
  using DeviceAction = std::function<void(SweeperDevice&)>;

  /// `suppressImpedanceAutoRange` runs in fast mode for every device with
  /// impedance channels.
  SweepFilterConfiguration(CoreConnection& connection, std::vector<SweeperDevice>& devices,
                           const SweepFilterSettings& settings, DeviceAction suppressImpedanceAutoRange);

  /// Configures the demodulators of every device. Probes the minimum time
  /// constant first when `minTimeConstant` is 0 and a mode other than
  /// manual is on. QVAPIException "Order must be larger than zero." for a
  /// negative order read from a device.
  SweepFilterResult configure(double& minTimeConstant);

  /// The largest time constant the devices keep when demodulator `demod` is
  /// set to 1e-12 s. Each device gets its setting back: the fixed-mode time
  /// constant when an order and a positive bandwidth are set, otherwise the
  /// value read before the probe; also when the probe fails.
  double probeMinTimeConstant(uint64_t demod);

private:
  uint64_t chooseEffectiveOrder();
  void configureFastControlled(uint64_t order);
  void configureManual(SweepFilterResult& result, double minTimeConstant);
  void configureSlowControlled(SweepFilterResult& result);
  void readBackDemodulators(SweepFilterResult& result);
  /// Sets a device's time constant: plain set and echo for devices that set
  /// with echo, a synchronous set otherwise.
  void writeTimeConstant(const SweeperDevice& device, const std::string& path, double value);

  CoreConnection& m_connection;
  std::vector<SweeperDevice>& m_devices;
  SweepFilterSettings m_settings;
  DeviceAction m_suppressImpedanceAutoRange;
};

} // namespace impl
} // namespace vextro
