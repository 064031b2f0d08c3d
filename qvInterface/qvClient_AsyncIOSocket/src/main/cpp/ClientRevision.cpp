#include "ConnectionStateImpl.hpp"

namespace vextro {

uint64_t clientBuildRevision() {
  return QV_BUILD_REVISION;
}

} // namespace vextro
