/*
 * Public front of the multi-device synchronisation module: it builds the implementation object
 * from the connection settings and hands it to CoreBase.
 */
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModule.hpp"

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

MultiDeviceSyncModule::MultiDeviceSyncModule(ChildExceptionSlot* threadContext, const std::string& host,
                                             uint16_t port, uint32_t apiLevel, const std::string& baseDirectory,
                                             const std::string& sessionName)
    : MultiDeviceSyncModule(boost::make_shared<impl::MultiDeviceSyncModuleImpl>(threadContext, host, port, apiLevel,
                                                                                baseDirectory, sessionName)) {}

// The public constructor delegates here, so the implementation exists before CoreBase is
// initialised with it.
MultiDeviceSyncModule::MultiDeviceSyncModule(const boost::shared_ptr<impl::MultiDeviceSyncModuleImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
