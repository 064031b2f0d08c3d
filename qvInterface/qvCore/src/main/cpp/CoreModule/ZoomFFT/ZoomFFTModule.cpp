/*
 * Wraps the zoom FFT implementation in the interface class. The public constructor builds the
 * implementation and delegates to the second one, which hands it to CoreBase, so both ways of
 * construction end in the same place.
 */
#include "CoreModule/ZoomFFT/ZoomFFTModule.hpp"

#include "CoreModule/ZoomFFT/ZoomFFTModuleImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

ZoomFFTModule::ZoomFFTModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                             uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName)
    : ZoomFFTModule(boost::make_shared<impl::ZoomFFTModuleImpl>(threadContext, host, port, apiLevel, baseDirectory,
                                                                sessionName)) {}

ZoomFFTModule::ZoomFFTModule(const boost::shared_ptr<impl::ZoomFFTModuleImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
