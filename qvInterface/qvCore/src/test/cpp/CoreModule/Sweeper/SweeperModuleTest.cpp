// The sweeper module against the simulator: its parameters with defaults,
// clamps and corrections, the device list and the limits its devices
// share, subscriptions that extend it, and the grid node.

#include "CoreModule/Sweeper/SweeperModule.hpp"

#include "ChildExceptionSlot.hpp"
#include "DemodulatorFilter.hpp"
#include "LogCapture.hpp"
#include "SimulatorProcess.hpp"
#include "TempDir.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace vextro {
namespace testing {
namespace {

// Each test gets its own simulator process, extra devices and module, so values set in one test
// don't reach the next. Tests drive the module through set, get and subscribe, then judge it by
// the values read back, the captured log and the requests the simulator received.
class SweeperModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Two devices of different frequency ranges besides the simulator's dev8.
    addDevice("dev1", 5e8, 1000.0);
    addDevice("dev2", 6e8, 10.0);
    addDevice("dev5", 6e8, 0.0);
    module =
        std::make_unique<SweeperModule>(&slot, "127.0.0.1", sim.port(), 6, dir.path().string(), "session");
  }

  // Takes the maximum before the minimum. The ranges differ on purpose: dev1 covers 1 kHz to 500
  // MHz and dev2 10 Hz to 600 MHz, so the range common to both is that of dev1.
  void addDevice(const std::string& serial, double maxFrequency, double minFrequency) {
    sim.call(
        "add_device",
        {{"serial", serial}, {"devtype", "PellasLI"}, {"maxfreq", maxFrequency}, {"minfreq", minFrequency}});
  }

  /// Paths the module's session read or wrote.
  std::vector<std::string> moduleRequestPaths() {
    std::vector<std::string> paths;
    for (const auto& block : sim.received(sim.waitSession(5.0, 1))) {
      // Some messages carry a path that is not a string; converting such a path would throw, so
      // they are passed over.
      if (block.at("path").is_string()) {
        paths.push_back(block.at("path"));
      }
    }
    return paths;
  }

  SimulatorProcess sim;
  ChildExceptionSlot slot;
  TempDir dir;
  // Declared last and so destroyed first: the module was given the address of slot, the
  // simulator's port and the path of dir, which all have to outlive it.
  std::unique_ptr<SweeperModule> module;
};

// The defaults are not all derived from one another: settling/tc is 5 while settling/inaccuracy is
// 0.01, although a first order filter would reach exp(-5), about 0.0067, after five time
// constants. Other tests rely on the start of 1000, the stop of 1e6 and the bandwidth control of
// 2.
TEST_F(SweeperModuleTest, NewModuleListsTheDefaults) {
  const std::pair<const char*, double> doubles[] = {
      {"start", 1000.0},           {"stop", 1000000.0},           {"settling/time", 0.0},
      {"settling/tc", 5.0},        {"settling/inaccuracy", 0.01}, {"bandwidth", 100.0},
      {"maxbandwidth", 1250000.0}, {"omegasuppression", 60.0},    {"averaging/tc", 5.0},
      {"averaging/time", 0.001},
  };
  for (const auto& [path, value] : doubles) {
    EXPECT_EQ(module->getDouble(path), value) << path;
  }
  const std::pair<const char*, int64_t> integers[] = {
      {"loopcount", 1},
      {"endless", 0},
      {"samplecount", 100},
      {"xmapping", 0},
      {"phaseunwrap", 0},
      {"scan", 0},
      {"order", 0},
      {"bandwidthoverlap", 0},
      {"averaging/sample", 1},
      {"bandwidthcontrol", 2},
      {"sincfilter", 0},
      {"clearhistory", 0},
      {"historylength", 100000},
      {"awgcontrol", 0},
  };
  for (const auto& [path, value] : integers) {
    EXPECT_EQ(module->getInt(path), value) << path;
  }
  EXPECT_EQ(module->getString("device"), "");
  EXPECT_EQ(module->getString("gridnode"), "oscs/0/freq");
  // NaN means that no remaining time is known yet. It compares unequal to itself, so it needs
  // isnan instead of the comparison used for the other defaults.
  EXPECT_TRUE(std::isnan(module->getDouble("remainingtime")));
  EXPECT_EQ(module->getString("sweep/save/filename"), "sweep");
  EXPECT_EQ(module->progress(), 0.0);
}

