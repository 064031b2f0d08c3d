/*
 * Keeps the table that maps a module name to a number and a creator function. It starts out with
 * the built-in modules, and registerModuleType can add to it or replace entries. findModuleType
 * looks a name up and throws when it finds no usable entry. Both hold the same mutex while they
 * touch the table, and the lookup returns a copy, so the caller can run the creator without the
 * lock.
 */
#include "CoreServer/ModuleTypes.hpp"

#include "CoreModule/AWG/AwgModule.hpp"
#include "CoreModule/DataAcquisition/DataAcquisitionModule.hpp"
#include "CoreModule/DeviceSettings/DeviceSettingsSave.hpp"
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModule.hpp"
#include "CoreModule/PrecompensationAdvisor/PrecompAdvisor.hpp"
#include "CoreModule/Recorder/RecorderModule.hpp"
#include "CoreModule/Scope/ScopeModule.hpp"
#include "CoreModule/Sweeper/SweeperModule.hpp"
#include "CoreModule/ZoomFFT/ZoomFFTModule.hpp"
#include "CoreModule/Impedance/ImpedanceModule.hpp"
#include "CoreModule/PidAdvisor/PidAdvisor.hpp"
#include "CoreModule/PllAdvisor/PllAdvisor.hpp"
#include "QVException.hpp"
#include "CoreModule/SaveEngine/SaveEngine.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vextro {

namespace {

// The one built-in type with a creator written out here: it also hands the buffer duration and the
// recorder flags to the constructor.
boost::shared_ptr<CoreBase> createRecorder(const ModuleArguments& a) {
  return boost::make_shared<RecorderModule>(a.failures, a.host, a.port, a.apiLevel, a.baseDirectory, a.sessionName,
                                            a.bufferDuration, a.recorderFlags);
}

// A module joins the library with its creator here, e.g.
// {"sweep", 11, createModuleFacade<SweeperModule>}.
std::vector<ModuleType> builtInTypes() {
  // Names must be unique, since the lookup takes the first match and would never reach a second
  // entry.
  return {
      {"sweep", 11, createModuleFacade<SweeperModule>},
      {"zoomFFT", 10, createModuleFacade<ZoomFFTModule>},
      {"deviceSettings", 12, createModuleFacade<DeviceSettingsSave>},
      {"record", 8, createRecorder},
      {"pllAdvisor", 20, createModuleFacade<PllAdvisor>},
      {"pidAdvisor", 19, createModuleFacade<PidAdvisor>},
      // The precompensation advisor reports itself as the PID advisor.
      {"precompensationAdvisor", 19, createModuleFacade<PrecompAdvisor>},
      {"saveEngine", 13, createModuleFacade<SaveEngine>},
      {"awgModule", 24, createModuleFacade<AwgModule>},
      {"impedanceModule", 18, createModuleFacade<ImpedanceModule>},
      {"multiDeviceSyncModule", 26, createModuleFacade<MultiDeviceSyncModule>},
      {"scopeModule", 6, createModuleFacade<ScopeModule>},
      {"dataAcquisitionModule", 7, createModuleFacade<DataAcquisitionModule>},
  };
}

// Guards the vector behind moduleTypes(): a push_back may move its elements while another thread
// searches them.
std::mutex typesMutex;

std::vector<ModuleType>& moduleTypes() {
  // Built on the first call, so a type can be registered even while static objects of other files
  // are still being initialized.
  static std::vector<ModuleType> types = builtInTypes();
  return types;
}

} // namespace

ModuleType findModuleType(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(typesMutex);
    const auto& types = moduleTypes();
    const auto found =
        std::find_if(types.begin(), types.end(), [&](const ModuleType& type) { return type.name == name; });
    // An entry with an empty creator counts as not found, so registering a known name without a
    // creator makes that module unavailable.
    if (found != types.end() && found->create) {
      return *found;
    }
  }
  QV_THROW(QVAPINotFoundException(name));
}

void registerModuleType(const ModuleType& type) {
  std::lock_guard<std::mutex> lock(typesMutex);
  auto& types = moduleTypes();
  const auto found =
      std::find_if(types.begin(), types.end(), [&](const ModuleType& known) { return known.name == type.name; });
  // A known name is replaced in place, which keeps names unique: registering "sweep" again
  // overrides the built-in creator and number.
  if (found == types.end()) {
    types.push_back(type);
  } else {
    *found = type;
  }
}

} // namespace vextro
