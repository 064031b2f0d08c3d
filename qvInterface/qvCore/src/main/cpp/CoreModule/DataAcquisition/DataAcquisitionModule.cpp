/*
 * Builds the public module object on top of its implementation. The first constructor creates the
 * implementation from the connection arguments and delegates to the second, which hands the shared
 * pointer to CoreBase; no acquisition work is done at this level.
 */
#include "CoreModule/DataAcquisition/DataAcquisitionModule.hpp"

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

DataAcquisitionModule::DataAcquisitionModule(ChildExceptionSlot* threadContext, const std::string& host,
                                             uint16_t port, uint32_t apiLevel,
                                             const std::string& baseDirectory, const std::string& sessionName)
    : DataAcquisitionModule(boost::make_shared<impl::DataAcquisitionModuleImpl>(
          threadContext, host, port, apiLevel, baseDirectory, sessionName)) {}

DataAcquisitionModule::DataAcquisitionModule(
    const boost::shared_ptr<impl::DataAcquisitionModuleImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
