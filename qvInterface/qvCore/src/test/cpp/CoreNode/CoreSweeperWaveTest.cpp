/*
 * Checks the sweeper result wave from construction through filling to correction against a
 * reference wave, together with the interpolation that correction depends on. Small helpers build
 * the inputs: running statistics for the point setters, lists whose means reveal which entry
 * landed in which column, and short demodulator waves for the reference tests. Expected numbers
 * are either worked by hand or computed by numpy from the same data. Lookups that miss are
 * observed through the captured log, so a capture has to be in place before the calls it counts.
 * The tests build their own waves and share only constant tables.
 */
#include "CoreNode/CoreSweeperWave.hpp"

#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "NumpyOracle.hpp"
#include "QVException.hpp"
#include "TestCommon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vextro {
namespace {

using testing::keys;
using testing::LogCapture;

// The sweeper's running statistics over `samples`.
SignalStatistics statisticsOf(const std::vector<double>& samples) {
  // The sums build on a default-constructed entry, so they rely on its fields starting at zero.
  // For 1, 2, 3 the mean runs 1, 1.5, 2, the deviation sum 0, 0.5, 2, and the square sum ends at
  // 14.
  SignalStatistics s;
  for (double x : samples) {
    // The deviation step needs the mean from before and after the update. For x = 3 above it adds
    // (3 - 1.5) * (3 - 2) = 1.5; using the new mean twice would add only 1.
    const double oldMean = s.mean;
    ++s.count;
    s.mean += (x - oldMean) / static_cast<double>(s.count);
    s.deviationSquareSum += (x - oldMean) * (x - s.mean);
    s.squareSum += x * x;
  }
  return s;
}

// An entry whose mean tells which entry it is.
SignalStatistics marked(double mean, uint64_t count = 1) {
  SignalStatistics s;
  s.count = count;
  s.mean = mean;
  // Scaling by count makes squareSum / count equal mean * mean, so the power column can be
  // predicted from the mean alone.
  s.squareSum = mean * mean * static_cast<double>(count);
  return s;
}

std::vector<SignalStatistics> markedList(size_t entries) {
  std::vector<SignalStatistics> list;
  for (size_t i = 0; i < entries; ++i) {
    // Entry i gets mean 100 + i and count 1 + i, so entry 4 has mean 104 and count 5. Both numbers
    // identify the entry they came from.
    list.push_back(marked(100.0 + static_cast<double>(i), 1 + i));
  }
  return list;
}

// Column maps list their keys in name order, while getNames keeps its own order, so the expected
// names are sorted before they are compared with a map.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Tests count log lines by this exact text, so it has to follow the wording of the lookup's
// message.
std::string notFound(const std::string& name) {
  return "Signal '" + name + "' not found.";
}

// The names stand in the order getNames returns them, which the test compares directly. Only the
// comparison with the column maps ignores that order.
struct KindCase {
  SweepResultType_enum type;
  std::vector<std::string> doubles;
  std::vector<std::string> unsigneds;
};

// Each signal takes three columns: the mean under its own name, then stddev and pwr, with the
// value kind using the two suffixes alone. The demodulator kind has 5 + 7 * 3 = 26 double columns
// and the impedance kind 5 + 9 * 3 = 32.
const std::vector<KindCase> kindCases = {
    {SWEEP_RESULT_VALUE, {"grid", "bandwidth", "value", "stddev", "pwr"}, {"count"}},
    {SWEEP_RESULT_DEMOD,
     {"grid",
      "bandwidth",
      "tc",
      "tcmeas",
      "settling",
      "x",
      "xstddev",
      "xpwr",
      "y",
      "ystddev",
      "ypwr",
      "r",
      "rstddev",
      "rpwr",
      "phase",
      "phasestddev",
      "phasepwr",
      "frequency",
      "frequencystddev",
      "frequencypwr",
      "auxin0",
      "auxin0stddev",
      "auxin0pwr",
      "auxin1",
      "auxin1stddev",
      "auxin1pwr"},
     {"count", "settimestamp", "nexttimestamp"}},
    {SWEEP_RESULT_IMPEDANCE,
     {"grid",         "bandwidth",    "tc",          "tcmeas",          "settling",
      "realz",        "realzstddev",  "realzpwr",    "imagz",           "imagzstddev",
      "imagzpwr",     "absz",         "abszstddev",  "abszpwr",         "phasez",
      "phasezstddev", "phasezpwr",    "frequency",   "frequencystddev", "frequencypwr",
      "param0",       "param0stddev", "param0pwr",   "param1",          "param1stddev",
      "param1pwr",    "drive",        "drivestddev", "drivepwr",        "bias",
      "biasstddev",   "biaspwr"},
     {"count", "settimestamp", "nexttimestamp", "flags"}},
};

TEST(CoreSweeperWaveTest, ColumnsOfEachKind) {
  for (const KindCase& c : kindCases) {
    for (size_t count : {size_t{0}, size_t{3}}) {
      // The last three arguments are flags, sweep mode and bandwidth mode. They get different
      // numbers so that a swapped pair is noticed.
      const CoreSweeperWave wave(c.type, count, 0x3, 4, 5);
      SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " count " << count);
      EXPECT_EQ(keys(wave.doubleColumns), sorted(c.doubles));
      EXPECT_EQ(keys(wave.unsignedColumns), sorted(c.unsigneds));
      for (const auto& column : wave.doubleColumns) {
        ASSERT_EQ(column.second.size(), count) << column.first;
        for (double v : column.second) {
          EXPECT_TRUE(std::isnan(v)) << column.first;
        }
      }
      for (const auto& column : wave.unsignedColumns) {
        // Integers have no NaN, so unfilled unsigned columns hold 0 and can be compared as whole
        // vectors.
        EXPECT_EQ(column.second, std::vector<unsigned long>(count, 0)) << column.first;
      }
      EXPECT_EQ(wave.timestamp, 0u);
      EXPECT_EQ(wave.samplecount, count);
      EXPECT_EQ(wave.flags, 0x3);
      EXPECT_EQ(wave.sampleformat, c.type);
      EXPECT_EQ(wave.sweepmode, 4);
      EXPECT_EQ(wave.bandwidthmode, 5);
      EXPECT_TRUE(wave.spareDouble.empty());
      EXPECT_TRUE(wave.spareUnsigned.empty());
      // The second argument only selects the overload by its type: a double asks for the double
      // columns, an unsigned long for the unsigned ones.
      EXPECT_EQ(CoreSweeperWave::getNames(c.type, 0.0), c.doubles);
      EXPECT_EQ(CoreSweeperWave::getNames(c.type, 0ul), c.unsigneds);
    }
  }
}

