/*
 * Looks up a result column by name and returns a reference to it, falling back to a spare column
 * supplied by the caller when the name is absent. The findColumn overloads differ in column type
 * and fill value, NaN for doubles and 0 for unsigned long, and share one template for the lookup.
 * A missing name is logged, and the caller still gets a column to read.
 */
#include "CoreNode/ResultWaveColumns.hpp"

#include "CoreNode/CoreNodeTypes.hpp"
#include "Logger.hpp"

namespace vextro {
namespace detail {

namespace {

template <class Column>
const Column& findOrSpare(const std::map<std::string, Column>& columns, Column& spare, size_t count,
                          const std::string& name, typename Column::value_type fill) {
  const auto found = columns.find(name);
  if (found != columns.end()) {
    return found->second;
  }
  reportMissingColumn(name);
  // resize fills only the elements it adds: an empty spare becomes count copies of fill, while
  // values already in it stay.
  spare.resize(count, fill);
  return spare;
}

} // namespace

const std::vector<double>& findColumn(const std::map<std::string, std::vector<double>>& columns,
                                      std::vector<double>& spare, size_t count, const std::string& name) {
  return findOrSpare(columns, spare, count, name, qvNaN);
}

const HugePageVector<double>& findColumn(const std::map<std::string, HugePageVector<double>>& columns,
                                         HugePageVector<double>& spare, size_t count, const std::string& name) {
  return findOrSpare(columns, spare, count, name, qvNaN);
}

const std::vector<unsigned long>& findColumn(const std::map<std::string, std::vector<unsigned long>>& columns,
                                             std::vector<unsigned long>& spare, size_t count,
                                             const std::string& name) {
  return findOrSpare(columns, spare, count, name, 0ul);
}

void reportMissingColumn(const std::string& name) {
  QV_LOG(error) << "Signal '" << name << "' not found.";
}

} // namespace detail
} // namespace vextro
