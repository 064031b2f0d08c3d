/*
 * Builds the public handle of the device settings module: one constructor creates the
 * implementation as a shared object and delegates to the other, which passes it to CoreBase.
 */
#include "CoreModule/DeviceSettings/DeviceSettingsSave.hpp"

#include "CoreModule/DeviceSettings/DeviceSettingsSaveImpl.hpp"

#include <boost/make_shared.hpp>

namespace vextro {

DeviceSettingsSave::DeviceSettingsSave(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                                       uint32_t apiLevel, const std::string& baseDirectory,
                                       const std::string& sessionName)
    : DeviceSettingsSave(boost::make_shared<impl::DeviceSettingsSaveImpl>(threadContext, host, port, apiLevel,
                                                                          baseDirectory, sessionName)) {}

// Accepts an implementation that already exists; the other constructor ends here too.
DeviceSettingsSave::DeviceSettingsSave(const boost::shared_ptr<impl::DeviceSettingsSaveImpl>& implementation)
    : CoreBase(implementation) {}

} // namespace vextro