TEST(CoreSweeperWaveTest, UnknownTypeIsRefused) {
  const auto unknown = static_cast<SweepResultType_enum>(3);
  // The constructor and both getNames overloads must refuse the type with the same message, so no
  // path yields a wave or a name list for an unknown kind.
  QV_EXPECT_THROW_MESSAGE(CoreSweeperWave(unknown, 3, 0, 0, 0), QVAPIException,
                          "Unknown type for sweeper wave.");
  QV_EXPECT_THROW_MESSAGE(CoreSweeperWave::getNames(unknown, 0.0), QVAPIException,
                          "Unknown type for sweeper wave.");
  QV_EXPECT_THROW_MESSAGE(CoreSweeperWave::getNames(unknown, 0ul), QVAPIException,
                          "Unknown type for sweeper wave.");
}

TEST(CoreSweeperWaveTest, MissingColumnGivesSharedNaNSpare) {
  CoreSweeperWave wave(SWEEP_RESULT_DEMOD, 100, 0, 0, 0);
  LogCapture cap(logging::trace);
  EXPECT_EQ(&wave.getVector("x"), &wave.doubleColumns.at("x"));
  // This has to come before the first failed lookup. It shows that a hit logs nothing, even with
  // capture open from trace level up.
  EXPECT_TRUE(cap.records().empty());

  std::vector<double>& spare = wave.getVector("nosuch");
  ASSERT_EQ(spare.size(), 100u);
  EXPECT_TRUE(std::all_of(spare.begin(), spare.end(), [](double v) { return std::isnan(v); }));
  ASSERT_EQ(cap.records().size(), 1u);
  EXPECT_EQ(cap.records()[0].severity, logging::error);
  EXPECT_EQ(cap.count(notFound("nosuch")), 1u);

  // Every failed lookup, const or not, answers the same spare vector.
  spare[0] = 7.0;
  const CoreSweeperWave& constWave = wave;
  EXPECT_EQ(&constWave.getVector("other"), &spare);
  // The 7.0 survives another miss, so the spare isn't refilled while the sample count stays the
  // same. Callers can't rely on it still being all NaN.
  EXPECT_EQ(constWave.getVector("other")[0], 7.0);

  // Double and unsigned columns live in separate maps. "x" exists only as a double column, so
  // asking for it as unsigned long is a miss that gives zeros.
  const std::vector<unsigned long>& unsignedSpare = wave.getVector<unsigned long>("x");
  EXPECT_EQ(unsignedSpare, std::vector<unsigned long>(100, 0));
  EXPECT_EQ(cap.count(notFound("x")), 1u);
  EXPECT_EQ(&wave.getVector<unsigned long>("count"), &wave.unsignedColumns.at("count"));
  // The argument resizes the existing spare rather than creating another, so a reference obtained
  // earlier sees its length drop from 100 to 4.
  EXPECT_EQ(&wave.defaultVector(4), &unsignedSpare);
  EXPECT_EQ(unsignedSpare.size(), 4u);
}

