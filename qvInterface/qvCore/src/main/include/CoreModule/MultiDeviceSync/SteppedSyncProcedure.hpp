#pragma once
// The step counter of a synchronisation that waits for the devices between
// its steps (Pellas, Sirel): a wait step polls the devices' ready nodes once
// per run step and either moves on to the step stored when the wait began or,
// past its time-out, to the failure step with the wait's message.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

#include <cstdint>
#include <string>

namespace vextro {
namespace impl {

class SteppedSyncProcedure {
public:
  SteppedSyncProcedure(uint32_t waitStep, uint32_t failureStep) : m_waitStep(waitStep), m_failureStep(failureStep) {}

  uint32_t step() const { return m_step; }
  void setStep(uint32_t step) { m_step = step; }

  /// Enters the wait step; the first check comes at the next run step.
  void startWait(MultiDeviceSyncModuleImpl& module, const std::string& timeoutMessage, uint32_t timeoutMs,
                 uint32_t nextStep);
  /// One check of the wait. The time-out counts run steps: 5000 ms fail at
  /// the 52nd check.
  void waitForReady(MultiDeviceSyncModuleImpl& module);

private:
  uint32_t m_step = 0;
  std::string m_timeoutMessage;
  uint32_t m_timeoutMs = 0;
  uint32_t m_nextStep = 0;
  const uint32_t m_waitStep;
  const uint32_t m_failureStep;
};

} // namespace impl
} // namespace vextro
