#pragma once
// The version of this build, as result files and the Python module report it.

#include <string>

namespace vextro {

/// The release text of the build ("24.10").
std::string buildRelease();
/// The release text, a point and the build revision ("24.10.70000").
std::string buildVersion();

} // namespace vextro