TEST(CoreSweeperWaveTest, SetValueWritesExistingColumnsOnly) {
  CoreSweeperWave wave(SWEEP_RESULT_DEMOD, 100, 0, 0, 0);
  LogCapture cap(logging::trace);
  wave.setValue("x", 99, 1.5);
  EXPECT_EQ(wave.doubleColumns.at("x")[99], 1.5);
  // Index 99 is the last valid one. An index equal to the length raises, and the column doesn't
  // grow.
  EXPECT_THROW(wave.setValue("x", 100, 2.5), std::out_of_range);
  EXPECT_EQ(wave.doubleColumns.at("x").size(), 100u);

  // The value's type picks the map: 7ul goes to the unsigned columns, whereas the 8.0 below is
  // looked up among the double columns.
  wave.setValue("count", 3, 7ul);
  EXPECT_EQ(wave.unsignedColumns.at("count")[3], 7u);
  EXPECT_TRUE(cap.records().empty());

  const auto before = wave.doubleColumns;
  // "count" isn't a double column, so the value is logged as not found and dropped. It is neither
  // converted nor added as a new column, and the 7 stays.
  wave.setValue("count", 3, 8.0);
  wave.setValue("nosuch", 0, 1.0);
  EXPECT_EQ(cap.count(notFound("count")), 1u);
  EXPECT_EQ(cap.count(notFound("nosuch")), 1u);
  EXPECT_EQ(wave.unsignedColumns.at("count")[3], 7u);
  // Only names are compared, because the untouched columns are full of NaN and would never compare
  // equal.
  EXPECT_EQ(keys(wave.doubleColumns), keys(before));
}

// The fallback answers false. The specialization below is chosen only if the setValue call in its
// void_t is well formed, which turns a compile error into a testable constant.
template <class Index, class Value, class = void> struct SetValueCompiles : std::false_type {};
template <class Index, class Value>
struct SetValueCompiles<Index, Value,
                        std::void_t<decltype(std::declval<CoreSweeperWave&>().setValue(
                            std::string(), std::declval<Index>(), std::declval<Value>()))>> : std::true_type {
};

// The point index comes before the value; a swapped call must not compile.
static_assert(SetValueCompiles<size_t, double>::value && SetValueCompiles<size_t, unsigned long>::value,
              "index, then value");
// Without this refusal a double would convert silently to an index, so a call with index and value
// swapped would compile and write to the wrong point.
static_assert(!SetValueCompiles<double, size_t>::value && !SetValueCompiles<double, int>::value,
              "a floating-point index is refused");

