/*
 * Drives nelderMead with cost functions that record or count their calls, so that the order and
 * number of evaluations can be checked as well as the result. A limit of one iteration isolates
 * the start simplex and the first round; larger limits exercise the stopping rules, the progress
 * reports and the failures. Recorded points are read after the search, which therefore has to call
 * the test's own cost object and not a copy.
 */
#include "NelderMead.hpp"

#include "ExpectThrowsText.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace vextro::control;

namespace {

constexpr double kSimplexTolerance = 2.220446049250313e-08;

// Records every point it is asked for; the value is a sum of squares
// around `center` unless `values` gives the costs in order.
struct RecordingCost {
  std::vector<double> center;
  std::vector<double> values;
  std::vector<std::vector<double>> points;

  double operator()(const std::vector<double>& x) {
    points.push_back(x);
    // x is already recorded here, so the first call sees size 1 and takes values[0]. Once the list
    // is used up, or when it is empty, the sum of squares applies.
    if (points.size() <= values.size()) {
      return values[points.size() - 1];
    }
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      // Coordinates beyond the end of center are measured from 0.
      const double d = x[i] - (i < center.size() ? center[i] : 0.0);
      sum += d * d;
    }
    return sum;
  }
};

} // namespace

TEST(NelderMead, StartSimplexIsProportionalToTheStart) {
  RecordingCost cost{{0, 0}, {}, {}};
  std::vector<double> progress;
  nelderMead(
      cost, {1, 100000}, {}, 1, [&](double p) { progress.push_back(p); }, kSimplexTolerance);
  ASSERT_GE(cost.points.size(), 3u);
  // One vertex per coefficient comes first, with that coefficient raised by 5 %, and the unchanged
  // start comes last.
  EXPECT_EQ(cost.points[0], (std::vector<double>{1.05, 100000}));
  EXPECT_EQ(cost.points[1], (std::vector<double>{1, 105000}));
  EXPECT_EQ(cost.points[2], (std::vector<double>{1, 100000}));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0], 0);
}

TEST(NelderMead, FirstDiffIsTheMoveOfTheVertexSum) {
  // A tolerance of diff/N just above the first diff stops after one round:
  // the first diff is 0.05 + 5000.
  for (double perCoefficient : {5000.05 / 2 * (1 - 1e-12), 5000.05 / 2 * (1 + 1e-12)}) {
    RecordingCost cost{{0, 0}, {}, {}};
    vextro::testing::LogCapture log;
    nelderMead(cost, {1, 100000}, {}, 1, {}, perCoefficient);
    // The limit of one round ends both runs, so only the log tells the exits apart. The threshold
    // is 2500.025 for each of the two coefficients.
    const bool stoppedAtTolerance = log.count("Iteration limit achieves, result may not be optimal.") == 0;
    EXPECT_EQ(stoppedAtTolerance, perCoefficient > 5000.05 / 2) << perCoefficient;
  }
}

TEST(NelderMead, ZeroCoefficientsAreNeverVaried) {
  RecordingCost cost{{3, 5, -2}, {}, {}};
  nelderMead(cost, {1, 0, 2}, {}, 200, {}, kSimplexTolerance);
  for (const auto& x : cost.points) {
    // Raising 0 by 5 % leaves 0, and combining vertices that share a 0 keeps it, although this
    // cost would fall towards 5.
    ASSERT_EQ(x[1], 0);
  }
}

TEST(NelderMead, AllZeroStartStopsAfterOneRound) {
  RecordingCost cost{{1, 1}, {}, {}};
  EXPECT_EQ(nelderMead(cost, {0, 0}, {}, 100000, {}, kSimplexTolerance), (std::vector<double>{0, 0}));
  // The three start vertices coincide, so the search ends without trying a fourth point.
  EXPECT_EQ(cost.points.size(), 3u);
}

