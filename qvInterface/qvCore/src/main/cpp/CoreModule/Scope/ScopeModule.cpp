/*
 * Public handle of the scope module: it creates a ScopeModuleImpl and passes it to CoreBase,
 * through which it is driven. It adds no calls of its own and keeps no second pointer.
 */
#include "CoreModule/Scope/ScopeModule.hpp"

#include "CoreModule/Scope/ScopeModuleImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

ScopeModule::ScopeModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                         uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName)
    : ScopeModule(boost::make_shared<impl::ScopeModuleImpl>(threadContext, host, port, apiLevel,
                                                            baseDirectory, sessionName)) {}

ScopeModule::ScopeModule(const boost::shared_ptr<impl::ScopeModuleImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
