#pragma once
// Column lookup shared by the result waves: a name without column is logged
// and answered with the wave's spare vector instead of an exception.

#include "HugePageAllocator.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace vextro {
namespace detail {

/// The column `name`; none: logs the error "Signal '<name>' not found." and
/// returns `spare` resized to `count`, entries added being NaN (double) or 0.
const std::vector<double>& findColumn(const std::map<std::string, std::vector<double>>& columns,
                                      std::vector<double>& spare, size_t count, const std::string& name);
const HugePageVector<double>& findColumn(const std::map<std::string, HugePageVector<double>>& columns,
                                         HugePageVector<double>& spare, size_t count, const std::string& name);
const std::vector<unsigned long>& findColumn(const std::map<std::string, std::vector<unsigned long>>& columns,
                                             std::vector<unsigned long>& spare, size_t count,
                                             const std::string& name);

/// Logs the error that a lookup of `name` found no column.
void reportMissingColumn(const std::string& name);

} // namespace detail
} // namespace vextro
