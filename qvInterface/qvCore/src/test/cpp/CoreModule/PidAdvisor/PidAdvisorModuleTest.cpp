// The PID advisor module through its facade against a simulated Pellas
// device: each trigger taken up, carried out and reset, one after the other
// in one module, as a user drives it.

#include "CoreModule/PidAdvisor/PidAdvisor.hpp"

#include "ChildExceptionSlot.hpp"
#include "CoreNode/CoreNodeTree.hpp"
#include "SimulatorProcess.hpp"
#include "WaitFor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

struct PidAdvisorModuleFixture : ::testing::Test {
  PidAdvisorModuleFixture()
      : simulator(std::vector<std::string>{"--devices", "dev8:PellasLI"}),
        module(&failures, "127.0.0.1", simulator.port(), 6, "/tmp/pidAdvisorTest", "session") {
    module.set("device", std::string("dev8"));
  }

  /// Sets a trigger and waits until the module has cleared it.
  void trigger(const std::string& path) {
    module.set(path, int64_t(1));
    ASSERT_TRUE(waitFor([&] { return module.getInt(path) == 0; }, 60s)) << path;
  }
  bool published() {
    CoreNodeTree tree;
    module.read(tree);
    return tree.count("/bode") != 0;
  }

  ChildExceptionSlot failures;
  SimulatorProcess simulator;
  PidAdvisor module;
};

TEST_F(PidAdvisorModuleFixture, EveryTriggerIsCarriedOutAndReset) {
  module.execute();
  ASSERT_TRUE(waitFor([&] { return module.getDouble("bw") > 0; }, 20s));
  module.set("auto", int64_t(0));
  published();

  trigger("calculate");
  EXPECT_TRUE(published());
  EXPECT_EQ(module.getDouble("progress"), 1.0);
  EXPECT_EQ(module.getDouble("pid/rate"), 14062500.0);

  module.set("pid/p", 0.5);
  module.set("demod/harmonic", int64_t(3));
  trigger("response");
  EXPECT_TRUE(published());

  trigger("todevice");
  ASSERT_TRUE(waitFor([&] { return simulator.getNode("/dev8/pids/0/demod/harmonic") == 3; }, 20s));
  EXPECT_EQ(simulator.getNode("/dev8/pids/0/p").get<double>(), 0.5);
  EXPECT_EQ(simulator.getNode("/dev8/pids/0/rate").get<double>(), 14062500.0);

  simulator.call("pid_plant", {{"serial", "dev8"}, {"index", 0}, {"offset", -1.0}, {"gains", {{"p", 1.0}}}});
  module.set("tuner/mode", int64_t(1));
  module.set("tuner/averagetime", 0.001);
  module.set("tune", int64_t(1));
  // A whole pass ends with the stream rate restored.
  ASSERT_TRUE(waitFor([&] { return simulator.received(-1, 13).size() == 1; }, 60s));
  module.set("tune", int64_t(0));
  EXPECT_EQ(module.getInt("tune"), 0);
  EXPECT_NEAR(simulator.getNode("/dev8/pids/0/p").get<double>(), 1.0, 1e-3);
  EXPECT_EQ(simulator.getNode("/dev8/pids/0/stream/rate").get<double>(), 100.0);
}

} // namespace
} // namespace testing
} // namespace vextro
