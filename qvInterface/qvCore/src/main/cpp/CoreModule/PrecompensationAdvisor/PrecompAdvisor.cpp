/*
 * Builds the advisor as a thin shell around its implementation: the first constructor creates a
 * shared PrecompAdvisorImpl from its arguments and delegates to the second, which hands it to
 * CoreBase.
 */
#include "CoreModule/PrecompensationAdvisor/PrecompAdvisor.hpp"

#include "CoreModule/PrecompensationAdvisor/PrecompAdvisorImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

PrecompAdvisor::PrecompAdvisor(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                               uint32_t apiLevel, const std::string& baseDirectory,
                               const std::string& sessionName)
    : PrecompAdvisor(boost::make_shared<impl::PrecompAdvisorImpl>(threadContext, host, port, apiLevel,
                                                                  baseDirectory, sessionName)) {}

PrecompAdvisor::PrecompAdvisor(const boost::shared_ptr<impl::PrecompAdvisorImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
