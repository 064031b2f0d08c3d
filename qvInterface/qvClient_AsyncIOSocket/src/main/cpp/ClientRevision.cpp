/*
 * Joins the release text and the revision number fixed at build time into one version text.
 */
#include "BuildVersion.hpp"
#include "ConnectionStateImpl.hpp"

namespace vextro {

uint64_t clientBuildRevision() {
  return QV_BUILD_REVISION;
}

std::string buildRelease() {
  return QV_BUILD_RELEASE;
}

std::string buildVersion() {
  return buildRelease() + "." + std::to_string(clientBuildRevision());
}

} // namespace vextro
