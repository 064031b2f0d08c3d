#pragma once
// Result curve of an advisor: header fields and the columns "grid", "x" and
// "y", one entry per point.

#include "CoreNode/CoreNodeTypes.hpp"
#include "HugePageAllocator.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

/// Kind of advisor curve; stored in `sampleformat`. Any value is accepted.
enum AdvisorResultType_enum : uint8_t {
  ADVISOR_RESULT_FREQUENCY = 0,
  ADVISOR_RESULT_TIME = 1,
};

/// A column of an advisor curve; long ones are mapped with huge pages.
using AdvisorColumn = HugePageVector<double>;

struct CoreAdvisorWave {
  /// Answer of a lookup that finds no column of the asked name.
  mutable AdvisorColumn spareDouble;
  /// Kept beside spareDouble as in the sweeper wave; no lookup returns it.
  std::vector<unsigned long> spareUnsigned;
  tickType timestamp = 0;
  size_t samplecount = 0;
  uint8_t flags = 0;
  uint8_t sampleformat = 0;
  std::map<std::string, AdvisorColumn> columns;

  /// Header fields 0; "grid", "x" and "y" empty.
  CoreAdvisorWave();
  /// "grid", "x" and "y" of `sampleCount` NaN each.
  CoreAdvisorWave(AdvisorResultType_enum type, size_t sampleCount, uint8_t flags);
  /// The three vectors as "grid", "x" and "y" (temporaries are moved in,
  /// not copied); `samplecount` is the grid's length. Vectors of different
  /// lengths throw QVAPIException "Illegal size of vectors in
  /// CoreAdvisorWave.".
  CoreAdvisorWave(AdvisorResultType_enum type, uint8_t flags, AdvisorColumn grid, AdvisorColumn x,
                  AdvisorColumn y);

  /// The column `name`; none: logs "Signal '<name>' not found." and answers
  /// the spare vector resized to `samplecount` (added entries NaN).
  AdvisorColumn& getVector(const std::string& name);
  const AdvisorColumn& getVector(const std::string& name) const;
};

/// A column of `length` zeros, and a copy of `values`.
AdvisorColumn zeroColumn(size_t length);
template <class Values> AdvisorColumn copiedColumn(const Values& values) {
  return AdvisorColumn(values.begin(), values.end());
}

/// A new timestamped node holding `wave` as the only sample of its one
/// chunk, whose header has flag bit 0x10 set: the node form of an
/// advisor-wave module parameter. The caller copies the parameter's wave
/// under the parameter's mutex.
std::shared_ptr<qvNode> advisorWaveNode(const CoreAdvisorWave& wave);

} // namespace vextro
