#pragma once
// Synchronisation of Ondra lock-ins: the first device drives a sync pulse
// to the others; once every device sees it, all load a timestamp two
// seconds ahead of the latest device time and restart their signal
// processing on the pulse. Mixed old and new boards get a warning.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

#include <string>
#include <vector>

namespace vextro {
namespace impl {

/// The warning for board revisions (such as "1.4") read from the devices in
/// order: empty unless some are older than 1.4 and not all are the same.
std::string checkHardwareRevisions(const std::vector<std::string>& revisions);

class MultiDeviceSyncStrategyOndra : public MultiDeviceSyncModuleImpl::MultiDeviceSyncStrategyBase {
public:
  explicit MultiDeviceSyncStrategyOndra(MultiDeviceSyncModuleImpl& module);

  uint32_t sync() override;
  /// Timestamps within 0.5 s and every device armed.
  bool monitor() override;
  /// Engine, pulse source and drive off.
  void stop() override;
  void prepare() override;
  /// Resets all oscillators of every device.
  void phaseSync() override;

private:
  /// False (with a message) when the timebase gives no tick count.
  bool timebaseUsable();
  void configure();
  void waitForSyncValid();
  void waitForSyncPulse();
  uint32_t waitForCompletion();
  // The degraded-precision warning for the devices' board revisions, or "".
  std::string revisionWarning();

  uint32_t m_step = 0;
  /// Ticks of two seconds at the first device's timebase.
  int64_t m_leadTicks = 0;
};

} // namespace impl
} // namespace vextro
