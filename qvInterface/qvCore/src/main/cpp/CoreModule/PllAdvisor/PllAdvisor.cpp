/*
 * Public face of the PLL advisor: it creates the implementation object from the connection
 * arguments and passes it to the base class as a shared pointer, so both constructors end in the
 * same place.
 */
#include "CoreModule/PllAdvisor/PllAdvisor.hpp"

#include "CoreModule/PllAdvisor/PllAdvisorImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

PllAdvisor::PllAdvisor(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                       uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName)
    : PllAdvisor(boost::make_shared<impl::PllAdvisorImpl>(threadContext, host, port, apiLevel, baseDirectory,
                                                          sessionName)) {}

PllAdvisor::PllAdvisor(const boost::shared_ptr<impl::PllAdvisorImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
