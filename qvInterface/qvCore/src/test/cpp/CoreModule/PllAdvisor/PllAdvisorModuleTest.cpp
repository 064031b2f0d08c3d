// The PLL advisor module through its facade, on a simulated data server:
// what execute publishes, what starts a calculation and what does not, the
// rate quantisation and bandwidth limit applied on the way, illegal orders,
// a failed search and the read-only results.

#include "CoreModule/PllAdvisor/PllAdvisorWorkingValues.hpp"
#include "PllAdvisorTestCommon.hpp"

#include "LogCapture.hpp"
#include "SimulatorProcess.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

// Runs the advisor as a user does: nodes are set through the facade, execute starts the work, and
// a module thread notices changes, calculates and publishes a Bode wave. Tests synchronise on that
// wave, waiting for a publication when one is due and checking for silence when none may come.
// Results are read from the nodes only after the wait. A change of p serves as the trigger
// wherever the node under test starts nothing by itself.
constexpr char changeDetected[] = "Detected PLL coefficient change. Will calculate frequency response.";

class PllAdvisorModuleTest : public ::testing::Test {
protected:
  PllAdvisor& module() { return *advisor.module; }

  /// execute and the response of the defaults.
  void executeDefaults() {
    advisor.takeChanges();
    module().execute();
    advisor.waitForPublication();
  }

  /// Nothing published within a few idle steps (about 105 ms each).
  bool quietForAWhile() {
    // Covers three full idle steps, so a change that should start a calculation would have been
    // noticed by then.
    std::this_thread::sleep_for(400ms);
    CoreAdvisorWave wave;
    return !advisor.published(wave);
  }

  // Declared before the advisor, which needs its port to connect, and therefore destroyed after
  // it.
  SimulatorProcess sim;
  PllAdvisorOnServer advisor{sim.port()};
};

TEST_F(PllAdvisorModuleTest, ExecuteWithDefaultsPublishesOneResponse) {
  advisor.takeChanges();
  EXPECT_TRUE(quietForAWhile()) << "nothing before execute";
  EXPECT_EQ(module().getDouble("rate"), 0.0);
  // Opened before execute, as the change message is logged at debug level during the first run.
  LogCapture log(logging::debug);
  module().execute();
  const CoreAdvisorWave bode = advisor.waitForPublication();
  EXPECT_TRUE(quietForAWhile());
  // The defaults count as a change once; the quiet spell above gave a second detection time to
  // show.
  EXPECT_EQ(log.count(changeDetected), 1u);

  // The 0 read before execute is no usable rate and becomes the highest one.
  EXPECT_EQ(module().getDouble("rate"), 14062500.0);
  EXPECT_EQ(module().getInt("calculate"), 0);
  EXPECT_EQ(module().progress(), 0.0);
  EXPECT_EQ(module().getDouble("p"), 1.0);
  EXPECT_EQ(bode.sampleformat, 0);
  EXPECT_EQ(bode.flags, 0);
  const AdvisorColumn& grid = bode.getVector("grid");
  ASSERT_EQ(grid.size(), 250u);
  EXPECT_DOUBLE_EQ(grid.front(), 0.1);
  EXPECT_NEAR(grid.back(), 200000.0, 1e-9);
  const double pm = module().getDouble("pm");
  EXPECT_EQ(module().getInt("stable"), pm >= 60 ? 1 : 0);
  EXPECT_EQ(module().getInt("targetfail"),
            module().getDouble("targetbw") > module().getDouble("pllbw") ? 1 : 0);
}

TEST_F(PllAdvisorModuleTest, RateIsQuantisedOntoTheLoopRates) {
  executeDefaults();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Neighbouring cases end on different rates, so a value left over from the case before cannot
  // pass. 2e6, for example, is nearest to 14062500 / 8 = 1757812.5, and 5e4 lies below the lowest
  // rate, 14062500 / 128.
  const std::pair<double, double> cases[] = {
      {7e6, 7031250}, {1e6, 878906.25},   {5e4, 109863.28125}, {-5, 14062500},      {2e6, 1757812.5},
      {0, 14062500},  {3e5, 219726.5625}, {nan, 14062500},     {1e5, 109863.28125}, {inf, 14062500},
  };
  double p = 1.0;
  for (const auto& [rate, quantized] : cases) {
    // A new rate starts the calculation by itself, a NaN one (which compares
    // as no change) with the next change of p.
    module().set("rate", rate);
    if (std::isnan(rate)) {
      p += 1.0;
      module().set("p", p);
    }
    advisor.waitForPublication();
    EXPECT_EQ(module().getDouble("rate"), quantized) << rate;
  }
}

TEST_F(PllAdvisorModuleTest, DemodulatorBandwidthAboveOneMegahertzIsLimited) {
  executeDefaults();
  LogCapture log;
  module().set("demodbw", 2e6);
  // The bandwidth alone starts no calculation, so p is changed to have the limit applied.
  module().set("p", 2.0);
  advisor.waitForPublication();
  EXPECT_EQ(log.count("Demodulator bandwidth larger than 1MHz is not supported for PLL."), 1u);
  EXPECT_EQ(module().getDouble("demodbw"), 1e6);
}

TEST_F(PllAdvisorModuleTest, CalculateOtherThanZeroOrOneStopsEverything) {
  executeDefaults();
  const double pllbw = module().getDouble("pllbw");
  // Set before p, or the change of p could be calculated while calculate is still 0.
  module().set("calculate", int64_t{2});
  module().set("p", 3.0);
  EXPECT_TRUE(quietForAWhile());
  EXPECT_EQ(module().getInt("calculate"), 2);
  EXPECT_EQ(module().getDouble("pllbw"), pllbw);
  // Back at 0 the pending change is taken up.
  module().set("calculate", int64_t{0});
  advisor.waitForPublication();
  EXPECT_NE(module().getDouble("pllbw"), pllbw);
}

