/*
 * Builds the AWG implementation and hands that one shared object to CoreBase, which keeps it,
 * starts the module and forwards the calls; the second constructor lets the base receive it.
 */
#include "CoreModule/AWG/AwgModule.hpp"

#include "CoreModule/AWG/AwgModuleImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

AwgModule::AwgModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                     uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName)
    : AwgModule(boost::make_shared<impl::AwgModuleImpl>(threadContext, host, port, apiLevel, baseDirectory,
                                                        sessionName)) {}

AwgModule::AwgModule(const boost::shared_ptr<impl::AwgModuleImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
