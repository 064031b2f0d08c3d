/*
 * Builds the shared implementation object from the constructor arguments and hands it to CoreBase,
 * so construction is all that happens here.
 */
#include "CoreModule/Recorder/RecorderModule.hpp"

#include "CoreModule/Recorder/RecorderModuleImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

RecorderModule::RecorderModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                               uint32_t apiLevel, const std::string& baseDirectory,
                               const std::string& sessionName, double recordingTime, int32_t flags)
    : RecorderModule(boost::make_shared<impl::RecorderModuleImpl>(
          threadContext, host, port, apiLevel, baseDirectory, sessionName, recordingTime, flags)) {}

// The constructor above delegates to this one, so CoreBase receives a complete implementation.
RecorderModule::RecorderModule(const boost::shared_ptr<impl::RecorderModuleImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