TEST(CoreSweeperWaveTest, SetVectorReplacesOrAddsColumnsInNameOrder) {
  CoreSweeperWave wave(SWEEP_RESULT_VALUE, 2, 0, 0, 0);
  // Three values go into a wave made for two samples: setVector takes the vector's length as it is
  // and doesn't hold it against the sample count.
  wave.setVector("value", std::vector<double>{1.0, 2.0, 3.0});
  wave.setVector("aaa", std::vector<double>{4.0});
  // The element type decides which map receives the new column, so "zzz" appears only among the
  // unsigned ones.
  wave.setVector("zzz", std::vector<unsigned long>{5, 6});
  EXPECT_EQ(wave.doubleColumns.at("value"), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(keys(wave.doubleColumns),
            (std::vector<std::string>{"aaa", "bandwidth", "grid", "pwr", "stddev", "value"}));
  EXPECT_EQ(keys(wave.unsignedColumns), (std::vector<std::string>{"count", "zzz"}));
}

TEST(CoreSweeperWaveTest, PointStatisticsEdgeCases) {
  struct Case {
    std::vector<double> samples;
    double mean, stddev, pwr;
  };
  // No samples give NaN throughout. One sample has a mean and a power of 6.25, but its deviation
  // would divide by count - 1 = 0, hence NaN. For 1, 2, 3 the deviation is sqrt(2 / 2) = 1 and the
  // power 14 / 3, the mean of the squares.
  const std::vector<Case> cases = {
      {{}, qvNaN, qvNaN, qvNaN},
      {{-2.5}, -2.5, qvNaN, 6.25},
      {{0.3, 0.3, 0.3, 0.3}, 0.3, 0.0, 0.09},
      {{1.0, 2.0, 3.0}, 2.0, 1.0, 14.0 / 3.0},
  };
  for (const Case& c : cases) {
    CoreSweeperWave wave(SWEEP_RESULT_VALUE, 1, 0, 0, 0);
    wave.setValuePoint(77, {statisticsOf(c.samples)}, 0, 10.0, 2.0);
    SCOPED_TRACE(c.samples.size());
    EXPECT_EQ(wave.timestamp, 77u);
    EXPECT_EQ(wave.doubleColumns.at("grid")[0], 10.0);
    EXPECT_EQ(wave.doubleColumns.at("bandwidth")[0], 2.0);
    EXPECT_EQ(wave.unsignedColumns.at("count")[0], c.samples.size());
    const auto expectValue = [](double actual, double expected) {
      // NaN needs its own branch, since EXPECT_DOUBLE_EQ fails when both sides are NaN.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
      } else {
        EXPECT_DOUBLE_EQ(actual, expected);
      }
    };
    expectValue(wave.doubleColumns.at("value")[0], c.mean);
    expectValue(wave.doubleColumns.at("stddev")[0], c.stddev);
    expectValue(wave.doubleColumns.at("pwr")[0], c.pwr);
    // EXPECT_DOUBLE_EQ tolerates a few units in the last place, so equal samples get an exact
    // check too. Cases that expect NaN skip it, because NaN == 0.0 is false.
    if (c.stddev == 0.0) {
      EXPECT_EQ(wave.doubleColumns.at("stddev")[0], 0.0);
    }
  }
}

TEST(CoreSweeperWaveTest, PointStatisticsAgreeWithNumpy) {
  // The fixed seed repeats the same samples on each run, so a failure can be reproduced.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> value(-3.0, 5.0);
  std::vector<double> flat;
  std::vector<double> lengths;
  const size_t points = 40;
  CoreSweeperWave wave(SWEEP_RESULT_VALUE, points, 0, 0, 0);
  for (size_t i = 0; i < points; ++i) {
    // Lengths vary from point to point, starting 2, 39, 76. The remainder is below 500, so they
    // stay between 2 and 501, and at least two samples keep the deviation defined.
    std::vector<double> samples(2 + i * 37 % 500);
    for (double& x : samples) {
      x = value(random);
    }
    flat.insert(flat.end(), samples.begin(), samples.end());
    lengths.push_back(static_cast<double>(samples.size()));
    wave.setValuePoint(i, {statisticsOf(samples)}, i, 0.0, 0.0);
  }
  // The samples travel as one flat array plus their lengths. Lengths 2, 39, 76 have running sums
  // 2, 41, 117; the last sum is the end of the data and is dropped, or np.split would add an empty
  // piece. Setting ddof=1 divides by count - 1, as the wave does.
  const auto expected = testing::numpyEvaluate(
      "[[f(x) for f in (np.mean, lambda v: np.std(v, ddof=1), lambda v: np.mean(v**2))] "
      "for x in np.split(a[0], np.cumsum(a[1].astype(int))[:-1])]",
      {flat, lengths});
  std::vector<double> actual;
  for (size_t i = 0; i < points; ++i) {
    // The name order has to match the three functions in the numpy expression, because the results
    // are compared position by position.
    for (const char* name : {"value", "stddev", "pwr"}) {
      actual.push_back(wave.doubleColumns.at(name)[i]);
    }
  }
  testing::expectNear(actual, expected, 1e-12);
}

