#pragma once
// SweeperModule: the facade of the sweeper module "sweep"
// (SweeperModuleImpl.hpp). Constructing it connects the module and starts
// its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class SweeperModuleImpl;
}

class SweeperModule : public CoreBase {
public:
  SweeperModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                const std::string& baseDirectory, const std::string& sessionName);

private:
  explicit SweeperModule(const boost::shared_ptr<impl::SweeperModuleImpl>& implementation);
};

} // namespace vextro
