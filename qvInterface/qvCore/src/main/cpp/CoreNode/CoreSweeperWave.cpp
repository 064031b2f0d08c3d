// Sweep result columns: the column lists per sweep kind, point fills from
// running statistics, reference correction and its interpolating look-ups.

#include "CoreNode/CoreSweeperWave.hpp"

#include "CoreNode/ResultWaveColumns.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <type_traits>

namespace vextro {

namespace {

// Column names of one sweep kind, split by element type. The constructor creates these columns,
// and setValue stores nothing under a name that has no column.
struct ColumnLists {
  std::vector<std::string> doubles;
  std::vector<std::string> unsigneds;
};

// Per signal S: its mean S, S + "stddev" and S + "pwr".
std::vector<std::string> withStatistics(std::vector<std::string> names,
                                        const std::vector<std::string>& signals) {
  for (const auto& signal : signals) {
    names.push_back(signal);
    names.push_back(signal + "stddev");
    names.push_back(signal + "pwr");
  }
  return names;
}

// The lists are built once, on first use, and live until the program ends, so the returned
// reference stays valid. For a demodulator sweep the double list has 5 + 7 * 3 = 26 names, for an
// impedance sweep 5 + 9 * 3 = 32.
const ColumnLists& columnLists(SweepResultType_enum type) {
  static const ColumnLists demod{withStatistics({"grid", "bandwidth", "tc", "tcmeas", "settling"},
                                                {"x", "y", "r", "phase", "frequency", "auxin0", "auxin1"}),
                                 {"count", "settimestamp", "nexttimestamp"}};
  static const ColumnLists impedance{
      withStatistics({"grid", "bandwidth", "tc", "tcmeas", "settling"},
                     {"realz", "imagz", "absz", "phasez", "frequency", "param0", "param1", "drive", "bias"}),
      {"count", "settimestamp", "nexttimestamp", "flags"}};
  // The single signal's statistics have no stem in their names, which is why setValuePoint passes
  // an empty stem to writeSignal.
  static const ColumnLists plain{{"grid", "bandwidth", "value", "stddev", "pwr"}, {"count"}};
  switch (type) {
  case SWEEP_RESULT_VALUE:
    return plain;
  case SWEEP_RESULT_DEMOD:
    return demod;
  case SWEEP_RESULT_IMPEDANCE:
    return impedance;
  }
  // Reached when the enum holds a value outside the three kinds, for example after a cast from an
  // integer.
  QV_THROW(QVAPIException("Unknown type for sweeper wave."));
}

// Without samples there is no mean, and NaN keeps that apart from a measured zero.
double meanOf(const SignalStatistics& s) {
  return s.count > 0 ? s.mean : qvNaN;
}

// Sample standard deviation with divisor count - 1, hence NaN below two samples. The values 1, 2,
// 3 have a deviation square sum of 2, which gives sqrt(2 / 2) = 1.
double stddevOf(const SignalStatistics& s) {
  return s.count >= 2 ? std::sqrt(s.deviationSquareSum / static_cast<double>(s.count - 1)) : qvNaN;
}

// Mean of the squares with the offset left in, unlike the deviation above: 1, 2, 3 give 14 / 3,
// about 4.67.
double powerOf(const SignalStatistics& s) {
  return s.count > 0 ? s.squareSum / static_cast<double>(s.count) : qvNaN;
}

// Writes the columns meanName, stem + "stddev" and stem + "pwr" from entry `entry`.
void writeSignal(CoreSweeperWave& wave, const std::vector<SignalStatistics>& statistics, size_t entry,
                 const std::string& meanName, const std::string& stem, size_t index) {
  // A statistics vector that is too short throws std::out_of_range here, before this signal's
  // columns are touched; signals written earlier for the same point keep their new values.
  const SignalStatistics& s = statistics.at(entry);
  wave.setValue(meanName, index, meanOf(s));
  wave.setValue(stem + "stddev", index, stddevOf(s));
  wave.setValue(stem + "pwr", index, powerOf(s));
}

// Ties a column stem to the position of its statistics in the vector handed to the point fills.
struct SignalEntry {
  const char* stem;
  size_t entry;
};

void writeSignals(CoreSweeperWave& wave, const std::vector<SignalStatistics>& statistics,
                  std::initializer_list<SignalEntry> signals, size_t index) {
  for (const SignalEntry& signal : signals) {
    writeSignal(wave, statistics, signal.entry, signal.stem, signal.stem, index);
  }
}

// Header and settings of one point, shared by the demodulator and impedance fills.
void writePointSettings(CoreSweeperWave& wave, uint64_t timestamp,
                        const std::vector<SignalStatistics>& statistics, uint64_t setTimestamp,
                        uint64_t nextTimestamp, size_t index, double grid, double bandwidth, double tc,
                        double tcmeas, double settling) {
  // The wave has one timestamp, so it ends up with that of the point written last.
  wave.timestamp = timestamp;
  wave.setValue("grid", index, grid);
  wave.setValue("bandwidth", index, bandwidth);
  // The sample count of entry 0 stands for the whole point.
  wave.setValue("count", index, static_cast<unsigned long>(statistics.at(0).count));
  wave.setValue("tc", index, tc);
  wave.setValue("tcmeas", index, tcmeas);
  wave.setValue("settling", index, settling);
  // The cast picks the unsigned long overload of setValue; on platforms where uint64_t is a
  // different type, the call would otherwise be ambiguous between double and unsigned long.
  wave.setValue("settimestamp", index, static_cast<unsigned long>(setTimestamp));
  wave.setValue("nexttimestamp", index, static_cast<unsigned long>(nextTimestamp));
}

template <class V>
void writeEntry(std::map<std::string, std::vector<V>>& columns, const std::string& name, size_t index,
                V value) {
  const auto found = columns.find(name);
  if (found == columns.end()) {
    // A name outside the sweep kind's lists is reported and its value dropped; no column is
    // created for it.
    detail::reportMissingColumn(name);
    return;
  }
  // at() turns an index beyond the column's length into std::out_of_range instead of a write past
  // its end.
  found->second.at(index) = value;
}

} // namespace

CoreSweeperWave::CoreSweeperWave(SweepResultType_enum type, size_t sampleCount, uint8_t flags_,
                                 uint8_t sweepMode, uint8_t bandwidthMode)
    : samplecount(sampleCount), flags(flags_), sampleformat(type), sweepmode(sweepMode),
      bandwidthmode(bandwidthMode) {
  // An unknown sweep kind throws here, before any column exists.
  const ColumnLists& lists = columnLists(type);
  for (const auto& name : lists.doubles) {
    doubleColumns.emplace(name, std::vector<double>(sampleCount, qvNaN));
  }
  for (const auto& name : lists.unsigneds) {
    // Integers have no NaN, so a point not yet written reads as 0 in these columns.
    unsignedColumns.emplace(name, std::vector<unsigned long>(sampleCount, 0));
  }
}

// The unnamed second argument matters by its type alone: passing 0.0 selects the double columns,
// 0ul the unsigned long ones.
template <class value_t>
std::vector<std::string> CoreSweeperWave::getNames(SweepResultType_enum type, value_t) {
  static_assert(std::is_same<value_t, double>::value || std::is_same<value_t, unsigned long>::value,
                "columns hold double or unsigned long");
  if constexpr (std::is_same<value_t, double>::value) {
    return columnLists(type).doubles;
  } else {
    return columnLists(type).unsigneds;
  }
}

// Creates the column or replaces it whole. It takes the length of values, which may differ from
// samplecount, so columns of one wave need not be equally long.
void CoreSweeperWave::setVector(const std::string& name, const std::vector<double>& values) {
  doubleColumns[name] = values;
}

void CoreSweeperWave::setVector(const std::string& name, const std::vector<unsigned long>& values) {
  unsignedColumns[name] = values;
}

std::vector<unsigned long>& CoreSweeperWave::defaultVector(size_t n) const {
  spareUnsigned.resize(n, 0);
  return spareUnsigned;
}

template <class value_t>
const std::vector<value_t>& CoreSweeperWave::getVector(const std::string& name) const {
  // The choice has to be made at compile time, because the two maps yield different vector types
  // and just one of them matches the return type.
  if constexpr (std::is_same<value_t, double>::value) {
    return detail::findColumn(doubleColumns, spareDouble, samplecount, name);
  } else {
    return detail::findColumn(unsignedColumns, spareUnsigned, samplecount, name);
  }
}

// The column is either this wave's own or its mutable spare vector, so
// writing through the result is sound.
template <class value_t> std::vector<value_t>& CoreSweeperWave::getVector(const std::string& name) {
  return const_cast<std::vector<value_t>&>(
      static_cast<const CoreSweeperWave&>(*this).getVector<value_t>(name));
}

void CoreSweeperWave::setValue(const std::string& name, size_t index, double value) {
  writeEntry(doubleColumns, name, index, value);
}

void CoreSweeperWave::setValue(const std::string& name, size_t index, unsigned long value) {
  writeEntry(unsignedColumns, name, index, value);
}

void CoreSweeperWave::setPoint(uint64_t timestamp_, const std::vector<SignalStatistics>& statistics,
                               uint64_t setTimestamp, uint64_t nextTimestamp, size_t index, double grid,
                               double bandwidth, double tc, double tcmeas, double settling) {
  writePointSettings(*this, timestamp_, statistics, setTimestamp, nextTimestamp, index, grid, bandwidth, tc,
                     tcmeas, settling);
  // The numbers are positions in statistics and do not follow the column order: frequency comes
  // from entry 2, r from 4 and phase from 5. Entry 3 goes into no column. The vector needs at
  // least eight entries.
  writeSignals(*this, statistics,
               {{"x", 0}, {"y", 1}, {"r", 4}, {"phase", 5}, {"frequency", 2}, {"auxin0", 6}, {"auxin1", 7}},
               index);
}

void CoreSweeperWave::setImpedancePoint(uint64_t timestamp_, const std::vector<SignalStatistics>& statistics,
                                        uint64_t setTimestamp, uint64_t nextTimestamp, size_t index,
                                        double grid, double bandwidth, double tc, double tcmeas,
                                        double settling) {
  writePointSettings(*this, timestamp_, statistics, setTimestamp, nextTimestamp, index, grid, bandwidth, tc,
                     tcmeas, settling);
  // The first seven signals use the same positions as in setPoint, with realz in the place of x
  // and param0 in that of auxin0. Drive and bias add entries 8 and 9, and the flags below need
  // entry 10, so at least eleven entries are required.
  writeSignals(*this, statistics,
               {{"realz", 0},
                {"imagz", 1},
                {"absz", 4},
                {"phasez", 5},
                {"frequency", 2},
                {"param0", 6},
                {"param1", 7},
                {"drive", 8},
                {"bias", 9}},
               index);
  // Entry 10 carries the OR of the samples' flags in its count word.
  setValue("flags", index, static_cast<unsigned long>(statistics.at(10).count));
}

void CoreSweeperWave::setValuePoint(uint64_t timestamp_, const std::vector<SignalStatistics>& statistics,
                                    size_t index, double grid, double bandwidth) {
  timestamp = timestamp_;
  setValue("grid", index, grid);
  setValue("bandwidth", index, bandwidth);
  // "count" as in the other fills, so a plain-value sweep tells how many samples each point took.
  setValue("count", index, static_cast<unsigned long>(statistics.at(0).count));
  // With the empty stem the three columns written are value, stddev and pwr.
  writeSignal(*this, statistics, 0, "value", "", index);
}

// Corrects a signal in place against a reference wave whose values are interpolated at this wave's
// grid points. Mode 1 divides, mode 4 subtracts, and modes 2 and 3 divide as complex numbers,
// which rewrites the partner column too; any other mode leaves the wave unchanged. Points outside
// the reference grid become NaN, because the interpolation returns NaN there and the arithmetic
// carries it on.
void CoreSweeperWave::applyReference(const CoreSweeperWave& reference, const std::string& gridName,
                                     const std::string& signalName, int mode) {
  if (mode < 1 || mode > 4) {
    return;
  }
  const bool complexMode = mode == 2 || mode == 3;
  std::string partnerName;
  // The partner is the other half of the complex value. In mode 2 realz pairs with imagz and any
  // other name with y; in mode 3 imagz pairs with realz and any other name with x.
  if (mode == 2) {
    partnerName = signalName == "realz" ? "imagz" : "y";
  } else if (mode == 3) {
    partnerName = signalName == "imagz" ? "realz" : "x";
  }

  std::vector<double>& gridColumn = getVector(gridName);
  std::vector<double>& signalOut = getVector(signalName);
  std::vector<double>* partnerOut = complexMode ? &getVector(partnerName) : nullptr;
  const std::vector<double>& refGridColumn = reference.getVector(gridName);
  const std::vector<double>& refSignalColumn = reference.getVector(signalName);
  const std::vector<double>* refPartnerColumn = complexMode ? &reference.getVector(partnerName) : nullptr;

  // Copies, so that nothing written below feeds back into a later point,
  // also when the reference is this wave or two names share the spare vector.
  const std::vector<double> grid = gridColumn;
  const std::vector<double> signal = signalOut;
  const std::vector<double> partner = complexMode ? *partnerOut : std::vector<double>();
  const std::vector<double> refGrid = refGridColumn;
  const std::vector<double> refSignal = refSignalColumn;
  const std::vector<double> refPartner = complexMode ? *refPartnerColumn : std::vector<double>();

  // Both length checks come before the first write, so a throw leaves the signal columns
  // uncorrected rather than half corrected. The loop runs over the signal's length, so a longer
  // grid is accepted.
  if (grid.size() < signal.size() || (complexMode && partner.size() < signal.size())) {
    QV_THROW(QVAPIException("Sweeper wave columns shorter than the corrected signal."));
  }
  // The look-ups index the reference values by grid position, so there must be a value for each
  // grid point; surplus values are ignored.
  if (refSignal.size() < refGrid.size() || (complexMode && refPartner.size() < refGrid.size())) {
    QV_THROW(QVAPIException("Reference wave columns shorter than its grid."));
  }

  // Two points suffice to tell a descending grid; the ascending search
  // would find nothing inside it.
  const bool descending = refGrid.size() >= 2 && refGrid[0] > refGrid[1];
  // The two functions share a signature, so the direction is decided once for the whole loop. Both
  // search by bisection and need a reference grid sorted throughout, not just in its first two
  // points.
  const auto interpolate = descending ? interpolateDescending : interpolateAscending;

  for (size_t i = 0; i < signal.size(); ++i) {
    const double refValue = interpolate(refGrid, refSignal, grid[i]);
    switch (mode) {
    case 1:
      // A signal of 6 over a reference of 2 gives 3. A zero reference gives NaN instead of an
      // infinity.
      signalOut[i] = refValue != 0.0 ? signal[i] / refValue : qvNaN;
      break;
    case 4:
      signalOut[i] = signal[i] - refValue;
      break;
    default: {
      const double refPartnerValue = interpolate(refGrid, refPartner, grid[i]);
      // The complex divisor is zero just when both parts are; a single zero part is an ordinary
      // reference.
      if (refValue == 0.0 && refPartnerValue == 0.0) {
        signalOut[i] = qvNaN;
        (*partnerOut)[i] = qvNaN;
        break;
      }
      // Mode 2: signal is the real part; mode 3: the imaginary part.
      const bool signalIsReal = mode == 2;
      // Arranges both operands as real + i * imaginary whichever half is the signal. For 4 + 2i
      // over 1 + 1i the quotient is 3 - 1i: mode 2 writes 3 to the signal and -1 to the partner,
      // mode 3 writes -1 to the signal and 3 to the partner.
      const std::complex<double> value = signalIsReal ? std::complex<double>(signal[i], partner[i])
                                                      : std::complex<double>(partner[i], signal[i]);
      const std::complex<double> ref = signalIsReal ? std::complex<double>(refValue, refPartnerValue)
                                                    : std::complex<double>(refPartnerValue, refValue);
      const std::complex<double> quotient = value / ref;
      signalOut[i] = signalIsReal ? quotient.real() : quotient.imag();
      (*partnerOut)[i] = signalIsReal ? quotient.imag() : quotient.real();
    }
    }
  }
}

// The template bodies live in this source file, so other source files can link just the
// instantiations listed here, for double and unsigned long.
template std::vector<std::string> CoreSweeperWave::getNames(SweepResultType_enum, double);
template std::vector<std::string> CoreSweeperWave::getNames(SweepResultType_enum, unsigned long);
template std::vector<double>& CoreSweeperWave::getVector<double>(const std::string&);
template std::vector<unsigned long>& CoreSweeperWave::getVector<unsigned long>(const std::string&);
template const std::vector<double>& CoreSweeperWave::getVector<double>(const std::string&) const;
template const std::vector<unsigned long>&
CoreSweeperWave::getVector<unsigned long>(const std::string&) const;

// Interpolates linearly between the first grid point not below x and the one before it; the grid
// must ascend. With grid 1, 2, 4, values 10, 20, 40 and x = 3, k is 2, the slope is 20 / 2 = 10
// and the result (3 - 2) * 10 + 20 = 30.
double interpolateAscending(const std::vector<double>& grid, const std::vector<double>& values,
                            const double& x) {
  if (values.size() < grid.size()) {
    QV_THROW(QVAPIException("Fewer values than grid points to interpolate."));
  }
  const size_t k = static_cast<size_t>(std::lower_bound(grid.begin(), grid.end(), x) - grid.begin());
  // True when x lies above the last point and also for an empty grid, so grid[0] below is read
  // only when it exists.
  if (k == grid.size()) {
    return qvNaN;
  }
  if (k > 0) {
    const double slope = (values[k] - values[k - 1]) / (grid[k] - grid[k - 1]);
    return (x - grid[k - 1]) * slope + values[k - 1];
  }
  // With k = 0 there is no left neighbour, so only an exact hit on the first point has a value. A
  // NaN x ends here too and yields NaN, since it equals nothing.
  return grid[0] == x ? values[0] : qvNaN;
}

// Counterpart of interpolateAscending for a falling grid. With grid 4, 2, 1, values 40, 20, 10 and
// x = 3, the backward search stops at 4, so k is 0, and the result is (3 - 2) * 10 + 20 = 30.
double interpolateDescending(const std::vector<double>& grid, const std::vector<double>& values,
                             const double& x) {
  if (values.size() < grid.size()) {
    QV_THROW(QVAPIException("Fewer values than grid points to interpolate."));
  }
  // Read backwards the grid ascends; the first point not below x there is
  // the last one here.
  const auto found = std::lower_bound(grid.rbegin(), grid.rend(), x);
  // x lies above the first, largest point, or the grid is empty; returning here also keeps size()
  // - 1 below from wrapping around.
  if (found == grid.rend()) {
    return qvNaN;
  }
  // Turns the offset from the back into a forward index: in a grid of three, offset 2 becomes 3 -
  // 1 - 2 = 0.
  const size_t k = grid.size() - 1 - static_cast<size_t>(found - grid.rbegin());
  const size_t last = grid.size() - 1;
  if (k < last) {
    const double slope = (values[k] - values[k + 1]) / (grid[k] - grid[k + 1]);
    return (x - grid[k + 1]) * slope + values[k + 1];
  }
  // x is not above the smallest grid point, so nothing lies beyond it to interpolate with and only
  // an exact match counts.
  return grid[last] == x ? values[last] : qvNaN;
}

} // namespace vextro
