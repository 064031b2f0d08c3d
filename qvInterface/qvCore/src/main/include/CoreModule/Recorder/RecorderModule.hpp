#pragma once
// RecorderModule: the facade of the software-trigger recorder "trigger"
// (RecorderModuleImpl.hpp), which the record call creates. Constructing it
// connects the module and starts its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class RecorderModuleImpl;
}

class RecorderModule : public CoreBase {
public:
  /// `recordingTime` (s) sets the buffer size ("buffersize", 1 s at least),
  /// `flags` the poll flags of the recorded nodes ("flags").
  RecorderModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                 const std::string& baseDirectory, const std::string& sessionName, double recordingTime,
                 int32_t flags);

private:
  explicit RecorderModule(const boost::shared_ptr<impl::RecorderModuleImpl>& implementation);
};

} // namespace vextro