TEST_F(SweeperModuleTest, ValuesOutsideTheLimitsAreClamped) {
  // Each row gives the value set and the value expected to be stored. The two rows for
  // settling/inaccuracy cover both ends of its range, 1e-15 and 0.1.
  const struct {
    const char* path;
    double value;
    double stored;
  } doubles[] = {
      {"settling/inaccuracy", 0.5, 0.1}, {"settling/inaccuracy", 1e-20, 1e-15},
      {"maxbandwidth", 1e9, 6e8},        {"omegasuppression", -1, 0},
      {"settling/time", -2, 0},
  };
  for (const auto& c : doubles) {
    // A fresh capture for each row, since the searched text holds the path but not the values:
    // with a shared one, the first message for a path would also satisfy the second row for it.
    LogCapture log;
    module->set(c.path, c.value);
    // Reading the value first also waits until the module thread has applied the set, so the
    // message is in the log by the time it is searched.
    EXPECT_EQ(module->getDouble(c.path), c.stored) << c.path;
    EXPECT_TRUE(log.contains("Module parameter /" + std::string(c.path) + " clamped from")) << c.path;
  }
  // Clamping goes to the nearest limit and does not fall back to the default: samplecount 1
  // becomes 2 and 200000 becomes 100000, while the default is 100.
  const struct {
    const char* path;
    int64_t value;
    int64_t stored;
  } integers[] = {
      {"samplecount", 1, 2},
      {"samplecount", 200000, 100000},
      {"loopcount", 5000, 1000},
      {"loopcount", 0, 1},
      {"scan", 7, 3},
      {"order", 9, 8},
      {"historylength", 2000000, 1000000},
      {"averaging/sample", 0, 1},
      {"bandwidthcontrol", -1, 0},
  };
  for (const auto& c : integers) {
    LogCapture log;
    module->set(c.path, c.value);
    EXPECT_EQ(module->getInt(c.path), c.stored) << c.path;
    EXPECT_TRUE(log.contains("Module parameter /" + std::string(c.path) + " clamped from")) << c.path;
  }
}

// Here set itself throws, in the calling thread. This differs from a bad device list, which is
// reported by the next call that waits for the module thread.
TEST_F(SweeperModuleTest, RemainingTimeIsReadOnly) {
  EXPECT_EQ(thrownMessage([&] { module->set("remainingtime", 5.0); }), "Path remainingtime is read-only.");
  EXPECT_TRUE(std::isnan(module->getDouble("remainingtime")));
}

TEST_F(SweeperModuleTest, SettlingTcIsConvertedToAFirstOrderInaccuracy) {
  // The default is already 5, so another value goes in first to make the next set a real change.
  // Its own message would name 4tc and so is not counted below.
  module->set("settling/tc", 4.0);
  LogCapture log;
  module->set("settling/tc", 5.0);
  // A first order filter still misses exp(-t/tc) of a step after the time t, so five time
  // constants leave exp(-5), about 0.0067.
  EXPECT_DOUBLE_EQ(module->getDouble("settling/inaccuracy"), std::exp(-5.0));
  EXPECT_EQ(log.count("Sweeper: Deprecated usage of tc settling time specification. "
                      "Use settling/inaccuracy instead. Will use first order settling behavior to convert "
                      "5tc to 0.00673795 inaccuracy setting."),
            1u);

  // With the order chosen by the devices the inaccuracy leaves the settling time alone ...
  module->set("settling/inaccuracy", 0.001);
  EXPECT_EQ(module->getDouble("settling/tc"), 5.0);
  // ... with an order it becomes that order's settling factor.
  module->set("order", int64_t{4});
  // The expected factor comes from the same filter class instead of a fixed number, so this checks
  // that order and inaccuracy are both passed on, not the filter formula.
  DemodulatorFilter filter;
  filter.setOrder(4);
  EXPECT_DOUBLE_EQ(module->getDouble("settling/tc"), filter.settlingFactor(0.001));
}