TEST(CoreSweeperWaveTest, DemodulatorPointTakesEntriesInOrder) {
  CoreSweeperWave wave(SWEEP_RESULT_DEMOD, 2, 0, 0, 0);
  // After the list come the set and next timestamps, the point index, then grid, bandwidth, tc,
  // tcmeas and settling. All have distinct values, so a mix-up lands in the wrong column visibly.
  wave.setPoint(123, markedList(8), 11, 22, 1, 1e3, 5.0, 0.1, 0.2, 0.3);
  EXPECT_EQ(wave.timestamp, 123u);
  EXPECT_EQ(wave.doubleColumns.at("grid")[1], 1e3);
  EXPECT_EQ(wave.doubleColumns.at("bandwidth")[1], 5.0);
  EXPECT_EQ(wave.doubleColumns.at("tc")[1], 0.1);
  EXPECT_EQ(wave.doubleColumns.at("tcmeas")[1], 0.2);
  EXPECT_EQ(wave.doubleColumns.at("settling")[1], 0.3);
  // The count column comes from entry 0, whose count is 1. Taking it from entry 4 would give 5.
  EXPECT_EQ(wave.unsignedColumns.at("count")[1], 1u);
  EXPECT_EQ(wave.unsignedColumns.at("settimestamp")[1], 11u);
  EXPECT_EQ(wave.unsignedColumns.at("nexttimestamp")[1], 22u);
  // Entries 0, 1 and 2 are x, y and frequency, and 4 to 7 are r, phase, auxin0 and auxin1. No
  // column is expected to hold 103, the mean of entry 3, so the list positions can't be closed up.
  const std::vector<std::pair<const char*, double>> means = {
      {"x", 100},     {"y", 101},      {"frequency", 102}, {"r", 104},
      {"phase", 105}, {"auxin0", 106}, {"auxin1", 107}};
  for (const auto& m : means) {
    EXPECT_EQ(wave.doubleColumns.at(m.first)[1], m.second) << m.first;
    EXPECT_EQ(wave.doubleColumns.at(std::string(m.first) + "pwr")[1], m.second * m.second) << m.first;
  }
  // Filling point 1 must leave point 0 at its initial NaN.
  EXPECT_TRUE(std::isnan(wave.doubleColumns.at("x")[0]));
}

TEST(CoreSweeperWaveTest, ImpedancePointTakesEntriesInOrder) {
  CoreSweeperWave wave(SWEEP_RESULT_IMPEDANCE, 1, 0, 0, 0);
  auto list = markedList(11);
  // The eleventh entry carries no signal here: its count field supplies the flags column, so it is
  // set to a recognizable bit pattern.
  list[10].count = 0x5;
  wave.setImpedancePoint(9, list, 1, 2, 0, 50.0, 1.0, 0.1, 0.2, 0.3);
  // The first six signals sit at the same list positions as in the demodulator order, and drive
  // and bias follow at 8 and 9. Entry 3 is again without an expected column.
  const std::vector<std::pair<const char*, double>> means = {
      {"realz", 100},  {"imagz", 101},  {"frequency", 102}, {"absz", 104}, {"phasez", 105},
      {"param0", 106}, {"param1", 107}, {"drive", 108},     {"bias", 109}};
  for (const auto& m : means) {
    EXPECT_EQ(wave.doubleColumns.at(m.first)[0], m.second) << m.first;
  }
  EXPECT_EQ(wave.unsignedColumns.at("flags")[0], 0x5u);
  EXPECT_EQ(wave.unsignedColumns.at("count")[0], 1u);
}

TEST(CoreSweeperWaveTest, ShortListOrIndexRaisesAfterEarlierColumns) {
  CoreSweeperWave wave(SWEEP_RESULT_DEMOD, 2, 0, 0, 0);
  // Seven entries lack index 7, which auxin1 needs. Nothing is rolled back: the columns written
  // before the failure keep their new values, so after an exception the point is partly filled.
  EXPECT_THROW(wave.setPoint(5, markedList(7), 0, 0, 0, 1.0, 1.0, 0, 0, 0), std::out_of_range);
  for (const char* written : {"x", "y", "r", "phase", "frequency", "auxin0"}) {
    EXPECT_FALSE(std::isnan(wave.doubleColumns.at(written)[0])) << written;
  }
  EXPECT_TRUE(std::isnan(wave.doubleColumns.at("auxin1")[0]));

  // The list is complete this time, but index 2 is past the two points. The timestamp is 6
  // afterwards, so it is stored before the column write that raises.
  EXPECT_THROW(wave.setPoint(6, markedList(8), 0, 0, 2, 1.0, 1.0, 0, 0, 0), std::out_of_range);
  EXPECT_EQ(wave.timestamp, 6u);
  // Ten entries cover the nine signals but not the flags, which need entry 10.
  EXPECT_THROW(CoreSweeperWave(SWEEP_RESULT_IMPEDANCE, 1, 0, 0, 0)
                   .setImpedancePoint(0, markedList(10), 0, 0, 0, 0, 0, 0, 0, 0),
               std::out_of_range);
}

