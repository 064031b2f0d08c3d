#pragma once
// Listing of module parameters by path patterns.

#include "CoreModule/ModuleParam.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

/// `prefix` + key for every key of `parameters` (in their order) that
/// `pattern` matches entirely, without regard to case; each "*" stands for
/// one path level, and the recursive flag (1) of `flags` adds every level
/// below. A pattern with other characters than letters, digits, "_", "/"
/// and "*" gives no paths and the warning "Invalid path expression in
/// listNodes(). Returning empty node list.".
std::vector<std::string> matchModuleParams(const std::string& pattern, const std::string& prefix, uint32_t flags,
                                           const std::map<std::string, ModuleParamBase::Ptr_t>& parameters);

} // namespace impl
} // namespace vextro
