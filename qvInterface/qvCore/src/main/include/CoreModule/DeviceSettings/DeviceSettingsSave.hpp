#pragma once
// DeviceSettingsSave: the facade of the device settings module
// "deviceSettings" (DeviceSettingsSaveImpl.hpp). Constructing it connects
// the module and starts its thread.

#include "CoreModule/CoreBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace vextro {

namespace impl {
class DeviceSettingsSaveImpl;
}

class DeviceSettingsSave : public CoreBase {
public:
  DeviceSettingsSave(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                     const std::string& baseDirectory, const std::string& sessionName);

private:
  explicit DeviceSettingsSave(const boost::shared_ptr<impl::DeviceSettingsSaveImpl>& implementation);
};

} // namespace vextro
