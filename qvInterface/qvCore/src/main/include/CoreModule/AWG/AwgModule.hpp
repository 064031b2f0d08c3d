#pragma once
// AwgModule: the facade of the AWG module "awgModule" (AwgModuleImpl.hpp).
// Constructing it connects the module and starts its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class AwgModuleImpl;
}

class AwgModule : public CoreBase {
public:
  AwgModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
            const std::string& baseDirectory, const std::string& sessionName);
  /// Runs a module made beforehand (tests pace it and give it their compiler first).
  explicit AwgModule(const boost::shared_ptr<impl::AwgModuleImpl>& implementation);
};

} // namespace vextro
