/*
 * Finds the first demodulator in use on a device, builds the device's node paths and recognises
 * grid nodes that set an oscillator frequency.
 */
#include "CoreModule/Sweeper/SweeperDevice.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <iterator>

namespace vextro {
namespace impl {

std::pair<bool, uint64_t> SweeperDevice::firstDemodInUse() const {
  const auto found =
      std::find_if(demods.begin(), demods.end(), [](const SweeperDemod& d) { return d.inUse(); });
  if (found == demods.end()) {
    // The index is meaningless when the flag is false.
    return {false, 0};
  }
  return {true, static_cast<uint64_t>(std::distance(demods.begin(), found))};
}

std::string SweeperDevice::demodPath(size_t demod, const char* leaf) const {
  return "/" + serial + "/demods/" + std::to_string(demod) + "/" + leaf;
}

std::string SweeperDevice::oscillatorFrequencyPath(uint64_t oscillator) const {
  return "/" + serial + "/oscs/" + std::to_string(oscillator) + "/freq";
}

bool isFrequencyGridNode(const std::string& gridNode) {
  // The pattern takes one digit and no device prefix: "oscs/0/freq" matches, "/dev1/oscs/0/freq"
  // does not.
  static const boost::regex frequencyGridNode("oscs/[0-9]/freq", boost::regex::icase);
  return boost::regex_match(gridNode, frequencyGridNode);
}

} // namespace impl
} // namespace vextro
