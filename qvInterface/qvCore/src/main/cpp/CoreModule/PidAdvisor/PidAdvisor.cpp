/*
 * Builds the public PidAdvisor around a shared impl::PidAdvisorImpl: one constructor creates the
 * implementation from the connection arguments and delegates to the other, which passes it on to
 * CoreBase.
 */
#include "CoreModule/PidAdvisor/PidAdvisor.hpp"

#include "CoreModule/PidAdvisor/PidAdvisorImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

PidAdvisor::PidAdvisor(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                       uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName)
    : PidAdvisor(boost::make_shared<impl::PidAdvisorImpl>(threadContext, host, port, apiLevel, baseDirectory,
                                                          sessionName)) {}

PidAdvisor::PidAdvisor(const boost::shared_ptr<impl::PidAdvisorImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
