#pragma once
// MultiDeviceSyncModule: the facade of the multi-device synchronisation
// module "multiDeviceSyncModule" (MultiDeviceSyncModuleImpl.hpp).
// Constructing it starts the module thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class MultiDeviceSyncModuleImpl;
}

class MultiDeviceSyncModule : public CoreBase {
public:
  MultiDeviceSyncModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                        uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  /// Runs a module made beforehand (tests pace it first).
  explicit MultiDeviceSyncModule(const boost::shared_ptr<impl::MultiDeviceSyncModuleImpl>& implementation);
};

} // namespace vextro
