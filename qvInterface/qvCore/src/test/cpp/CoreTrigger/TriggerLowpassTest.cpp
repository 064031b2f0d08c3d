// The trigger low-pass against scipy.signal: Butterworth coefficients from
// the measured sample interval, the output after settling against lfilter
// started from the primed history, the settling rules (clamp, bypass,
// interval jitter and gaps, bandwidth changes), and the run over settled
// samples against the filter fed sample by sample.

#include "CoreTrigger/TriggerLowpass.hpp"
#include "../CoreNode/NumpyOracle.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// The clamp test counts log entries with this text, so it has to match the logged warning,
// including the absent space after "instabilities.".
constexpr const char* clampWarning = "Bandwidth should be smaller than the 0.8 * Nyquist frequency to avoid "
                                     "instabilities.Will clamp the value.";

// scipy.signal as `s` in an oracle expression.
std::string withScipy(const std::string& body) {
  return "(lambda s: " + body + ")(__import__('scipy.signal').signal)";
}

// The two vectors run in parallel: entry i of both belongs to sample i of one feed call.
struct Fed {
  std::vector<bool> valid;
  std::vector<double> output;
};

/// Feeds values at timestamps first, first + interval, ...
Fed feed(TriggerLowpass& lowpass, uint64_t first, uint64_t interval, const std::vector<double>& values) {
  Fed fed;
  for (size_t i = 0; i < values.size(); ++i) {
    fed.valid.push_back(lowpass.filter(first + i * interval, values[i]));
    // Recorded even when the sample was not valid, so tests can also compare outputs produced
    // while settling.
    fed.output.push_back(lowpass.output());
  }
  return fed;
}

std::vector<double> testSignal(size_t n) {
  std::vector<double> x;
  for (size_t i = 0; i < n; ++i) {
    // A slow sine with a deterministic hash as noise.
    const double noise = static_cast<double>((i * 2654435761u) % 1000) / 1000.0 - 0.5;
    x.push_back(std::sin(0.05 * static_cast<double>(i)) + 0.3 * noise);
  }
  return x;
}

// Returns the zero-based index, or the number of samples fed if none was valid. Callers compare
// with that size to tell that the filter never settled.
size_t firstValid(const Fed& fed) {
  for (size_t i = 0; i < fed.valid.size(); ++i) {
    if (fed.valid[i]) {
      return i;
    }
  }
  return fed.valid.size();
}

// The bound scales with the expected value, so an expected 0 demands an exact 0. A NaN on either
// side fails, because the comparison is then false.
void expectRelative(double actual, double expected, double rtol, const std::string& what) {
  EXPECT_LE(std::abs(actual - expected), rtol * std::abs(expected))
      << what << ": " << actual << " vs " << expected;
}

// `timeBase` is seconds per tick, `interval` the ticks between samples and `bandwidth` is in
// hertz.
struct DesignCase {
  double timeBase;
  uint64_t interval;
  double bandwidth;
};