// The value set last wins and the other one gives way, ending 0.01 beyond it. The default stop is
// 1e6, so a start of 1e6 tests the case of equal values and moves stop to 1000000.01.
TEST_F(SweeperModuleTest, StartStaysBelowStop) {
  LogCapture log;
  module->set("start", 1e6);
  EXPECT_EQ(module->getDouble("start"), 1e6);
  EXPECT_EQ(module->getDouble("stop"), 1e6 + 0.01);
  EXPECT_EQ(log.count("Sweep start value greater than or equal to stop value. Will adjust stop value."), 1u);

  module->set("stop", 500.0);
  EXPECT_EQ(module->getDouble("stop"), 500.0);
  // Start was still 1e6 from the step before, far above the new stop of 500, and is pulled down to
  // 499.99.
  EXPECT_EQ(module->getDouble("start"), 500.0 - 0.01);
  EXPECT_EQ(log.count("Sweep stop value less than or equal to start value. Will adjust start value."), 1u);
}

TEST_F(SweeperModuleTest, DeviceListTakesTheLimitsEveryDeviceSupports) {
  module->set("device", "dev2");
  module->set("stop", 6e8);
  EXPECT_EQ(module->getDouble("stop"), 6e8);

  // Narrowing the list corrects values that are already stored: the stop of 6e8 was valid for dev2
  // alone but exceeds what dev1 supports.
  module->set("device", "dev1,dev2");
  EXPECT_EQ(module->getDouble("stop"), 5e8);

  // Beyond the smaller maximum, start is corrected and pushes stop to that maximum.
  LogCapture log;
  module->set("start", 1e9);
  EXPECT_EQ(module->getDouble("stop"), 5e8);
  // The gap of 0.01 has to open downwards here, because stop can't rise above 5e8. Both
  // corrections take part, so each of the two messages is expected once.
  EXPECT_EQ(module->getDouble("start"), 5e8 - 0.01);
  EXPECT_EQ(log.count("Sweep start value larger than maximal possible frequency. Will adjust start value."),
            1u);
  EXPECT_EQ(log.count("Sweep start value greater than or equal to stop value. Will adjust stop value."), 1u);
}

TEST_F(SweeperModuleTest, StartBelowTheDevicesMinimumBecomesThatMinimum) {
  module->set("device", "dev1");
  LogCapture log;
  module->set("start", 10.0);
  EXPECT_EQ(module->getDouble("start"), 1000.0);
  // 1000 is also the default of start, so the value alone would not show that the set was handled.
  // The message does.
  EXPECT_EQ(log.count("Sweep start value smaller than minimal possible frequency. Will adjust start value."),
            1u);
}

TEST_F(SweeperModuleTest, IllFormedDeviceListsAreRefused) {
  // An empty entry between two commas, a name that is no serial, and a wrong separator. One bad
  // entry refuses the whole list, also when the others are valid, and the message names the
  // complete list.
  for (const std::string list : {"dev1,,dev2", "dev1,foo", "dev1;dev2"}) {
    // Sets are applied by the module thread; the next call that waits for them reports the failure.
    EXPECT_EQ(thrownMessage([&] {
                module->set("device", list);
                module->getString("device");
              }),
              "One or more device serials in device list '" + list + "' is ill formed")
        << list;
  }
  // The module goes on serving a valid list.
  module->set("device", "dev1");
  EXPECT_EQ(module->getString("device"), "dev1");
}

// The parameter keeps the text as it was entered, while the devices behind it are matched without
// regard to case, so both spellings lead to a single device.
TEST_F(SweeperModuleTest, SerialsAreComparedWithoutCase) {
  module->set("device", "dev1,DEV1");
  EXPECT_EQ(module->getString("device"), "dev1,DEV1");
  const auto paths = moduleRequestPaths();
  // One record, so the device's type is read once.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/dev1/features/devtype"), 1);
}

TEST_F(SweeperModuleTest, SerialsAreTrimmedBeforeTheyBuildPaths) {
  module->set("device", "dev1, dev2");
  EXPECT_EQ(module->getString("device"), "dev1, dev2");
  const auto paths = moduleRequestPaths();
  // Makes sure that the second serial, the one after the blank, was really used for a request.
  // Without this the loop below would also pass if dev2 had been ignored.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/dev2/system/properties/maxfreq"), paths.end());
  for (const auto& path : paths) {
    EXPECT_EQ(path.find(' '), std::string::npos) << path;
  }
}

