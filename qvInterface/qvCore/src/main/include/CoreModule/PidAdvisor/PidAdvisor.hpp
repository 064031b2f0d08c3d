#pragma once
// PidAdvisor: the facade of the PID advisor module "pidAdvisor"
// (PidAdvisorImpl.hpp). Constructing it starts the module thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class PidAdvisorImpl;
}

class PidAdvisor : public CoreBase {
public:
  PidAdvisor(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
             const std::string& baseDirectory, const std::string& sessionName);
  /// Runs a module made beforehand.
  explicit PidAdvisor(const boost::shared_ptr<impl::PidAdvisorImpl>& implementation);
};

} // namespace vextro
