/*
 * Picks the instruction back end: Vosket for its own device type, Talumbo for every other value.
 */
#include "CodeGen/AsmCommandsImpl.hpp"

namespace vextro {

std::unique_ptr<AsmCommandsImpl> createAsmCommandsImpl(DeviceType deviceType) {
  if (deviceType == DEVICE_TYPE_VOSKET) {
    return std::make_unique<AsmCommandsImplVosket>();
  }
  return std::make_unique<AsmCommandsImplTalumbo>();
}

} // namespace vextro
