#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

namespace vextro {
namespace impl {

void SweeperModuleImpl::resetState() {}

void SweeperModuleImpl::suppressImpedanceAutoRange(SweeperDevice& device, uint64_t timestamp) {
  for (size_t i = 0; i < device.impedances.size(); ++i) {
    if (device.impedances[i].enabled) {
      connection().asyncSetInt("/" + device.serial + "/imps/" + std::to_string(i) + "/auto/suppress", 1);
    }
  }
  device.suppressRefreshTimestamp = timestamp + static_cast<uint64_t>(10.0 / device.timeBase);
}

} // namespace impl
} // namespace vextro
