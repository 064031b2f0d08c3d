/*
 * Public face of the sweeper: the first constructor creates the implementation and delegates to
 * the second, which hands it to CoreBase as a shared pointer. The class itself adds no sweep logic
 * here.
 */
#include "CoreModule/Sweeper/SweeperModule.hpp"

#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

SweeperModule::SweeperModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                             uint32_t apiLevel, const std::string& baseDirectory,
                             const std::string& sessionName)
    : SweeperModule(boost::make_shared<impl::SweeperModuleImpl>(threadContext, host, port, apiLevel,
                                                                baseDirectory, sessionName)) {}

SweeperModule::SweeperModule(const boost::shared_ptr<impl::SweeperModuleImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