// Subscribing has a side effect on a parameter: the device of the path is appended to "device".
// This happens once per device, so the later second subscription to dev2 changes nothing.
TEST_F(SweeperModuleTest, SubscriptionsOfOtherDevicesExtendTheList) {
  module->set("device", "dev1");
  LogCapture log;
  module->subscribe("/dev2/demods/3/sample");
  EXPECT_EQ(module->getString("device"), "dev1,dev2");
  EXPECT_EQ(
      log.count("Tried to subscribe a node '/dev2/demods/3/sample' of device 'dev2' which is not found in "
                "the active device list. Will add it"),
      1u);
  // The demodulator's order node is subscribed for the module itself.
  bool orderSubscribed = false;
  // Comparing the path directly also works for messages whose path is not a string; they are
  // simply unequal, so no check of the type is needed as in moduleRequestPaths.
  for (const auto& block : sim.received(sim.waitSession(5.0, 1))) {
    orderSubscribed |= block.at("path") == "/dev2/demods/3/order";
  }
  EXPECT_TRUE(orderSubscribed);

  // A node without a device leaves the list as it is.
  module->subscribe("/qv/about/revision");
  EXPECT_EQ(module->getString("device"), "dev1,dev2");
  module->subscribe("/dev2/demods/3/sample");
  EXPECT_EQ(module->getString("device"), "dev1,dev2");
}

TEST_F(SweeperModuleTest, UnsubscribingADemodulatorDropsItsOrderNode) {
  module->set("device", "dev1");
  module->subscribe("/dev1/demods/2/sample");
  module->subscribe("/dev2/demods/0/sample");
  const int session = sim.waitSession(5.0, 1);
  // The number of messages so far. Passing it to received below leaves out the subscriptions made
  // above, so just the effect of the unsubscribe is looked at.
  const size_t before = sim.received(session).size();
  module->unsubscribe("/dev1/demods/2/sample");
  std::vector<std::string> unsubscribed;
  for (const auto& block : sim.received(session, -1, before)) {
    if (block.at("type") == 13 && block.at("path").is_string()) {
      unsubscribed.push_back(block.at("path"));
    }
  }
  // The caller named the sample node alone. The order node that the module had subscribed for
  // itself has to go with it, or it would stay subscribed with nobody using it.
  EXPECT_NE(std::find(unsubscribed.begin(), unsubscribed.end(), "/dev1/demods/2/order"), unsubscribed.end());

  // A device that left the list is reported, not touched.
  EXPECT_EQ(module->getString("device"), "dev1,dev2");
  module->set("device", "dev1");
  LogCapture log;
  module->unsubscribe("/dev2/demods/0/sample");
  EXPECT_TRUE(
      log.contains("Tried to unsubscribe a node '/dev2/demods/0/sample' of device 'dev2' which is not "
                   "found in the active device list."));
}

TEST_F(SweeperModuleTest, ChannelNumbersBeyondAnyDeviceAreNotTracked) {
  module->set("device", "dev1");
  // 4096 fits any integer type but lies beyond the accepted channel range. The second number is
  // larger than 64 bits can hold, about 1.8e19, so it must be refused and not wrap round to some
  // small channel.
  for (const std::string number : {"4096", "99999999999999999999"}) {
    // The node is created in the simulator first, so the path exists there and the warning is
    // about the number itself.
    sim.addNode("/dev1/boxcars/" + number + "/sample", "integer");
    LogCapture log;
    module->subscribe("/dev1/boxcars/" + number + "/sample");
    EXPECT_TRUE(log.contains("Channel number of node '/dev1/boxcars/" + number + "/sample' out of range"));
  }
  EXPECT_EQ(module->getString("device"), "dev1");
}

