#pragma once
// PllAdvisor: the facade of the PLL advisor module "pllAdvisor"
// (PllAdvisorImpl.hpp). Constructing it connects the module and starts its
// thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class PllAdvisorImpl;
}

class PllAdvisor : public CoreBase {
public:
  PllAdvisor(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
             const std::string& baseDirectory, const std::string& sessionName);

private:
  explicit PllAdvisor(const boost::shared_ptr<impl::PllAdvisorImpl>& implementation);
};

} // namespace vextro