// The cases reach from o = 0.0001 to o = 0.79, all below the clamp at 0.8, so butter can be asked
// for the unchanged cutoff.
TEST(TriggerLowpass, CoefficientsEqualScipyButter) {
  const std::vector<DesignCase> cases = {
      {1e-3, 1, 10.0}, {1.0 / 60e6, 30000, 100.0}, {1.0 / 60e6, 1000, 23000.0}, {1e-6, 10, 39500.0},
      {1e-3, 1, 0.05},
  };
  for (const auto& c : cases) {
    double bandwidth = c.bandwidth;
    TriggerLowpass lowpass(c.timeBase, bandwidth);
    // Two samples restart settling, the sixth computes the coefficients.
    feed(lowpass, 1000000, c.interval, std::vector<double>(6, 1.0));
    // The cutoff as a fraction of the Nyquist frequency, which is the form butter expects. For the
    // first case it is 1e-3 * 2 * 1 * 10 = 0.02.
    const double o = c.timeBase * (2.0 * static_cast<double>(c.interval) * c.bandwidth);
    // butter returns the pair (b, a); concatenating it gives b0, b1, b2, a0, a1, a2 in one array
    // of six.
    const auto ba = numpyEvaluate(withScipy("np.concatenate(s.butter(2, a[0][0]))"), {{o}});
    ASSERT_EQ(ba.size(), 6u);
    const auto& s = lowpass.filterState;
    const std::string at = "o = " + std::to_string(o);
    expectRelative(s.b0, ba[0], 1e-12, "b0 " + at);
    expectRelative(s.b1, ba[1], 1e-12, "b1 " + at);
    expectRelative(s.b2, ba[2], 1e-12, "b2 " + at);
    expectRelative(s.a0, ba[3], 1e-12, "a0 " + at);
    expectRelative(s.a1, ba[4], 1e-12, "a1 " + at);
    expectRelative(s.a2, ba[5], 1e-12, "a2 " + at);
  }
}

// Here o = 2 * 0.001 * 10 = 0.02, and 1 / 0.02 gives the ratio of 50. The literals pin the design
// without calling Python, so a change in both the filter and the oracle expression would still
// show up.
TEST(TriggerLowpass, DesignAtTenHertzOnAMillisecondGrid) {
  double bandwidth = 10.0;
  TriggerLowpass lowpass(1e-3, bandwidth);
  feed(lowpass, 5000, 1, std::vector<double>(6, 0.0));
  EXPECT_EQ(lowpass.filterState.ratio, 50u);
  EXPECT_EQ(lowpass.decimation, 12u);
  EXPECT_EQ(lowpass.settleLimit, 50u);
  expectRelative(lowpass.filterState.b0, 0.0009446918438401509, 1e-12, "b0");
  expectRelative(lowpass.filterState.a1, -1.9111970674260732, 1e-12, "a1");
  expectRelative(lowpass.filterState.a2, 0.9149758348014339, 1e-12, "a2");
}

// Compares the recursion itself, not just the coefficients. Samples 6 to 52 are included although
// they are not valid yet, so an error in the settling phase fails too.
TEST(TriggerLowpass, OutputAfterSettlingEqualsLfilterFromPrimedHistory) {
  double bandwidth = 10.0;
  TriggerLowpass lowpass(1e-3, bandwidth);
  const auto x = testSignal(400);
  const Fed fed = feed(lowpass, 1000000, 1, x);

  // Valid from the (settleLimit + 2)-th sample after the second, which restarted settling.
  EXPECT_EQ(firstValid(fed), 1 + 50 + 2u);
  for (size_t i = firstValid(fed); i < x.size(); ++i) {
    EXPECT_TRUE(fed.valid[i]) << i;
  }
  // The sixth sample computed the coefficients and primed the histories with
  // its input; the output before it was 0 (all coefficients 0).
  const auto y = numpyEvaluate(
      withScipy("(lambda ba: s.lfilter(ba[0], ba[1], a[0][6:], "
                "zi=s.lfiltic(ba[0], ba[1], [a[0][5], 0.0], [a[0][5], a[0][4]]))[0])(s.butter(2, a[1][0]))"),
      {x, {0.02}});
  ASSERT_EQ(y.size(), x.size() - 6);
  for (size_t i = 6; i < x.size(); ++i) {
    // `y` has no entries for the six samples up to the coefficient calculation, hence the offset
    // of 6.
    EXPECT_NEAR(fed.output[i], y[i - 6], 1e-9) << i;
  }
}

