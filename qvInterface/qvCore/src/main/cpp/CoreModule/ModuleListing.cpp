/*
 * Lists the module parameters whose whole path matches a wildcard pattern, in the map's key order.
 */
#include "CoreModule/ModuleListing.hpp"

#include "CoreModule/ModulePath.hpp"
#include "Logger.hpp"
#include "NodePath.hpp"

namespace vextro {
namespace impl {

std::vector<std::string> matchModuleParams(const std::string& pattern, const std::string& prefix, uint32_t flags,
                                           const std::map<std::string, ModuleParamBase::Ptr_t>& parameters) {
  std::vector<std::string> paths;
  if (!isValidNodePath(pattern)) {
    QV_LOG(warning) << "Invalid path expression in listNodes(). Returning empty node list.";
    return paths;
  }
  const boost::regex expression = wildcardToRegex(pattern, flags);
  for (const auto& entry : parameters) {
    // The expression is held against the bare key, and the prefix is added only to the result, so
    // a pattern has to come without it.
    if (boost::regex_match(entry.first, expression)) {
      paths.push_back(prefix + entry.first);
    }
  }
  return paths;
}

} // namespace impl
} // namespace vextro
