#pragma once
// PrecompAdvisor: the facade of the precompensation advisor
// "precompensationAdvisor" (PrecompAdvisorImpl.hpp). Constructing it
// connects the module and starts its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class PrecompAdvisorImpl;
}

class PrecompAdvisor : public CoreBase {
public:
  PrecompAdvisor(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                 const std::string& baseDirectory, const std::string& sessionName);

private:
  explicit PrecompAdvisor(const boost::shared_ptr<impl::PrecompAdvisorImpl>& implementation);
};

} // namespace vextro