// At 1 ms per sample, 450 Hz gives o = 0.9, above the limit, so the filter must be designed for
// 0.8 instead.
TEST(TriggerLowpass, ClampsNearNyquistWithOneWarningPerSettling) {
  LogCapture log;
  double bandwidth = 450.0;
  TriggerLowpass lowpass(1e-3, bandwidth);
  const auto x = testSignal(40);
  Fed fed = feed(lowpass, 1000000, 1, x);

  // The warning belongs to the coefficient calculation, so 40 samples in one settling phase log it
  // once.
  EXPECT_EQ(log.count(clampWarning), 1u);
  // Same count as in the other tests: the second sample (index 1) restarts settling, and the
  // output is valid settleLimit + 2 = 7 samples later.
  EXPECT_EQ(firstValid(fed), 8u); // the ninth sample
  EXPECT_EQ(lowpass.settleLimit, 5u);
  EXPECT_EQ(lowpass.decimation, 1u);
  EXPECT_EQ(lowpass.filterState.ratio, 1u);
  // The clamp applies to the design and must not be written back to the caller's setting.
  EXPECT_EQ(bandwidth, 450.0);
  const auto ba = numpyEvaluate(withScipy("np.concatenate(s.butter(2, 0.8))"), {});
  const auto& s = lowpass.filterState;
  const double coefficients[] = {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
  for (size_t i = 0; i < 6; ++i) {
    expectRelative(coefficients[i], ba[i], 1e-14, "coefficient " + std::to_string(i));
  }

  // A gap restarts settling, and the coefficients are computed again.
  feed(lowpass, 2000000, 1, x);
  // The log keeps counting across both feeds, so 2 means one further warning.
  EXPECT_EQ(log.count(clampWarning), 2u);
}

// Bypassed samples are valid from the first one on, without settling, and come out unchanged,
// hence the exact comparison.
TEST(TriggerLowpass, BandwidthZeroPassesEverySampleAndRecordsEachOutput) {
  double bandwidth = 0.0;
  TriggerLowpass lowpass(1e-3, bandwidth);
  const auto x = testSignal(20);
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_TRUE(lowpass.filter(1000 + i, x[i]));
    EXPECT_EQ(lowpass.output(), x[i]);
    EXPECT_EQ(lowpass.outputCounter, 0u);
  }
  // A positive bandwidth later settles from scratch.
  bandwidth = 10.0;
  // Timestamp 1020 follows 1019 on the same grid, so there is no gap. Validity still starts at
  // index 53, as for a new filter, so the bypassed samples must not count towards settling.
  const Fed fed = feed(lowpass, 1020, 1, testSignal(100));
  EXPECT_EQ(firstValid(fed), 1 + 50 + 2u);
}

// With 100 ticks per sample, deviations up to 15 are tolerated and 16 is not. The steps 85 and 115
// differ by 30 from each other and still pass, so the deviation counts from the settled interval,
// not from the previous step.
TEST(TriggerLowpass, JitterBelowToleranceKeepsSettlingAGapRestartsIt) {
  double bandwidth = 10.0;
  TriggerLowpass lowpass(1e-5, bandwidth); // 100 ticks per sample: 1 kHz
  const Fed settled = feed(lowpass, 1000000, 100, testSignal(60));
  ASSERT_TRUE(settled.valid.back());
  // The timestamp of the last of the 60 samples, from which the steps below continue.
  uint64_t t = 1000000 + 59 * 100;
  for (uint64_t interval : {85, 115, 100, 92}) {
    t += interval;
    EXPECT_TRUE(lowpass.filter(t, 0.5)) << interval;
  }
  t += 116;
  EXPECT_FALSE(lowpass.filter(t, 0.5));
  // The gap set the new interval; the output is valid again settleLimit + 2 samples on.
  const Fed after = feed(lowpass, t + 116, 116, testSignal(100));
  // The limit is read from the filter because 116 ticks give o = 0.0232 instead of 0.02. Index 0
  // is already the first sample after the gap, so the (settleLimit + 2)-th has index settleLimit +
  // 1.
  EXPECT_EQ(firstValid(after), lowpass.settleLimit + 1);
}