TEST_F(SweeperModuleTest, GridNodeWithADeviceSelectsThatDevice) {
  module->set("device", "dev1,dev2");
  module->set("gridnode", "/dev5/oscs/1/freq");
  // The device in the path replaces the whole list; dev1 and dev2 are dropped and not kept beside
  // dev5.
  EXPECT_EQ(module->getString("device"), "dev5");
  EXPECT_EQ(module->getString("gridnode"), "/dev5/oscs/1/freq");

  // The trailing semicolon makes the path invalid. As with the device list, the get is there to
  // wait for the module thread and bring its failure to the caller.
  const auto message = thrownMessage([&] {
    module->set("gridnode", "oscs/0/freq;");
    module->getString("gridnode");
  });
  EXPECT_NE(message.find("oscs/0/freq;"), std::string::npos) << message;
}

TEST_F(SweeperModuleTest, AwgTriggerGridNodeTurnsAwgControlOn) {
  module->set("gridnode", "awgs/0/sweep/awgtrigs/2");
  EXPECT_EQ(module->getInt("awgcontrol"), 1);
  module->set("gridnode", "sigouts/0/offset");
  // The switch works in one direction: choosing a node that is no trigger afterwards leaves
  // awgcontrol on, so it has to be turned off explicitly.
  EXPECT_EQ(module->getInt("awgcontrol"), 1);
}

TEST_F(SweeperModuleTest, BandwidthSettingsCorrectEachOther) {
  // Fixed mode: a bandwidth of zero hands the choice back to automatic mode.
  module->set("bandwidthcontrol", int64_t{1});
  LogCapture log;
  module->set("bandwidth", 0.0);
  // The mode changes from 1 to 2 while the bandwidth of zero stays stored, which is what the step
  // back to mode 1 below depends on.
  EXPECT_EQ(module->getInt("bandwidthcontrol"), 2);
  EXPECT_EQ(log.count("Bandwidth is smaller or equal to zero. Will switch to auto bandwidth mode. "
                      "Set the bandwidth to a positive value to avoid this message."),
            1u);
  // Leaving automatic mode with that bandwidth gives 10 Hz.
  module->set("bandwidthcontrol", int64_t{1});
  EXPECT_EQ(module->getDouble("bandwidth"), 10.0);

  // A new order keeps the fixed time constant.
  module->set("order", int64_t{4});
  // Set after order 4 and before order 8, because a change of order rescales the bandwidth. Set
  // earlier, the 100 would no longer be the value that belongs to order 4.
  module->set("bandwidth", 100.0);
  module->set("order", int64_t{8});
  DemodulatorFilter order4;
  order4.setOrder(4);
  DemodulatorFilter order8;
  order8.setOrder(8);
  // Traces the rule with two filters: 100 Hz at order 4 gives a time constant, and that same time
  // constant at order 8 gives the bandwidth expected now.
  EXPECT_DOUBLE_EQ(module->getDouble("bandwidth"), order8.tcToBwNEBW(order4.bwNEBWToTc(100.0)));
}

TEST_F(SweeperModuleTest, NegativeRangesSweepLinearlyWithFixedBandwidth) {
  sim.call("add_device", {{"serial", "dev6"}, {"devtype", "PellasLI"}, {"negative_freq", true}});
  module->set("device", "dev6");
  // Choosing the other mapping first makes the fall back to 0 visible, since 0 is also the
  // default. The bandwidth control needs no such step, as it moves from its default of 2 to 1.
  module->set("xmapping", int64_t{1});
  LogCapture log;
  module->set("start", -100.0);
  EXPECT_EQ(module->getInt("xmapping"), 0);
  EXPECT_EQ(module->getInt("bandwidthcontrol"), 1);
  EXPECT_EQ(
      log.count("For negative grid values only linear sweeps are supported. Will switch to linear mode."),
      1u);
}

TEST_F(SweeperModuleTest, NegativeFrequenciesNeedEveryDevice) {
  sim.call("add_device", {{"serial", "dev6"}, {"devtype", "PellasLI"}, {"negative_freq", true}});
  // dev1 has no negative frequencies and a minimum of 1 kHz.
  module->set("device", "dev6,dev1");
  module->set("start", -100.0);
  // One device without negative frequencies is enough to rule them out for the whole list, so -100
  // is raised to the minimum of dev1 although dev6 could go there.
  EXPECT_EQ(module->getDouble("start"), 1000.0);
}

} // namespace
} // namespace testing
} // namespace vextro
