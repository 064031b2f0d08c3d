// Per-point statistics of sweep signals: every quantity of demodulator
// points against numpy over several events and points, phase unwrapping
// within and across points, the admission and skip rules per sample type,
// the point fills of the result wave, and the object for each value type.

#include "CoreModule/Sweeper/EventStatistics.hpp"
#include "../../CoreNode/NumpyOracle.hpp"
#include "../../CoreNode/TestEvents.hpp"
#include "CoreModule/Sweeper/EventStatisticsFactory.hpp"
#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/qvPwaWave.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "QVException.hpp"
#include "TestCommon.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace vextro {
namespace testing {
namespace {

struct Demod {
  uint64_t timestamp;
  double x, y, frequency = 1e3, phase = 0.25, auxin0 = 0.5, auxin1 = -0.5;
};

Payload demodPayload(const std::vector<Demod>& samples, size_t first = 0, size_t count = SIZE_MAX) {
  Payload payload;
  for (size_t i = first; i < samples.size() && i - first < count; ++i) {
    const Demod& s = samples[i];
    const size_t at = payload.size();
    payload.put<uint64_t>(at, s.timestamp)
        .put<double>(at + 8, s.x)
        .put<double>(at + 16, s.y)
        .put<double>(at + 24, s.frequency)
        .put<double>(at + 32, s.phase)
        .put<uint32_t>(at + 40, 0)
        .put<uint32_t>(at + 44, 0)
        .put<double>(at + 48, s.auxin0)
        .put<double>(at + 56, s.auxin1);
  }
  return payload;
}

QVEvent& demodEvent(TestEvent& event, const std::vector<Demod>& samples) {
  return event.set(VT_DEMOD_SAMPLE, "/dev8/demods/0/sample", static_cast<uint32_t>(samples.size()),
                   demodPayload(samples));
}

Payload impedancePayload(const std::vector<std::pair<double, uint32_t>>& realzAndFlags) {
  Payload payload;
  uint64_t timestamp = 100;
  for (const auto& [realz, flags] : realzAndFlags) {
    const size_t at = payload.size();
    payload.put<uint64_t>(at, timestamp++).put<double>(at + 8, realz).put<double>(at + 16, 2.0);
    for (size_t offset = 24; offset < 80; offset += 8) {
      payload.put<double>(at + offset, 1.0);
    }
    payload.put<uint32_t>(at + 40, flags).put<uint32_t>(at + 44, 0);
  }
  return payload;
}

EventStatistics<qvDemodSample> demodStatistics(bool unwrap) {
  return EventStatistics<qvDemodSample>(true, 8, 0, 0, unwrap);
}

// A noisy phasor turning by 0.9 rad per sample, so the phase wraps often,
// with x or y NaN now and then.
std::vector<Demod> turningPhasor(size_t n) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<Demod> samples;
  for (size_t i = 0; i < n; ++i) {
    const double theta = 0.9 * static_cast<double>(i) + noise(rng);
    Demod s{1000 + 4 * i, 2.0 * std::cos(theta) + noise(rng), 2.0 * std::sin(theta) + noise(rng)};
    // The one-pass update loses about eps * mean / spread of the spread, so
    // the frequency spreads by a thousandth of its mean here.
    s.frequency = 1e3 + 20.0 * noise(rng);
    s.phase = noise(rng);
    s.auxin0 = 1.0 + noise(rng);
    s.auxin1 = -3.0 + noise(rng);
    if (i % 37 == 5) {
      s.x = nan;
    } else if (i % 41 == 9) {
      s.y = nan;
    }
    samples.push_back(s);
  }
  return samples;
}

// Columns of the demodulator quantities in accumulator order, each as
// mean, std(ddof=1), mean of squares. a[0..5]: x, y, frequency, phase
// field, auxin0, auxin1 of the point's samples; a[6], a[7]: x and y of the
// sample the point's first phase is unwrapped against.
std::vector<double> numpyPoint(const std::vector<std::vector<double>>& columns, bool unwrap) {
  const std::string phase = unwrap ? "np.unwrap(np.r_[np.arctan2(a[7], a[6]), np.arctan2(a[1], a[0])])[1:]"
                                   : "np.arctan2(a[1], a[0])";
  return numpyEvaluate("[f(q) for q in (a[0], a[1], a[2], a[3], np.hypot(a[0], a[1]), " + phase +
                           ", a[4], a[5]) for f in (np.mean, lambda v: np.std(v, ddof=1), "
                           "lambda v: np.mean(v * v))]",
                       columns);
}

TEST(EventStatistics, DemodulatorPointsOverSeveralEventsMatchNumpy) {
  const std::vector<Demod> samples = turningPhasor(4000);
  const std::vector<size_t> eventSizes = {700, 1300, 2000};
  // Points 0 and 2 span two events each.
  const std::vector<uint64_t> settle = {3000, 5200, 7600};
  const uint64_t required = 500;

  for (const bool unwrap : {false, true}) {
    SCOPED_TRACE(unwrap ? "unwrapped" : "raw phase");
    auto stats = demodStatistics(unwrap);
    std::vector<std::vector<SignalStatistics>> points;
    TestEvent event;
    size_t first = 0;
    for (const size_t size : eventSizes) {
      event.set(VT_DEMOD_SAMPLE, "/dev8/demods/0/sample", static_cast<uint32_t>(size),
                demodPayload(samples, first, size));
      first += size;
      while (points.size() < settle.size() && stats.update(event.get(), settle[points.size()], required)) {
        points.push_back(stats.statistics);
        stats.resetPoint();
      }
    }
    ASSERT_EQ(points.size(), settle.size());

    // The oracle's selection: the first `required` samples after the settle
    // time with x and y set; phases continue from the previous point's last.
    double previousX = 1.0, previousY = 0.0;
    for (size_t p = 0; p < settle.size(); ++p) {
      std::vector<std::vector<double>> columns(8);
      for (const Demod& s : samples) {
        if (columns[0].size() == required) {
          break;
        }
        if (s.timestamp > settle[p] && !std::isnan(s.x) && !std::isnan(s.y)) {
          const double fields[] = {s.x, s.y, s.frequency, s.phase, s.auxin0, s.auxin1};
          for (size_t column = 0; column < 6; ++column) {
            columns[column].push_back(fields[column]);
          }
        }
      }
      columns[6] = {previousX};
      columns[7] = {previousY};
      previousX = columns[0].back();
      previousY = columns[1].back();

      const std::vector<double> expected = numpyPoint(columns, unwrap);
      ASSERT_EQ(expected.size(), 24u);
      for (size_t q = 0; q < 8; ++q) {
        const SignalStatistics& s = points[p][q];
        EXPECT_EQ(s.count, required);
        const double actual[] = {s.mean, std::sqrt(s.deviationSquareSum / static_cast<double>(s.count - 1)),
                                 s.squareSum / static_cast<double>(s.count)};
        for (size_t k = 0; k < 3; ++k) {
          const double wanted = expected[3 * q + k];
          EXPECT_NEAR(actual[k], wanted, 1e-12 * std::abs(wanted)) << "point " << p << " quantity " << q;
        }
      }
    }
  }
}

TEST(EventStatistics, PhaseUnwrapsOnceAgainstThePreviousSample) {
  // 3.0 then -3.0: within one point and across two points (the offset is
  // zeroed between points, the previous phase is kept).
  for (const bool unwrap : {false, true}) {
    const double second = unwrap ? 3.2831853071795862 : -3.0;
    TestEvent event;
    demodEvent(event, {{10, std::cos(3.0), std::sin(3.0)}, {11, std::cos(-3.0), std::sin(-3.0)}});

    auto onePoint = demodStatistics(unwrap);
    ASSERT_TRUE(onePoint.update(event.get(), 0, 2));
    EXPECT_EQ(onePoint.statistics[5].mean, (3.0 + second) / 2);

    auto twoPoints = demodStatistics(unwrap);
    ASSERT_TRUE(twoPoints.update(event.get(), 0, 1));
    EXPECT_EQ(twoPoints.statistics[5].mean, 3.0);
    twoPoints.resetPoint();
    ASSERT_TRUE(twoPoints.update(event.get(), 10, 1));
    EXPECT_EQ(twoPoints.statistics[5].mean, second);
    // The offset is tracked either way; the run loop zeroes it per point.
    EXPECT_EQ(twoPoints.unwrapOffset, 6.283185307179586);
    EXPECT_EQ(twoPoints.previousPhase, -3.0);
  }
}

TEST(EventStatistics, SkippedAndEarlySamplesLeaveNoTrace) {
  TestEvent event;
  auto stats = demodStatistics(true);
  stats.lastTimestamp = 5;
  // At or before the settle time: nothing counts, lastTimestamp moves to the first sample.
  EXPECT_FALSE(stats.update(demodEvent(event, {{20, 1.0, 1.0}, {30, 1.0, 1.0}}), 30, 1));
  EXPECT_EQ(stats.statistics[0].count, 0u);
  EXPECT_EQ(stats.lastTimestamp, 20u);
  // An older first sample does not move it back.
  EXPECT_FALSE(stats.update(demodEvent(event, {{3, 1.0, 1.0}}), 30, 1));
  EXPECT_EQ(stats.lastTimestamp, 20u);

  // x or y NaN: skipped whole; its phase does not become the previous one.
  EXPECT_FALSE(stats.update(demodEvent(event, {{40, nan, -1.0}, {41, -1.0, nan}}), 30, 1));
  for (const SignalStatistics& s : stats.statistics) {
    EXPECT_EQ(s.count, 0u);
  }
  EXPECT_EQ(stats.previousPhase, 0.0);
  EXPECT_EQ(stats.unwrapOffset, 0.0);
  EXPECT_EQ(stats.lastTimestamp, 40u); // only the first-sample rule moved it

  // Other NaN fields do not skip a sample.
  Demod noAux{50, 1.0, 0.0};
  noAux.auxin0 = nan;
  EXPECT_TRUE(stats.update(demodEvent(event, {noAux}), 30, 1));
  EXPECT_EQ(stats.lastTimestamp, 50u);
  EXPECT_TRUE(std::isnan(stats.statistics[6].mean));
}

TEST(EventStatistics, ACompletePointTakesNothingMore) {
  TestEvent event;
  auto stats = demodStatistics(false);
  ASSERT_TRUE(stats.update(demodEvent(event, {{10, 1.0, 1.0}, {11, 3.0, 1.0}, {12, 100.0, 1.0}}), 0, 2));
  EXPECT_EQ(stats.statistics[0].count, 2u);
  EXPECT_EQ(stats.statistics[0].mean, 2.0);
  EXPECT_EQ(stats.lastTimestamp, 11u);
  // Already complete when called: true at once.
  EXPECT_TRUE(stats.update(demodEvent(event, {{20, 5.0, 1.0}}), 0, 2));
  EXPECT_EQ(stats.statistics[0].count, 2u);
  EXPECT_TRUE(stats.update(demodEvent(event, {}), 0, 2));
  // Complete with the event's last sample.
  stats.resetPoint();
  EXPECT_TRUE(stats.update(demodEvent(event, {{30, 5.0, 1.0}}), 0, 1));
}

TEST(EventStatistics, PointFillsReadNanWithoutData) {
  TestEvent event;
  auto stats = demodStatistics(false);
  ASSERT_TRUE(stats.update(demodEvent(event, {{10, -2.0, 0.0}}), 0, 1));
  CoreSweeperWave wave(SWEEP_RESULT_DEMOD, 3, 0, 0, 0);
  wave.setPoint(10, stats.statistics, 1, 2, 1, 5.0, 1.0, 1.0, 1.0, 0.0);
  const std::vector<double>& x = wave.getVector("x");
  EXPECT_EQ(x[1], -2.0);
  EXPECT_TRUE(std::isnan(wave.getVector("xstddev")[1]));
  EXPECT_EQ(wave.getVector("xpwr")[1], 4.0);
  EXPECT_EQ(wave.getVector<unsigned long>("count")[1], 1u);
  // Points not measured yet.
  for (const char* column : {"x", "xstddev", "xpwr", "phase", "r"}) {
    EXPECT_TRUE(std::isnan(wave.getVector(column)[0])) << column;
    EXPECT_TRUE(std::isnan(wave.getVector(column)[2])) << column;
  }
}

TEST(EventStatistics, ImpedanceFlagsAreOredAndNanSamplesSkipped) {
  TestEvent event;
  EventStatistics<CoreImpedanceSample> stats(true, 11, 0, 0, false);
  const Payload payload = impedancePayload({{1.0, 0x1}, {nan, 0x8}, {3.0, 0x4}});
  ASSERT_TRUE(stats.update(event.set(VT_IMPEDANCE_SAMPLE, "/dev8/imps/0/sample", 3, payload), 0, 2));
  EXPECT_EQ(stats.statistics[0].mean, 2.0);
  EXPECT_EQ(stats.statistics[4].mean, (std::sqrt(5.0) + std::sqrt(13.0)) / 2);
  CoreSweeperWave wave(SWEEP_RESULT_IMPEDANCE, 1, 0, 0, 0);
  wave.setImpedancePoint(102, stats.statistics, 0, 0, 0, 1.0, 1.0, 1.0, 1.0, 0.0);
  EXPECT_EQ(wave.getVector<unsigned long>("flags")[0], 5u);
  EXPECT_EQ(wave.getVector("realz")[0], 2.0);
}

TEST(EventStatistics, PlainValueSignals) {
  TestEvent event;
  // Untimed doubles count once the demodulators' time (lastTimestamp) is past the settle time.
  EventStatistics<double> untimed(false, 1);
  const Payload doubles = Payload().add(1.0).add(nan).add(3.0);
  untimed.lastTimestamp = 50;
  EXPECT_FALSE(untimed.update(event.set(VT_DOUBLE, "/dev8/a", 3, doubles), 50, 2));
  EXPECT_EQ(untimed.statistics[0].count, 0u);
  untimed.lastTimestamp = 51;
  EXPECT_TRUE(untimed.update(event.get(), 50, 2));
  EXPECT_EQ(untimed.statistics[0].mean, 2.0);
  EXPECT_EQ(untimed.lastTimestamp, 51u);

  // Timestamped integers, counters and auxiliary inputs.
  EventStatistics<long> integers(true, 1);
  const Payload pairs = Payload().add<uint64_t>(7).add<int64_t>(-4).add<uint64_t>(8).add<int64_t>(10);
  EXPECT_TRUE(integers.update(event.set(VT_INTEGER_TS, "/dev8/b", 2, pairs), 6, 2));
  EXPECT_EQ(integers.statistics[0].mean, 3.0);
  EXPECT_EQ(integers.lastTimestamp, 8u);

  EventStatistics<CoreCounterSample> counter(true, 1);
  const Payload counts = Payload().add<uint64_t>(7).add<int32_t>(-6).add<uint32_t>(0);
  EXPECT_TRUE(counter.update(event.set(VT_COUNTER_SAMPLE, "/dev8/cnts/0/sample", 1, counts), 0, 1));
  EXPECT_EQ(counter.statistics[0].mean, -6.0);

  EventStatistics<qvAuxInSample> auxin(true, 2);
  const Payload aux = Payload().add<uint64_t>(7).add(0.5).add(nan);
  EXPECT_TRUE(auxin.update(event.set(VT_AUXIN_SAMPLE, "/dev8/auxins/0/sample", 1, aux), 0, 1));
  EXPECT_EQ(auxin.statistics[0].mean, 0.5);
  EXPECT_TRUE(std::isnan(auxin.statistics[1].mean));
}

TEST(EventStatistics, SignalsWithoutStatisticsNeverComplete) {
  TestEvent event;
  const Payload dio = Payload().add<uint64_t>(7).add<uint32_t>(1).add<uint32_t>(0);
  event.set(VT_DIO_SAMPLE, "/dev8/dios/0/input", 1, dio);
  EventStatistics<qvDioSample> dioStats(true, 1);
  EventStatistics<CoreString> stringStats(true, 1);
  EventStatistics<qvScopeWave> scopeStats(true, 1);
  EventStatisticsBase* const objects[] = {&dioStats, &stringStats, &scopeStats};
  for (EventStatisticsBase* s : objects) {
    EXPECT_FALSE(s->update(event.get(), 0, 0));
    EXPECT_FALSE(s->update(event.get(), 0, 1));
  }
}

TEST(EventStatistics, MalformedInput) {
  TestEvent event;
  // A payload shorter than its records is corrupted data.
  auto stats = demodStatistics(false);
  EXPECT_THROW(
      stats.update(event.set(VT_DEMOD_SAMPLE, "/dev8/demods/0/sample", 2, demodPayload({{10, 1.0, 1.0}})), 0,
                   5),
      QVException);
  EXPECT_EQ(stats.statistics[0].count, 0u);
  // Without accumulators a point completes only when nothing is required.
  EventStatistics<qvDemodSample> empty(true, 0);
  demodEvent(event, {{10, 1.0, 1.0}});
  EXPECT_TRUE(empty.update(event.get(), 0, 0));
  EXPECT_THROW(empty.update(event.get(), 0, 1), std::out_of_range);
}

struct FactoryCase {
  uint32_t valueType;
  QVAPIVersion_enum apiLevel;
  const std::type_info& type;
  bool timestamped;
  size_t accumulators;
};

TEST(EventStatisticsFactory, ObjectPerValueType) {
  const std::vector<FactoryCase> cases = {
      {VT_DOUBLE, QV_API_LEVEL6, typeid(EventStatistics<double>), false, 1},
      {VT_INTEGER, QV_API_LEVEL6, typeid(EventStatistics<long>), false, 1},
      {VT_DEMOD_SAMPLE, QV_API_LEVEL6, typeid(EventStatistics<qvDemodSample>), true, 8},
      {VT_SCOPE_WAVE_OLD, QV_API_LEVEL6, typeid(EventStatistics<qvScopeWave>), false, 1},
      {VT_AUXIN_SAMPLE, QV_API_LEVEL6, typeid(EventStatistics<qvAuxInSample>), true, 2},
      {VT_DIO_SAMPLE, QV_API_LEVEL6, typeid(EventStatistics<qvDioSample>), true, 1},
      {VT_BYTE_ARRAY, QV_API_LEVEL6, typeid(EventStatistics<std::string>), false, 1},
      {VT_PWA_WAVE, QV_API_LEVEL6, typeid(EventStatistics<qvPwaWave>), true, 1},
      {VT_TREE_CHANGE_OLD, QV_API_LEVEL6, typeid(EventStatistics<qvTreeChanged>), false, 1},
      {VT_DOUBLE_TS, QV_API_LEVEL6, typeid(EventStatistics<double>), true, 1},
      {VT_INTEGER_TS, QV_API_LEVEL6, typeid(EventStatistics<long>), true, 1},
      {VT_SCOPE_WAVE, QV_API_LEVEL6, typeid(EventStatistics<qvScopeWave>), true, 1},
      {VT_SCOPE_WAVE_EX, QV_API_LEVEL6, typeid(EventStatistics<qvScopeWave>), true, 1},
      {VT_BYTE_ARRAY_TS, QV_API_LEVEL5, typeid(EventStatistics<std::string>), true, 1},
      {VT_BYTE_ARRAY_TS, QV_API_LEVEL6, typeid(EventStatistics<CoreString>), true, 1},
      {VT_COUNTER_SAMPLE, QV_API_LEVEL6, typeid(EventStatistics<CoreCounterSample>), true, 1},
      {VT_TREE_CHANGE, QV_API_LEVEL6, typeid(EventStatistics<qvTreeChanged>), true, 1},
      {VT_ASYNC_REPLY, QV_API_LEVEL6, typeid(EventStatistics<CoreAsyncReply>), true, 1},
      {VT_VECTOR_DATA, QV_API_LEVEL6, typeid(EventStatistics<CoreVectorData>), true, 1},
      {VT_IMPEDANCE_SAMPLE, QV_API_LEVEL6, typeid(EventStatistics<CoreImpedanceSample>), true, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valueType);
    const auto made = makeEventStatistics(c.valueType, c.apiLevel, 2, 3, true);
    const EventStatisticsBase& object = *made;
    EXPECT_EQ(typeid(object), c.type);
    EXPECT_EQ(made->timestamped, c.timestamped);
    EXPECT_EQ(made->statistics.size(), c.accumulators);
    const bool perChannel = c.valueType == VT_DEMOD_SAMPLE || c.valueType == VT_IMPEDANCE_SAMPLE;
    EXPECT_EQ(made->deviceIndex, perChannel ? 2u : 0u);
    EXPECT_EQ(made->channelIndex, perChannel ? 3u : 0u);
    EXPECT_EQ(made->phaseUnwrap, perChannel);
  }
  for (const uint32_t valueType : {0u, 34u, 47u, 64u, 65u, 66u, 99u}) {
    EXPECT_EQ(thrownMessage([&] { makeEventStatistics(valueType, QV_API_LEVEL6, 0, 0, false); }),
              "Unknown event type.")
        << valueType;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
