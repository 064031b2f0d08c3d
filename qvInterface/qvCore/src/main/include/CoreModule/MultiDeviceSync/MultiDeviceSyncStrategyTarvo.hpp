#pragma once
// Synchronisation of Tarvo instruments by their own timestamp
// synchronisation: every device but the first runs on the external clock
// and waits for a common sync time, and a sync reset of the first device
// starts them together.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

namespace vextro {
namespace impl {

class MultiDeviceSyncStrategyTarvo : public MultiDeviceSyncModuleImpl::MultiDeviceSyncStrategyBase {
public:
  explicit MultiDeviceSyncStrategyTarvo(MultiDeviceSyncModuleImpl& module);

  /// The whole synchronisation in one call.
  uint32_t sync() override;
  /// Timestamps within 0.1 s.
  bool monitor() override;
  void stop() override;
  void prepare() override;
  /// Tarvo cannot: only a message.
  void phaseSync() override;
};

} // namespace impl
} // namespace vextro