TEST(NelderMead, EmptyStartReturnsAtOnce) {
  RecordingCost cost;
  vextro::testing::LogCapture log;
  EXPECT_TRUE(nelderMead(cost, {}, {}, 100000, {}, kSimplexTolerance).empty());
  EXPECT_TRUE(cost.points.empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST(NelderMead, TiesKeepTheFirstIndex) {
  // Costs (3, 1, 1): best 1, worst 0, second worst stays 1, so the
  // reflection (cost 1) lies between best and second worst and replaces
  // vertex 0.
  RecordingCost cost{{}, {3, 1, 1, 1}, {}};
  nelderMead(cost, {1, 1}, {}, 1, {}, kSimplexTolerance);
  // Three start vertices and the reflection, expected at (0.95, 1.05); a fifth point would mean
  // that the reflection was not simply accepted.
  ASSERT_EQ(cost.points.size(), 4u);
  // Centroid of vertices 1 and 2 is (1, 1.025); the worst is vertex 0.
  EXPECT_DOUBLE_EQ(cost.points[3][0], 1 + (1 - 1.05));
  EXPECT_DOUBLE_EQ(cost.points[3][1], 1.025 + (1.025 - 1));
}

TEST(NelderMead, ProgressRisesFromZeroToAtMostOne) {
  RecordingCost cost{{2, -3}, {}, {}};
  std::vector<double> progress;
  nelderMead(
      cost, {1, 1}, {}, 100000, [&](double p) { progress.push_back(p); }, kSimplexTolerance);
  ASSERT_GT(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0);
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_LE(progress[i], 1);
  }
}

TEST(NelderMead, IterationLimitReturnsTheBestVertex) {
  vextro::testing::LogCapture log;
  RecordingCost cost{{2, -3}, {}, {}};
  const std::vector<double> x = nelderMead(cost, {1, 1}, {}, 3, {}, kSimplexTolerance);
  EXPECT_EQ(log.count("Iteration limit achieves, result may not be optimal."), 1u);
  // Copied before the cost calls below append points of their own. The exact match shows that the
  // result is a point the search evaluated.
  const std::vector<std::vector<double>> evaluated = cost.points;
  EXPECT_NE(std::find(evaluated.begin(), evaluated.end(), x), evaluated.end());
  // The start costs 1 + 16 = 17.
  EXPECT_LT(cost(x), cost({1, 1}));
}

TEST(NelderMead, CostExceptionsPassThrough) {
  int calls = 0;
  auto failing = [&calls](const std::vector<double>&) -> double {
    // Calls 1 to 3 build the start simplex, so the fifth falls inside the iterations. A count
    // still at 5 afterwards shows that nothing was evaluated after the throw.
    if (++calls == 5) {
      QV_THROW(vextro::QVInterruptException());
    }
    return calls;
  };
  EXPECT_THROW(nelderMead(failing, {1, 1}, {}, 100, {}, kSimplexTolerance), vextro::QVInterruptException);
  EXPECT_EQ(calls, 5);
}

TEST(NelderMead, FindsTheMinimumOfAQuadratic) {
  RecordingCost cost{{2, -3}, {}, {}};
  const std::vector<double> x = nelderMead(cost, {1, 1}, {}, 100000, {}, kSimplexTolerance);
  EXPECT_NEAR(x[0], 2, 1e-6);
  // The second coefficient starts at 1 and has to cross zero, which the proportional start steps
  // do not prevent.
  EXPECT_NEAR(x[1], -3, 1e-6);
}

TEST(NelderMead, VerticesBeyondTheRangeThrowAtOnce) {
  // A NaN start once ran all its iterations; so did a cost that falls
  // without end, its expansions doubling up to infinity.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  RecordingCost quadratic{{2, -3}, {}, {}};
  expectThrowsText(
      [&] {
        nelderMead(quadratic, {nan, 1}, {}, 100000, {}, kSimplexTolerance);
      },
      "The simplex left the range of finite values.");
  // At most the three start vertices and one further point.
  EXPECT_LE(quadratic.points.size(), 4u);
  size_t calls = 0;
  auto falling = [&calls](const std::vector<double>& x) {
    ++calls;
    return -x[0];
  };
  expectThrowsText([&] { nelderMead(falling, {1}, {}, 100000, {}, kSimplexTolerance); },
                   "The simplex left the range of finite values.");
  // About a thousand doublings exhaust the f64 range, so this bound leaves room for several calls
  // per round yet stays far below the 100000 iterations allowed.
  EXPECT_LT(calls, 10000u);
}
