/*
 * Checks the simulated unit-step output of state-space models against closed-form solutions.
 * stepResponse makes evenly spaced times from a point count, a start and an end, stepResponseAt
 * takes a list of times, and both return pairs of time and output. The other arguments are an
 * optional stop flag and the starting value of the states. Stiff models, backward time and
 * cancellation from another thread are covered too.
 */
#include "StepResponse.hpp"

#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace vextro::control;

namespace {

StateSpace stepModel(std::vector<double> num, std::vector<double> den) {
  return StateSpace(TransferFn(std::move(num), std::move(den), {}));
}

} // namespace

TEST(StepResponse, FewerThanTwoPointsGiveNothing) {
  vextro::testing::LogCapture log;
  const StateSpace model = stepModel({1}, {1, 1});
  EXPECT_TRUE(stepResponse(model, 0, nullptr, 0, 1, 0).empty());
  EXPECT_TRUE(stepResponse(model, 1, nullptr, 0, 1, 0).empty());
  EXPECT_TRUE(stepResponseAt(model, {0.5}, nullptr, 0).empty());
  EXPECT_EQ(log.count("At least two time points needed to integrate state space.."), 3u);
}

TEST(StepResponse, TwoPointsTakeOneStep) {
  const TimeResponse r = stepResponse(stepModel({1}, {1, 1}), 2, nullptr, 1, 1.1, 0);
  ASSERT_EQ(r.size(), 2u);
  // The first pair holds the start time and the output of the untouched initial state, so it is
  // compared exactly.
  EXPECT_EQ(r[0], std::make_pair(1.0, 0.0));
  EXPECT_EQ(r[1].first, 1.1);
  EXPECT_NEAR(r[1].second, 1 - std::exp(-0.1), 1e-7);
}

TEST(StepResponse, FirstOrderLagFollowsTheExponential) {
  const TimeResponse r = stepResponse(stepModel({1}, {1, 1}), 101, nullptr, 0, 5, 0);
  ASSERT_EQ(r.size(), 101u);
  for (size_t k = 0; k < r.size(); ++k) {
    EXPECT_EQ(r[k].first, 0 + static_cast<double>(k) * 0.05) << k;
    EXPECT_NEAR(r[k].second, 1 - std::exp(-r[k].first), 1e-7) << k;
  }
}

TEST(StepResponse, TimesAreMultipliedNotSummed) {
  const double start = 0.1;
  const double dt = (1.0 - start) / 9999;
  const TimeResponse r = stepResponse(stepModel({1}, {1, 1}), 10000, nullptr, start, 1.0, 0);
  for (size_t k = 0; k < r.size(); ++k) {
    // Exact equality holds because each time is rounded afresh from start + k · dt; adding dt
    // again and again would pile up rounding errors over 9999 steps.
    ASSERT_EQ(r[k].first, start + static_cast<double>(k) * dt) << k;
  }
}

TEST(StepResponse, FeedThroughMultipliesTheUnitInput) {
  // A static gain stays at k; (s + 2)/(s + 1) is 2 - e^-t.
  const TimeResponse gain = stepResponse(stepModel({3}, {1}), 11, nullptr, 0, 1, 0);
  for (const auto& point : gain) {
    EXPECT_DOUBLE_EQ(point.second, 3);
  }
  // Here D = 1 and the state follows 1 - e^-t, so the output jumps to 1 at t = 0 and settles at 2.
  const TimeResponse lead = stepResponse(stepModel({1, 2}, {1, 1}), 51, nullptr, 0, 5, 0);
  for (const auto& point : lead) {
    EXPECT_NEAR(point.second, 2 - std::exp(-point.first), 1e-6) << point.first;
  }
}

TEST(StepResponse, InitialValueStartsEveryState) {
  const TimeResponse r = stepResponse(stepModel({1}, {1, 1}), 41, nullptr, 0, 2, 0.5);
  EXPECT_EQ(r.front().second, 0.5);
  for (const auto& point : r) {
    EXPECT_NEAR(point.second, 1 - 0.5 * std::exp(-point.first), 1e-7);
  }
}

TEST(StepResponse, EndBeforeStartIntegratesBackwards) {
  // The spacing is (0 - 1)/20 = -0.05, and the curve runs back to 1 - e = -1.718 at t = 0.
  const TimeResponse r = stepResponse(stepModel({1}, {1, 1}), 21, nullptr, 1, 0, 0);
  ASSERT_EQ(r.size(), 21u);
  EXPECT_EQ(r.back().first, 0);
  // x(t) = 1 - e^(1 - t) from x(1) = 0.
  for (const auto& point : r) {
    EXPECT_NEAR(point.second, 1 - std::exp(1 - point.first), 1e-6) << point.first;
  }
}

TEST(StepResponse, GivenTimesMatchTheUniformGrid) {
  const StateSpace model = stepModel({1, 3}, {1, 2, 5});
  const TimeResponse uniform = stepResponse(model, 201, nullptr, 0, 4, 0);
  std::vector<double> times;
  for (const auto& point : uniform) {
    times.push_back(point.first);
  }
  const TimeResponse given = stepResponseAt(model, times, nullptr, 0);
  ASSERT_EQ(given.size(), uniform.size());
  for (size_t k = 0; k < given.size(); ++k) {
    EXPECT_EQ(given[k].first, uniform[k].first);
    EXPECT_NEAR(given[k].second, uniform[k].second, 1e-12) << k;
  }
  // Uneven times: steps no longer than the mean spacing.
  const TimeResponse uneven = stepResponseAt(stepModel({1}, {1, 1}), {0, 0.01, 0.5, 2, 2.001}, nullptr, 0);
  ASSERT_EQ(uneven.size(), 5u);
  for (const auto& point : uneven) {
    EXPECT_NEAR(point.second, 1 - std::exp(-point.first), 5e-5) << point.first;
  }
}

