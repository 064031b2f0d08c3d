/*
 * Gives a stepwise procedure a wait that does not block: startWait() stores the outcome steps and
 * timeout, and each waitForReady() call polls once and picks the step that follows.
 */
#include "CoreModule/MultiDeviceSync/SteppedSyncProcedure.hpp"

namespace vextro {
namespace impl {

namespace {
constexpr uint32_t doneState = 4;
constexpr uint32_t millisecondsPerRunStep = 100;
} // namespace

void SteppedSyncProcedure::startWait(MultiDeviceSyncModuleImpl& module, const std::string& timeoutMessage,
                                     uint32_t timeoutMs, uint32_t nextStep) {
  m_timeoutMessage = timeoutMessage;
  m_timeoutMs = timeoutMs;
  m_nextStep = nextStep;
  m_step = m_waitStep;
  module.waitCounter() = 0;
}

void SteppedSyncProcedure::waitForReady(MultiDeviceSyncModuleImpl& module) {
  if (module.allDevicesReady(doneState)) {
    m_step = m_nextStep;
    return;
  }
  // With 5000 ms the limit is 50, so the 52nd unsuccessful poll fails. Readiness is tested first
  // and wins even then.
  if (module.waitCounter() > m_timeoutMs / millisecondsPerRunStep) {
    module.setMessage(m_timeoutMessage);
    m_step = m_failureStep;
  }
  ++module.waitCounter();
}

} // namespace impl
} // namespace vextro
