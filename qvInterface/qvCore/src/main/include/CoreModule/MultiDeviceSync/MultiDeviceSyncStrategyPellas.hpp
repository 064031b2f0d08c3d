#pragma once
// Synchronisation of Pellas instruments on a shared external clock, joined
// in a ring by trigger cables in list order: lock to the external clock,
// calibrate and measure the trigger lines, align the slower clocks, then load
// one timestamp into every device with a pulse sent around the ring.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"
#include "CoreModule/MultiDeviceSync/SteppedSyncProcedure.hpp"

namespace vextro {
namespace impl {

class MultiDeviceSyncStrategyPellas : public MultiDeviceSyncModuleImpl::MultiDeviceSyncStrategyBase {
public:
  explicit MultiDeviceSyncStrategyPellas(MultiDeviceSyncModuleImpl& module);

  uint32_t sync() override;
  /// Timestamps within 0.5 s and every device on the external clock.
  bool monitor() override;
  void stop() override;
  /// Ready and start to 0, then each device's place in the ring.
  void prepare() override;
  /// Pellas cannot: only a message.
  void phaseSync() override;

private:
  void enableExternalClock();
  void waitForExternalClock();
  void measureDelays();
  void startSlowClockSync();
  void syncTimestamps();
  void startWait(const char* timeoutMessage, uint32_t timeoutMs, uint32_t nextStep);

  SteppedSyncProcedure m_procedure{10, 13};
};

} // namespace impl
} // namespace vextro
