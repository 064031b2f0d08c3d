// The tick at which a recording transition cuts the data of one device.

#include "CoreNode/StreamingTransition.hpp"

#include "Logger.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace vextro {

tickType StreamingTransition::getTransitionTick(const std::string& device) const {
  for (const auto& entry : devices) {
    if (boost::algorithm::iequals(entry.first, device)) {
      return entry.second;
    }
  }
  // Another device's clock says nothing about this one's timestamps; tick 0
  // cuts nowhere, as a transition without entries does.
  if (!devices.empty()) {
    QV_LOG(warning) << "No transition tick for device '" << device << "'.";
  }
  return 0;
}

} // namespace vextro