TEST(CoreSweeperWaveTest, DemodulatorFillIntoImpedanceWaveLogsMissingColumns) {
  CoreSweeperWave wave(SWEEP_RESULT_IMPEDANCE, 1, 0, 0, 0);
  LogCapture cap(logging::trace);
  // A demodulator fill on another kind of wave doesn't raise. Columns shared by both kinds are
  // written, and each one that is missing is logged and skipped.
  wave.setPoint(1, markedList(8), 3, 4, 0, 7.0, 8.0, 0.1, 0.2, 0.3);
  for (const char* missing : {"x", "y", "r", "phase", "auxin0", "auxin1"}) {
    for (const std::string suffix : {"", "stddev", "pwr"}) {
      EXPECT_EQ(cap.count(notFound(missing + suffix)), 1u) << missing << suffix;
    }
  }
  // Six signals with three columns each make 18 messages. Frequency exists in both kinds and adds
  // none, and the exact total rules out extra ones.
  EXPECT_EQ(cap.records().size(), 18u);
  for (const char* written : {"grid", "bandwidth", "tc", "tcmeas", "settling", "frequency"}) {
    EXPECT_FALSE(std::isnan(wave.doubleColumns.at(written)[0])) << written;
  }
  EXPECT_EQ(wave.unsignedColumns.at("count")[0], 1u);
  EXPECT_EQ(wave.unsignedColumns.at("settimestamp")[0], 3u);
  EXPECT_EQ(wave.unsignedColumns.at("nexttimestamp")[0], 4u);
}

TEST(CoreSweeperWaveTest, InterpolationTables) {
  const std::vector<double> up = {1, 2, 3};
  const std::vector<double> upValues = {10, 20, 30};
  const std::vector<double> down = {3, 2, 1};
  const std::vector<double> downValues = {30, 20, 10};
  // Each pair is a query and its expected result. 2.5 lies halfway between 20 and 30 and gives 25,
  // both end points count as inside, and 0.5 and 3.5 give NaN instead of the nearest end value.
  // The descending table mirrors the ascending one, so one expectation serves both.
  for (const auto& c :
       std::vector<std::pair<double, double>>{{2.5, 25}, {1, 10}, {3, 30}, {0.5, qvNaN}, {3.5, qvNaN}}) {
    const double ascending = interpolateAscending(up, upValues, c.first);
    const double descending = interpolateDescending(down, downValues, c.first);
    if (std::isnan(c.second)) {
      EXPECT_TRUE(std::isnan(ascending) && std::isnan(descending)) << c.first;
    } else {
      EXPECT_DOUBLE_EQ(ascending, c.second) << c.first;
      EXPECT_DOUBLE_EQ(descending, c.second) << c.first;
    }
  }
  // An empty table has no range to lie in, so it answers NaN and isn't treated as an error.
  EXPECT_TRUE(std::isnan(interpolateAscending({}, {}, 1.0)));
  EXPECT_TRUE(std::isnan(interpolateDescending({}, {}, 1.0)));
  // One value for three grid points is refused, because interpolating at 2 would read past the end
  // of the values.
  QV_EXPECT_THROW_MESSAGE(interpolateAscending(up, {1.0}, 2.0), QVAPIException,
                          "Fewer values than grid points to interpolate.");
  QV_EXPECT_THROW_MESSAGE(interpolateDescending(down, {1.0}, 2.0), QVAPIException,
                          "Fewer values than grid points to interpolate.");
}

TEST(CoreSweeperWaveTest, InterpolationAgreesWithNumpyInterp) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> step(0.01, 2.0);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  std::vector<double> grid(200);
  std::vector<double> values(grid.size());
  double position = -50.0;
  for (size_t i = 0; i < grid.size(); ++i) {
    // Steps of at least 0.01 keep the grid strictly ascending, which np.interp requires for a
    // meaningful result.
    position += step(random);
    grid[i] = position;
    values[i] = value(random);
  }
  // Queries reach 5 beyond each end so that the random set can also fall outside the grid.
  std::uniform_real_distribution<double> query(grid.front() - 5.0, grid.back() + 5.0);
  // Random queries would hardly ever hit a grid point exactly, so both ends and one inner point
  // are added by hand.
  std::vector<double> xs = {grid.front(), grid.back(), grid[17]};
  for (int i = 0; i < 500; ++i) {
    xs.push_back(query(random));
  }
  // By default np.interp repeats the end values outside the grid; left and right are set to NaN to
  // match the functions under test.
  const auto expected =
      testing::numpyEvaluate("np.interp(a[2], a[0], a[1], left=np.nan, right=np.nan)", {grid, values, xs});
  std::vector<double> ascending;
  std::vector<double> descending;
  // Grid and values are reversed together, so the descending function sees the same curve and must
  // give the same results.
  const std::vector<double> reversedGrid(grid.rbegin(), grid.rend());
  const std::vector<double> reversedValues(values.rbegin(), values.rend());
  for (double x : xs) {
    ascending.push_back(interpolateAscending(grid, values, x));
    descending.push_back(interpolateDescending(reversedGrid, reversedValues, x));
  }
  testing::expectNear(ascending, expected, 1e-12);
  testing::expectNear(descending, expected, 1e-12);
}

