#pragma once
// ZoomFFTModule: the facade of the zoom FFT module "zoomFFT"
// (ZoomFFTModuleImpl.hpp). Constructing it connects the module and starts
// its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class ZoomFFTModuleImpl;
}

class ZoomFFTModule : public CoreBase {
public:
  ZoomFFTModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                const std::string& baseDirectory, const std::string& sessionName);

private:
  explicit ZoomFFTModule(const boost::shared_ptr<impl::ZoomFFTModuleImpl>& implementation);
};

} // namespace vextro
