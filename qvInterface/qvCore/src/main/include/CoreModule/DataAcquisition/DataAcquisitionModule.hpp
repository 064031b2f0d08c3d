#pragma once
// DataAcquisitionModule: the facade of the data acquisition module
// "dataAcquisitionModule" (DataAcquisitionModuleImpl.hpp). Constructing it
// connects the module and starts its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class DataAcquisitionModuleImpl;
}

class DataAcquisitionModule : public CoreBase {
public:
  DataAcquisitionModule(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                        uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  /// Over an implementation made elsewhere (tests reach it that way).
  explicit DataAcquisitionModule(const boost::shared_ptr<impl::DataAcquisitionModuleImpl>& implementation);
};

} // namespace vextro