// A demodulator wave over the grid 1..n with the given x and y columns.
CoreSweeperWave demodWave(std::vector<double> grid, std::vector<double> x, std::vector<double> y) {
  // Columns are stored without a length check, so callers may pass y empty or deliberately too
  // short. The sample count follows the grid alone.
  CoreSweeperWave wave(SWEEP_RESULT_DEMOD, grid.size(), 0, 0, 0);
  wave.setVector("grid", grid);
  wave.setVector("x", x);
  wave.setVector("y", y);
  return wave;
}

TEST(CoreSweeperWaveTest, ApplyReferenceDivideAndSubtract) {
  // The reference has a zero at grid 2 to test division by zero, and can be interpolated between
  // its points: 2 at grid 2.5, 1 at grid 1.5.
  const CoreSweeperWave reference = demodWave({1, 2, 3}, {2, 0, 4}, {0, 0, 0});
  CoreSweeperWave divided = demodWave({1, 2, 2.5, 3, 4}, {8, 8, 8, 8, 8}, {});
  // Mode 1 divides the one named signal: 8 / 2 = 4 at grid 1, 8 / 2 again at 2.5, and 8 / 4 = 2 at
  // 3. A zero reference gives NaN, not infinity. The empty y column doesn't matter, as this mode
  // needs no partner.
  divided.applyReference(reference, "grid", "x", 1);
  const auto& x = divided.doubleColumns.at("x");
  EXPECT_EQ(x[0], 4.0);
  EXPECT_TRUE(std::isnan(x[1])) << "reference 0";
  EXPECT_EQ(x[2], 4.0);
  EXPECT_EQ(x[3], 2.0);
  EXPECT_TRUE(std::isnan(x[4])) << "outside the reference grid";

  CoreSweeperWave subtracted = demodWave({1, 1.5, 0}, {8, 8, 8}, {});
  // Mode 4 subtracts the interpolated reference: 8 - 2 = 6 at grid 1 and 8 - 1 = 7 at 1.5. Grid 0
  // lies before the reference and gives NaN.
  subtracted.applyReference(reference, "grid", "x", 4);
  EXPECT_EQ(subtracted.doubleColumns.at("x")[0], 6.0);
  EXPECT_EQ(subtracted.doubleColumns.at("x")[1], 7.0);
  EXPECT_TRUE(std::isnan(subtracted.doubleColumns.at("x")[2]));

  CoreSweeperWave unchanged = demodWave({1}, {8}, {});
  // A mode of 5 leaves the signal as it was and doesn't raise.
  unchanged.applyReference(reference, "grid", "x", 5);
  EXPECT_EQ(unchanged.doubleColumns.at("x")[0], 8.0);
}

// A two-point descending reference grid interpolates like a longer one.
TEST(CoreSweeperWaveTest, ApplyReferenceOnTwoPointDescendingGrid) {
  const CoreSweeperWave reference = demodWave({3, 1}, {6, 2}, {0, 0});
  CoreSweeperWave wave = demodWave({1, 2, 3}, {4, 4, 4}, {0, 0, 0});
  // The reference at grid 2 is 4, halfway between 2 and 6, so the results are 4 - 2, 4 - 4 and 4 -
  // 6.
  wave.applyReference(reference, "grid", "x", 4);
  EXPECT_EQ(wave.doubleColumns.at("x"), (std::vector<double>{2, 0, -2}));
}

