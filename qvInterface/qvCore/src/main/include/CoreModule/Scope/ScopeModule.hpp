#pragma once
// ScopeModule: the facade of the scope module "scopeModule"
// (ScopeModuleImpl.hpp). Constructing it connects the module and starts
// its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class ScopeModuleImpl;
}

class ScopeModule : public CoreBase {
public:
  ScopeModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
              const std::string& baseDirectory, const std::string& sessionName);

private:
  explicit ScopeModule(const boost::shared_ptr<impl::ScopeModuleImpl>& implementation);
};

} // namespace vextro
