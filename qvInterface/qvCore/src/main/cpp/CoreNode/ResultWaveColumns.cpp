#include "CoreNode/ResultWaveColumns.hpp"

#include "CoreNode/CoreNodeTypes.hpp"
#include "Logger.hpp"

namespace vextro {
namespace detail {

namespace {

template <class V>
const std::vector<V>& findOrSpare(const std::map<std::string, std::vector<V>>& columns, std::vector<V>& spare,
                                  size_t count, const std::string& name, V fill) {
  const auto found = columns.find(name);
  if (found != columns.end()) {
    return found->second;
  }
  reportMissingColumn(name);
  spare.resize(count, fill);
  return spare;
}

} // namespace

const std::vector<double>& findColumn(const std::map<std::string, std::vector<double>>& columns,
                                      std::vector<double>& spare, size_t count, const std::string& name) {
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
