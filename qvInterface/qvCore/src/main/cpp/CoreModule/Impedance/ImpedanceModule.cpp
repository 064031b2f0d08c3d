/*
 * Wraps the impedance module's implementation for callers: the first constructor creates it from
 * the connection settings and delegates to the second, which hands the shared pointer to CoreBase,
 * so the module's behaviour lies in ImpedanceModuleImpl.
 */
#include "CoreModule/Impedance/ImpedanceModule.hpp"

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

ImpedanceModule::ImpedanceModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                                 uint32_t apiLevel, const std::string& baseDirectory,
                                 const std::string& sessionName)
    : ImpedanceModule(boost::make_shared<impl::ImpedanceModuleImpl>(threadContext, host, port, apiLevel,
                                                                    baseDirectory, sessionName)) {}

ImpedanceModule::ImpedanceModule(const boost::shared_ptr<impl::ImpedanceModuleImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
