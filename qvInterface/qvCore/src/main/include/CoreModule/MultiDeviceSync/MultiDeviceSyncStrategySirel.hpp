#pragma once
// Synchronisation of Sirel generators on an external reference clock,
// joined in a ring by trigger cables: switch to the reference clock, find
// the ring by sending pulses from device to device and put the device list
// in ring order, measure the trigger lines and compensate their delays,
// then load one timestamp into every device. On request the oscillators of
// all devices are linked with one sync pulse.
//
// The reference clock wait and the ring search take one poll or one pulse
// per run step, so that no step keeps the module from answering requests.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"
#include "CoreModule/MultiDeviceSync/SteppedSyncProcedure.hpp"

#include <vector>

namespace vextro {
namespace impl {

class MultiDeviceSyncStrategySirel : public MultiDeviceSyncModuleImpl::MultiDeviceSyncStrategyBase {
public:
  explicit MultiDeviceSyncStrategySirel(MultiDeviceSyncModuleImpl& module);

  uint32_t sync() override;
  /// Every device still on the external reference clock.
  bool monitor() override;
  /// Synchronisation mode off, then command 0.
  void stop() override;
  void prepare() override;
  /// Links the oscillators of all devices once they are monitored.
  void phaseSync() override;

private:
  void setupReferenceClock();
  void waitForExternalClock();
  void discoverTriggerChain();
  /// One pulse from the chain's last device; appends the device that saw it.
  void searchPass();
  /// The pulse of the listed last device must reach the first device.
  bool closingTestPasses();
  struct PulseActivity {
    size_t devices = 0;
    /// The first device in list order that saw the pulse.
    size_t first = 0;
  };
  /// Which devices saw the pulse just sent.
  PulseActivity pulseActivity();
  void clearTriggers();
  void measureDelays();
  void syncTimestamps();
  void failSearch(const char* reason);
  void startWait(const char* timeoutMessage, uint32_t timeoutMs, uint32_t nextStep);
  bool allStarted(int64_t command);
  void commandAll(int64_t first, int64_t others);

  SteppedSyncProcedure m_procedure{11, 14};
  /// Polls of the reference clock that found a device not yet settled.
  uint32_t m_referenceClockRetries = 0;
  /// List positions in ring order, from the first device on.
  std::vector<size_t> m_chain;
};

} // namespace impl
} // namespace vextro
