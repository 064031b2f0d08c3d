#pragma once
// Result of one sweep: header fields and named columns, one entry per sweep
// point. Double columns hold NaN and unsigned columns 0 until written.
//
// A lookup of a name without column never throws: it logs the error
// "Signal '<name>' not found." and answers a spare vector of `samplecount`
// entries (NaN, resp. 0, for entries it adds), or drops the written value.

#include "CoreNode/CoreNodeTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace vextro {

/// What a sweep sampled; selects the column lists. Stored in `sampleformat`.
enum SweepResultType_enum : uint8_t {
  SWEEP_RESULT_VALUE = 0,
  SWEEP_RESULT_DEMOD = 1,
  SWEEP_RESULT_IMPEDANCE = 2,
};

/// Running statistics of one signal over the samples of one sweep point.
struct SignalStatistics {
  uint64_t count = 0;
  double mean = 0.0;
  /// Sum of (x - old mean) * (x - new mean) over the samples.
  double deviationSquareSum = 0.0;
  double squareSum = 0.0;
};

struct CoreSweeperWave {
  /// Answers of lookups that find no column of the asked name.
  mutable std::vector<double> spareDouble;
  mutable std::vector<unsigned long> spareUnsigned;
  tickType timestamp = 0;
  size_t samplecount = 0;
  /// Bit 0: phase unwrapping, bit 1: sinc filter (set by the sweeper).
  uint8_t flags = 0;
  uint8_t sampleformat = 0;
  uint8_t sweepmode = 0;
  uint8_t bandwidthmode = 0;
  std::map<std::string, std::vector<double>> doubleColumns;
  std::map<std::string, std::vector<unsigned long>> unsignedColumns;

  /// No columns, header fields 0.
  CoreSweeperWave() = default;
  /// Every column of `type`, `sampleCount` entries each. A type other than
  /// 0, 1 and 2 throws QVAPIException "Unknown type for sweeper wave.".
  CoreSweeperWave(SweepResultType_enum type, size_t sampleCount, uint8_t flags, uint8_t sweepMode,
                  uint8_t bandwidthMode);

  /// The double (value_t double) or unsigned (value_t unsigned long) column
  /// names of `type` in list order; an unknown type throws as the constructor.
  template <class value_t>
  static std::vector<std::string> getNames(SweepResultType_enum type, value_t selector);

  /// Replaces the column `name` by a copy of `values`, creating it when missing.
  void setVector(const std::string& name, const std::vector<double>& values);
  void setVector(const std::string& name, const std::vector<unsigned long>& values);

  /// The spare unsigned vector resized to `n` (added entries 0).
  std::vector<unsigned long>& defaultVector(size_t n) const;

  /// The column `name` (getVector<unsigned long> for the unsigned columns).
  template <class value_t = double> std::vector<value_t>& getVector(const std::string& name);
  template <class value_t = double> const std::vector<value_t>& getVector(const std::string& name) const;

  /// Writes entry `index` of column `name`; an index beyond the column
  /// throws std::out_of_range and stores nothing.
  void setValue(const std::string& name, size_t index, double value);
  void setValue(const std::string& name, size_t index, unsigned long value);
  /// Catches calls with value and index swapped.
  template <class Index, class Value, std::enable_if_t<std::is_floating_point<Index>::value, int> = 0>
  void setValue(const std::string& name, Index index, Value value) = delete;

  /// Fill point `index` from `statistics` (mean, stddev and pwr per signal).
  /// A list shorter than the kind needs (8 entries for demodulator, 11 for
  /// impedance, 1 for plain values) throws std::out_of_range after the
  /// columns before the missing entry were written.
  void setPoint(uint64_t timestamp, const std::vector<SignalStatistics>& statistics, uint64_t setTimestamp,
                uint64_t nextTimestamp, size_t index, double grid, double bandwidth, double tc, double tcmeas,
                double settling);
  void setImpedancePoint(uint64_t timestamp, const std::vector<SignalStatistics>& statistics,
                         uint64_t setTimestamp, uint64_t nextTimestamp, size_t index, double grid,
                         double bandwidth, double tc, double tcmeas, double settling);
  void setValuePoint(uint64_t timestamp, const std::vector<SignalStatistics>& statistics, size_t index,
                     double grid, double bandwidth);

  /// Corrects column `signalName` by `reference`, interpolated over its
  /// column `gridName` at this wave's grid values (NaN outside its grid):
  /// mode 1 divides (NaN where the reference is 0), mode 4 subtracts, and
  /// modes 2 and 3 divide the complex pair of `signalName` and its partner
  /// column by the reference pair, writing the quotient into both columns;
  /// in mode 2 `signalName` is the real part (partner "imagz" for "realz",
  /// else "y"), in mode 3 the imaginary part (partner "realz" for "imagz",
  /// else "x"). Every result is computed from the values before the call,
  /// also when `reference` is this wave. Other modes change nothing.
  /// Throws QVAPIException, changing nothing, when this wave's grid or
  /// partner column is shorter than its signal column, or a reference
  /// column is shorter than the reference grid.
  void applyReference(const CoreSweeperWave& reference, const std::string& gridName,
                      const std::string& signalName, int mode);
};

/// Linear interpolation of `values` over an ascending `grid` at `x`; NaN
/// outside the grid. Fewer values than grid points throw QVAPIException.
double interpolateAscending(const std::vector<double>& grid, const std::vector<double>& values,
                            const double& x);
/// The same over a descending grid.
double interpolateDescending(const std::vector<double>& grid, const std::vector<double>& values,
                             const double& x);

} // namespace vextro
