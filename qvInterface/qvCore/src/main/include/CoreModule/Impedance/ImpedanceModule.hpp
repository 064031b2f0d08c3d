#pragma once
// ImpedanceModule: the facade of the impedance module "impedanceModule"
// (ImpedanceModuleImpl.hpp). Constructing it connects the module, creates
// its sweeper submodule and starts its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class ImpedanceModuleImpl;
}

class ImpedanceModule : public CoreBase {
public:
  ImpedanceModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                  uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);

private:
  explicit ImpedanceModule(const boost::shared_ptr<impl::ImpedanceModuleImpl>& implementation);
};

} // namespace vextro