struct StepCase {
  const char* name;
  std::vector<double> num;
  std::vector<double> den;
  double end;
  size_t points;
  // A plain function pointer accepts a lambda only if it captures nothing, so the constants are
  // written out inside each solution.
  double (*exact)(double);
};

// Poles 1e3 .. 1e8 rad/s: the canonical form's coefficients reach 1e33.
double sixDecadesStep(double t) {
  // Partial fractions: each pole p contributes -r · e^(-pt), where r is the product of q/(q - p)
  // over the other poles q. The r add up to 1, so the response starts at 0.
  double value = 1;
  for (int i = 3; i <= 8; ++i) {
    double residue = 1;
    for (int j = 3; j <= 8; ++j) {
      if (j != i) {
        residue *= std::pow(10.0, j) / (std::pow(10.0, j) - std::pow(10.0, i));
      }
    }
    value -= residue * std::exp(-std::pow(10.0, i) * t);
  }
  return value;
}

std::vector<double> sixDecadesDenominator() {
  std::vector<double> den{1};
  for (int i = 3; i <= 8; ++i) {
    std::vector<double> next(den.size() + 1, 0.0);
    // Multiplies by s + 10^i, highest power first: {1} becomes {1, 1e3}, then {1, 1.1e4, 1e7}.
    for (size_t k = 0; k < den.size(); ++k) {
      next[k] += den[k];
      next[k + 1] += den[k] * std::pow(10.0, i);
    }
    den = next;
  }
  return den;
}

TEST(StepResponse, ModesFasterThanTheSpacingSettleWithinOneStep) {
  // The constant term, 1e33, also serves as the numerator, so the response settles at 1.
  const std::vector<double> sixDecades = sixDecadesDenominator();
  // In the first case e^-71 has vanished by the second point. An explicit step as long as the
  // spacing would diverge on such modes.
  const StepCase cases[] = {
      // tau = dt / 71.
      {"fast lag on a coarse grid",
       {1},
       {0.1 / 71, 1},
       1,
       11,
       [](double t) { return 1 - std::exp(-t * 710); }},
      {
          "stiff poles at 1 and 1e6",
          {1e6},
          {1, 1e6 + 1, 1e6},
          5,
          51,
          [](double t) { return 1 - (1e6 * std::exp(-t) - std::exp(-1e6 * t)) / (1e6 - 1); },
      },
      {"lightly damped at 10 rad/s",
       {100},
       {1, 1, 100},
       10,
       201,
       [](double t) {
         const double wd = std::sqrt(100 - 0.25);
         return 1 - std::exp(-0.5 * t) * (std::cos(wd * t) + 0.5 / wd * std::sin(wd * t));
       }},
      {"poles over six decades", {sixDecades.back()}, sixDecades, 5e-3, 251, sixDecadesStep},
  };
  for (const StepCase& c : cases) {
    const TimeResponse r = stepResponse(stepModel(c.num, c.den), c.points, nullptr, 0, c.end, 0);
    ASSERT_EQ(r.size(), c.points) << c.name;
    for (const auto& point : r) {
      EXPECT_NEAR(point.second, c.exact(point.first), 1e-9) << c.name << " at " << point.first;
    }
  }
}

TEST(StepResponse, ASetFlagInterruptsAtOnce) {
  const std::atomic<bool> flag{true};
  try {
    stepResponse(stepModel({1}, {1, 1}), 100, &flag, 0, 1, 0);
    ADD_FAILURE() << "not interrupted";
  } catch (const vextro::QVInterruptException& e) {
    EXPECT_STREQ(e.what(), "QVInterruptException");
  }
  // Even with a single step to take, a flag that is already set must be noticed.
  EXPECT_THROW(stepResponseAt(stepModel({1}, {1, 1}), {0, 1}, &flag, 0), vextro::QVInterruptException);
}

TEST(StepResponse, AFlagRaisedFromAnotherThreadEndsALongIntegration) {
  std::atomic<bool> flag{false};
  const StateSpace model = stepModel({1, 2, 3}, {1, 4, 6, 4, 1});
  const auto started = std::chrono::steady_clock::now();
  // The lambda holds flag by reference, so the thread must be joined before flag goes out of
  // scope. Relaxed order is enough because no other data is handed over with the flag.
  std::thread canceller([&flag] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flag.store(true, std::memory_order_relaxed);
  });
  EXPECT_THROW(stepResponse(model, 1000000, &flag, 0, 100, 0), vextro::QVInterruptException);
  canceller.join();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // Measured uninterrupted, the integration takes seconds.
  const auto start2 = std::chrono::steady_clock::now();
  // A tenth of the points over the same span stands for about a tenth of the work, so 5 · tenth is
  // roughly half a full run, whatever the speed of the machine.
  stepResponse(model, 100000, nullptr, 0, 100, 0);
  const auto tenth = std::chrono::steady_clock::now() - start2;
  EXPECT_LT(elapsed, 5 * tenth);
}

TEST(StepResponse, InconsistentModelsAreRefused) {
  // A default model is a gain of 1; resizing C and D leaves it without any output row.
  StateSpace noOutputs;
  noOutputs.C.resize(0, 0);
  noOutputs.D.resize(0, 1);
  EXPECT_THROW(stepResponse(noOutputs, 3, nullptr, 0, 1, 0), vextro::QVException);
}