TEST(TriggerLowpass, ChangedBandwidthSettlesAgainAndNaNNeverSettles) {
  double bandwidth = 10.0;
  TriggerLowpass lowpass(1e-3, bandwidth);
  ASSERT_TRUE(feed(lowpass, 1000000, 1, testSignal(60)).valid.back());
  // The filter follows this variable after construction, so it has to stay alive as long as the
  // filter.
  bandwidth = 20.0;
  const Fed changed = feed(lowpass, 1000060, 1, testSignal(60));
  // The interval is already known, so the first sample under the new bandwidth restarts settling,
  // and validity comes settleLimit + 1 samples after it, one fewer than after a gap.
  EXPECT_EQ(firstValid(changed), 25 + 1u); // settleLimit 25 for o = 0.04
  EXPECT_EQ(lowpass.settleLimit, 25u);

  bandwidth = std::numeric_limits<double>::quiet_NaN();
  // The timestamps continue the grid without a gap, so NaN alone keeps the output invalid.
  const Fed never = feed(lowpass, 1000120, 1, testSignal(200));
  EXPECT_EQ(firstValid(never), never.valid.size());
}

// The counter is left above the new decimation of 1. A wrap that tested only for equality would
// step past it and keep counting.
TEST(TriggerLowpass, OutputCounterWrapsWhenTheDecimationShrinks) {
  double bandwidth = 10.0;
  TriggerLowpass lowpass(1e-3, bandwidth);
  feed(lowpass, 1000000, 1, testSignal(65)); // decimation 12, counter past 1
  ASSERT_EQ(lowpass.decimation, 12u);
  ASSERT_GT(lowpass.outputCounter, 1u);
  bandwidth = 300.0; // o = 0.6: decimation 1
  const Fed fed = feed(lowpass, 1000065, 1, testSignal(20));
  ASSERT_EQ(lowpass.decimation, 1u);
  // Without a valid output in the second feed, the final counter check would say nothing about
  // wrapping.
  ASSERT_LT(firstValid(fed), fed.valid.size());
  EXPECT_EQ(lowpass.outputCounter, 0u);
}

struct SettledCase {
  const char* name;
  double bandwidth;
  /// Samples fed one by one before the run.
  size_t before;
  size_t length;
  /// Added to the interval (100 ticks) of the run's sample at an index.
  std::vector<std::pair<size_t, int64_t>> jitter;
  /// Samples the run takes.
  size_t taken;
};

/// Samples from arrays, read as the triggers read records.
struct ArrayRead {
  // Borrowed pointers: the vectors behind them must outlive the run. Index 0 is the first sample
  // of the run, not of the whole signal.
  const uint64_t* timestamps;
  const double* values;
  uint64_t timestamp(size_t i) const { return timestamps[i]; }
  double value(size_t i) const { return values[i]; }
  void prefetch(size_t) const {}
};

