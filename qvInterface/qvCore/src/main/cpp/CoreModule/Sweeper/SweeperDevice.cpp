#include "CoreModule/Sweeper/SweeperDevice.hpp"

#include <algorithm>
#include <iterator>

namespace vextro {
namespace impl {

std::pair<bool, uint64_t> SweeperDevice::firstDemodInUse() const {
  const auto found =
      std::find_if(demods.begin(), demods.end(), [](const SweeperDemod& d) { return d.inUse(); });
  if (found == demods.end()) {
    return {false, 0};
  }
  return {true, static_cast<uint64_t>(std::distance(demods.begin(), found))};
}

} // namespace impl
} // namespace vextro