// Both parts of the complex quotient come from the values before the call.
TEST(CoreSweeperWaveTest, ApplyReferenceDividesTheComplexPair) {
  // The reference is 1 + 1j at grid 1 and zero at grid 2, where both parts of the quotient must
  // become NaN.
  const CoreSweeperWave reference = demodWave({1, 2}, {1, 0}, {1, 0});
  // Modes 2 and 3 do the same division and differ in which part the caller names: x for 2, y for
  // 3. Either way both columns are rewritten.
  for (int mode : {2, 3}) {
    CoreSweeperWave wave = demodWave({1, 2, 5}, {3, 1, 1}, {1, 1, 1});
    wave.applyReference(reference, "grid", mode == 2 ? "x" : "y", mode);
    // (3 + 1j) / (1 + 1j) = 2 - 1j
    EXPECT_DOUBLE_EQ(wave.doubleColumns.at("x")[0], 2.0) << mode;
    // The imaginary part is (1 * 1 - 3 * 1) / 2 = -1. If x had already been overwritten with 2, it
    // would come out as (1 - 2) / 2 = -0.5.
    EXPECT_DOUBLE_EQ(wave.doubleColumns.at("y")[0], -1.0) << mode;
    EXPECT_TRUE(std::isnan(wave.doubleColumns.at("x")[1]) && std::isnan(wave.doubleColumns.at("y")[1]))
        << mode;
    EXPECT_TRUE(std::isnan(wave.doubleColumns.at("x")[2]) && std::isnan(wave.doubleColumns.at("y")[2]))
        << mode;
  }

  // On an impedance wave the partner of imagz is realz. The division is 4j / 2j = 2, so the whole
  // result moves into the real part.
  CoreSweeperWave impedance(SWEEP_RESULT_IMPEDANCE, 1, 0, 0, 0);
  impedance.setVector("grid", std::vector<double>{1});
  impedance.setVector("realz", std::vector<double>{0});
  impedance.setVector("imagz", std::vector<double>{4});
  // The copy takes over grid and realz, so only imagz has to be replaced to make the reference.
  CoreSweeperWave impedanceReference = impedance;
  impedanceReference.setVector("imagz", std::vector<double>{2});
  impedance.applyReference(impedanceReference, "grid", "imagz", 3);
  EXPECT_DOUBLE_EQ(impedance.doubleColumns.at("realz")[0], 2.0);
  EXPECT_DOUBLE_EQ(impedance.doubleColumns.at("imagz")[0], 0.0);
}

TEST(CoreSweeperWaveTest, ApplyReferenceToItselfUsesValuesBeforeTheCall) {
  CoreSweeperWave wave = demodWave({1, 2, 3, 4}, {2, 4, 8, 16}, {1, 2, 3, 4});
  // Wave and reference are one object, so the column being written is also the one being read.
  // Each value must still be divided by its own old value, giving 1 everywhere.
  wave.applyReference(wave, "grid", "x", 1);
  EXPECT_EQ(wave.doubleColumns.at("x"), (std::vector<double>{1, 1, 1, 1}));
  // The division by x left y alone, so subtracting y from itself gives exact zeros.
  wave.applyReference(wave, "grid", "y", 4);
  EXPECT_EQ(wave.doubleColumns.at("y"), (std::vector<double>{0, 0, 0, 0}));
}

TEST(CoreSweeperWaveTest, ApplyReferenceRefusesShortColumns) {
  struct Case {
    const char* label;
    CoreSweeperWave wave;
    CoreSweeperWave reference;
    int mode;
    const char* message;
  };
  const char* shortWave = "Sweeper wave columns shorter than the corrected signal.";
  const char* shortReference = "Reference wave columns shorter than its grid.";
  // The modes matter here: 2 and 3 also need the partner column, so a short partner is an error
  // even when the named signal is long enough. In the last case mode 3 names y, which has 3
  // values, and its partner x has only 1 for a reference grid of 3.
  const std::vector<Case> cases = {
      {"grid shorter than signal", demodWave({1}, {1, 2}, {1, 2}), demodWave({1, 2}, {1, 1}, {1, 1}), 1,
       shortWave},
      {"partner shorter", demodWave({1, 2}, {1, 2}, {1}), demodWave({1, 2}, {1, 1}, {1, 1}), 2, shortWave},
      {"reference signal shorter", demodWave({1, 2}, {1, 2}, {1, 2}), demodWave({1, 2, 3}, {1, 1}, {1, 1, 1}),
       4, shortReference},
      {"reference partner shorter", demodWave({1, 2}, {1, 2}, {1, 2}), demodWave({1, 2, 3}, {1}, {1, 1, 1}),
       3, shortReference},
  };
  for (const Case& c : cases) {
    // The call runs on a copy, so the case still holds the original columns for the comparison
    // afterwards.
    CoreSweeperWave wave = c.wave;
    QV_EXPECT_THROW_MESSAGE(wave.applyReference(c.reference, "grid", c.mode == 3 ? "y" : "x", c.mode),
                            QVAPIException, c.message);
    for (const char* name : {"grid", "x", "y"}) {
      // A refused call must leave the columns untouched, so all lengths have to be checked before
      // the first value is written.
      EXPECT_EQ(wave.doubleColumns.at(name), c.wave.doubleColumns.at(name)) << c.label;
    }
  }
}

} // namespace
} // namespace vextro