// filterSettled stops before the first sample it cannot take and returns how many it took. With 16
// extra ticks at index 17 it takes samples 0 to 16, so 17. In bypass the interval does not matter,
// and even 1000 extra ticks end nothing.
TEST(TriggerLowpass, SettledRunEqualsTheFilterFedSampleBySample) {
  const std::vector<SettledCase> cases = {
      {"settled", 10.0, 60, 40, {}, 40},
      {"jitter below tolerance", 10.0, 60, 40, {{3, 15}, {4, -15}, {20, -15}}, 40},
      {"gap ends an odd run", 10.0, 60, 40, {{3, 5}, {17, 16}}, 17},
      {"gap ends an even run", 10.0, 60, 40, {{22, 16}}, 22},
      {"jitter past tolerance the other way", 10.0, 60, 40, {{10, -16}}, 10},
      {"one sample", 10.0, 61, 1, {}, 1},
      {"still settling", 10.0, 30, 40, {}, 0},
      {"gap as first sample", 10.0, 60, 40, {{0, 1000}}, 0},
      {"bypass", 0.0, 5, 40, {{7, 1000}}, 40},
      {"bypass, one sample", -1.0, 1, 1, {}, 1},
      {"bypass, two samples", 0.0, 3, 2, {}, 2},
      {"never settles", std::numeric_limits<double>::quiet_NaN(), 60, 40, {}, 0},
  };
  for (const auto& c : cases) {
    double bandwidth = c.bandwidth;
    TriggerLowpass run(1e-5, bandwidth);
    // Both filters see the same leading samples, so a later difference comes from the run itself.
    TriggerLowpass reference(1e-5, bandwidth);
    const auto x = testSignal(c.before + c.length);
    uint64_t t = 1000000;
    for (size_t i = 0; i < c.before; ++i, t += 100) {
      run.filter(t, x[i]);
      reference.filter(t, x[i]);
    }
    std::vector<uint64_t> timestamps;
    for (size_t i = 0; i < c.length; ++i, t += 100) {
      for (const auto& j : c.jitter) {
        // The shift stays in `t`, so one entry changes a single interval and moves the samples
        // after it. A negative shift works through unsigned wrap-around: adding -15 as uint64_t
        // subtracts 15.
        t += j.first == i ? static_cast<uint64_t>(j.second) : 0;
      }
      timestamps.push_back(t);
    }
    std::vector<uint64_t> taken(c.length, 0);
    // -7.0 marks entries that were not written, which shows whether the run touches outputs beyond
    // its count.
    std::vector<double> values(c.length, -7.0);
    std::vector<double> outputs(c.length, -7.0);
    ASSERT_EQ(run.filterSettled(ArrayRead{timestamps.data(), x.data() + c.before}, c.length, taken.data(),
                                values.data(), outputs.data()),
              c.taken)
        << c.name;
    for (size_t i = 0; i < c.length; ++i) {
      if (i < c.taken) {
        EXPECT_TRUE(reference.filter(timestamps[i], x[c.before + i])) << c.name << " " << i;
        // Exact equality, not a tolerance: the run has to give the same bits as single calls.
        EXPECT_EQ(outputs[i], reference.output()) << c.name << " " << i;
        EXPECT_EQ(taken[i], timestamps[i]) << c.name << " " << i;
        EXPECT_EQ(values[i], x[c.before + i]) << c.name << " " << i;
      } else {
        EXPECT_EQ(outputs[i], -7.0) << c.name << " " << i;
      }
    }
    // The reference was fed just the taken samples, so equal state means the refused sample left
    // no trace. A caller can therefore hand that sample to `filter` next.
    const auto& a = run.filterState;
    const auto& b = reference.filterState;
    EXPECT_EQ(std::vector<double>({a.x1, a.x2, a.y1, a.y2}), std::vector<double>({b.x1, b.x2, b.y1, b.y2}))
        << c.name;
    EXPECT_EQ(run.outputCounter, reference.outputCounter) << c.name;
    EXPECT_EQ(run.lastTimestamp, reference.lastTimestamp) << c.name;
    EXPECT_EQ(run.sampleCount, reference.sampleCount) << c.name;
  }
}

// Advancing by n samples at once must equal n single steps. The starting counts include values
// above the decimation, such as 40 with 12, and a decimation of 0.
TEST(TriggerLowpass, OutputCounterAdvancesAsSampleBySample) {
  for (uint64_t decimation : {0, 1, 2, 12}) {
    for (uint64_t counter : {0, 1, 11, 40}) {
      uint64_t expected = counter;
      for (uint64_t samples = 1; samples < 30; ++samples) {
        // `expected` carries over between passes, so in pass n it has been stepped n times from
        // `counter`.
        expected = TriggerLowpass::nextOutputCount(expected, decimation);
        EXPECT_EQ(TriggerLowpass::advanceOutputCount(counter, decimation, samples), expected)
            << decimation << " " << counter << " " << samples;
      }
    }
  }
}

} // namespace
} // namespace testing
} // namespace vextro
