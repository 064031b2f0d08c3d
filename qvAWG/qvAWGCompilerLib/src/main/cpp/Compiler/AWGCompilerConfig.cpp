/*
 * Maps a device name, in any letter case, to its device type; a name that matches neither device
 * ends in an exception carrying message 181.
 */
#include "Compiler/AWGCompilerConfig.hpp"

#include "Messages/ErrorMessages.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace vextro {

DeviceType AWGCompilerConfig::getDeviceTypeFromString(const std::string& name) {
  if (boost::algorithm::iequals(name, "talumbo")) {
    return DEVICE_TYPE_TALUMBO;
  }
  if (boost::algorithm::iequals(name, "vosket")) {
    return DEVICE_TYPE_VOSKET;
  }
  QV_THROW(QVAWGCompilerException(ErrorMessages::format(181, name)));
}

} // namespace vextro