TEST_F(PllAdvisorModuleTest, OrderAloneStartsNothingButCountsAtTheNextChange) {
  executeDefaults();
  module().set("order", int64_t{3});
  module().set("demodbw", 5000.0);
  EXPECT_TRUE(quietForAWhile());
  module().set("p", 2.0);
  advisor.waitForPublication();
  // The same calculation made directly on the working values. As inputs and arithmetic agree, the
  // results are compared exactly.
  impl::PllAdvisorWorkingValues expected;
  expected.filterOrder = 3;
  expected.demodBandwidth = 5000;
  // The module's p is scaled by -180 on its way into the loop, so 2 becomes -360.
  expected.kp = -360;
  expected.rate = 14062500;
  expected.calculateResponse();
  EXPECT_EQ(module().getDouble("pllbw"), expected.pllBandwidth);
  EXPECT_EQ(module().getDouble("pm"), expected.phaseMargin);
  EXPECT_EQ(module().getInt("order"), 3);
}

TEST_F(PllAdvisorModuleTest, ResultsAreReadOnly) {
  for (const std::string name : {"pllbw", "pm", "pmfreq", "targetfail", "bode", "stable"}) {
    EXPECT_EQ(thrownMessage([&] { module().set(name, 1.0); }), "Path " + name + " is read-only.");
    // The path with the module's name in front is refused too, here with an integer, and the
    // message repeats the path as it was given.
    EXPECT_EQ(thrownMessage([&] { module().set("pllAdvisor/" + name, int64_t{1}); }),
              "Path pllAdvisor/" + name + " is read-only.");
  }
}

TEST_F(PllAdvisorModuleTest, SearchWithAnIllegalOrderPublishesOrderOne) {
  LogCapture log;
  module().set("order", int64_t{9});
  // Order and calculate are set before execute, so the very first run is already the search.
  module().set("calculate", int64_t{1});
  executeDefaults();
  EXPECT_EQ(log.count("Illegal demodulator order 9."), 1u);
  EXPECT_EQ(module().getInt("order"), 1);
  EXPECT_EQ(module().getInt("calculate"), 0);
  EXPECT_DOUBLE_EQ(module().getDouble("demodbw"), 17367.758484);
  // The fitted bandwidth leads to rate index 2: 14062500 / 4.
  EXPECT_EQ(module().getDouble("rate"), 3515625.0);
}

TEST_F(PllAdvisorModuleTest, ResponseWithAnIllegalOrderCorrectsItAndRunsOn) {
  executeDefaults();
  double p = 1.0;
  for (int64_t order : {9, -1}) {
    // A new capture for each order, so the count covers this order's message only.
    LogCapture log;
    module().set("order", order);
    // The order alone starts nothing, and a p equal to the last one would be no change.
    p += 1.0;
    module().set("p", p);
    advisor.waitForPublication();
    EXPECT_EQ(log.count("Illegal demodulator order " + std::to_string(order) + "."), 1u);
    EXPECT_EQ(module().getInt("order"), 1);
  }
  // The module thread lives on: the next change is calculated.
  module().set("p", 10.0);
  advisor.waitForPublication();
  EXPECT_EQ(module().getDouble("p"), 10.0);
}

TEST_F(PllAdvisorModuleTest, SearchWithoutCrossoverReportsTheTargetFailed) {
  executeDefaults();
  EXPECT_EQ(module().getInt("targetfail"), 1) << "10 kHz wanted, about 57 Hz reached";
  module().set("targetbw", 1e4);
  module().set("calculate", int64_t{1});
  advisor.waitForPublication();
  EXPECT_EQ(module().getInt("targetfail"), 0);

  LogCapture log;
  // A target of 0 can't exceed the bandwidth reached, so comparing the two would give 0; the 1
  // expected below comes from the failed search itself.
  module().set("targetbw", 0.0);
  module().set("calculate", int64_t{1});
  advisor.waitForPublication();
  EXPECT_TRUE(log.contains("PLL coefficient search found no usable crossover"));
  EXPECT_EQ(module().getInt("targetfail"), 1);
  // The last search's gains, kept; a response of them compares bandwidths again.
  const double p = module().getDouble("p");
  module().set("p", 2 * p);
  advisor.waitForPublication();
  EXPECT_EQ(module().getInt("targetfail"), 0);
}

TEST_F(PllAdvisorModuleTest, SearchResultIsNotCalculatedAgain) {
  // The search replaces the gains, which must not be taken for a user's change and start a second
  // calculation. executeDefaults consumes the one publication that is due.
  module().set("calculate", int64_t{1});
  executeDefaults();
  EXPECT_TRUE(quietForAWhile());
}

TEST_F(PllAdvisorModuleTest, FinishPausesUntilTheNextExecute) {
  executeDefaults();
  module().finish();
  // Set while paused: nothing may be published for it until execute runs again, and the value must
  // still be there then.
  module().set("p", 5.0);
  EXPECT_TRUE(quietForAWhile());
  EXPECT_TRUE(module().finished());
  module().execute();
  advisor.waitForPublication();
  EXPECT_EQ(module().getDouble("p"), 5.0);
}

} // namespace
} // namespace testing
} // namespace vextro
