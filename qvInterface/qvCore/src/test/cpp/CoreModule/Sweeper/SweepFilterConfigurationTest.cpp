// The demodulator filter configuration of a sweep against the simulator:
// the sets of each bandwidth mode, seen in the simulator's set log in
// order and with their mode, the values it leaves for the plan, and the
// probe of the shortest time constant.

#include "CoreModule/Sweeper/SweepFilterConfiguration.hpp"

#include "CoreConnection/CoreConnection.hpp"
#include "DemodulatorFilter.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "SimulatorProcess.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::SweeperDevice;
using impl::SweepFilterConfiguration;
using impl::SweepFilterResult;
using impl::SweepFilterSettings;

/// One set of the simulator's log.
struct Set {
  std::string path;
  double value;
  std::string mode;
  // The value is compared exactly, so an expected set must hold the very double that was written,
  // not one that is merely close.
  bool operator==(const Set& o) const { return path == o.path && value == o.value && mode == o.mode; }
};

// GoogleTest uses this to print a set readably when a comparison fails. It is found because it
// sits in the same namespace as Set.
std::ostream& operator<<(std::ostream& os, const Set& s) {
  return os << "{" << s.path << ", " << s.value << ", " << s.mode << "}";
}

// The order goes in before the conversion, because the time constant that gives a noise bandwidth
// depends on the number of filter stages.
double tcOfBandwidth(double bandwidth, uint64_t order) {
  DemodulatorFilter filter;
  filter.setOrder(order);
  return filter.bwNEBWToTc(bandwidth);
}

class SweepFilterConfigurationTest : public ::testing::Test {
protected:
  // The devices are added before the connection opens. The session number is taken last, since
  // newSets() and received() use it to pick out the traffic of this connection.
  SweepFilterConfigurationTest() {
    sim.call("add_device", {{"serial", "dev1"}, {"devtype", "PellasLI"}});
    sim.call("add_device", {{"serial", "dev2"}, {"devtype", "PellasLI"}, {"mintimeconstant", 1e-6}});
    sim.call("add_device", {{"serial", "dev3"}, {"devtype", "TarvoLI"}});
    connection.connect();
    session = sim.waitSession();
  }

  /// A record of `serial` with four demodulators, `inUse` of them subscribed.
  SweeperDevice device(const std::string& serial, const std::vector<size_t>& inUse) {
    // Four demodulator records exist whatever `inUse` holds, so an index here matches the number
    // in the node path. An empty `inUse` gives a device with nothing subscribed.
    SweeperDevice d(serial);
    d.setWithEcho = serial == "dev3";
    d.demods.resize(4);
    for (size_t i : inUse) {
      d.demods[i].subscribed = true;
    }
    return d;
  }

  // The configuration works on the fixture's own `devices`, which is where tests read back the
  // orders, rates and time constants it stored. The default of 1e-6 counts as an already known
  // shortest time constant, so no probe sets appear in the log. A value found by a probe would
  // stay in this by-value parameter and be lost to the caller.
  SweepFilterResult configure(SweepFilterSettings settings, double minTimeConstant = 1e-6) {
    SweepFilterConfiguration configuration(connection, devices, settings,
                                           [this](SweeperDevice& d) { suppressed.push_back(d.serial); });
    return configuration.configure(minTimeConstant);
  }

  /// The sets of this test's connection since the last call.
  std::vector<Set> newSets() {
    std::vector<Set> sets;
    // The request is evaluated once, before the loop, so moving `seen` inside the loop does not
    // change the list being walked. After a last sequence number of 7 the next call asks from 8.
    // With no new sets `seen` stays as it was.
    for (const auto& s : sim.call("sets", {{"session", session}, {"since", seen}})) {
      sets.push_back({s.at("path"), s.at("value").get<double>(), s.at("mode")});
      seen = s.at("seq").get<size_t>() + 1;
    }
    return sets;
  }

  // Tests that need a time constant restored compare with this read-back rather than with the
  // literal they passed to setNode.
  double nodeValue(const std::string& path) { return sim.getNode(path).get<double>(); }

  // Must stay declared before `connection`, whose initializer asks for the port. Members are
  // destroyed in reverse, so the connection also goes away before the simulator.
  SimulatorProcess sim;
  CoreConnection connection{"127.0.0.1", sim.port(), QV_API_LEVEL6};
  int session = 0;
  size_t seen = 0;
  std::vector<SweeperDevice> devices;
  std::vector<std::string> suppressed;
};

TEST_F(SweepFilterConfigurationTest, FastControlledModeWritesOrdersAndSwitchesSincOff) {
  devices = {device("dev1", {0, 2})};
  devices[0].demods[0].controlled = true;
  devices[0].impedances.resize(1);
  // Sinc is switched on for demodulator 2 alone, yet the expected sets write 0 to both
  // demodulators in use.
  sim.setNode("/dev1/demods/2/sinc", 1);
  SweepFilterSettings settings;
  settings.fastMode = true;
  settings.filterOrder = 3;
  const SweepFilterResult result = configure(settings);

  // The writes are grouped by node: both orders first, then both sinc switches. Demodulators 1 and
  // 3 are not subscribed and get none.
  EXPECT_EQ(newSets(), (std::vector<Set>{{"/dev1/demods/0/order", 3, "plain"},
                                         {"/dev1/demods/2/order", 3, "plain"},
                                         {"/dev1/demods/0/sinc", 0, "plain"},
                                         {"/dev1/demods/2/sinc", 0, "plain"}}));
  EXPECT_EQ(suppressed, std::vector<std::string>{"dev1"});
  EXPECT_EQ(result.effectiveOrder, 3u);
  EXPECT_FALSE(result.planInputs.sincRequested);
  EXPECT_TRUE(result.planInputs.anyDemodInUse);
  EXPECT_EQ(result.planInputs.minDemodRate, 1000.0);
  EXPECT_EQ(result.planInputs.minHarmonic, 1u);
  DemodulatorFilter filter;
  filter.setOrder(3);
  EXPECT_DOUBLE_EQ(result.planInputs.settlingFactor, filter.settlingFactor(0.01));
  // All four records carry order 3 and the rate, including the two that were not written on the
  // device.
  for (const auto& demod : devices[0].demods) {
    EXPECT_EQ(demod.order, 3u);
    EXPECT_EQ(demod.rate, 1000.0);
  }
}

TEST_F(SweepFilterConfigurationTest, FastModeRaisesSampleRatesBelow10mHz) {
  devices = {device("dev1", {1})};
  // 0.005 Hz is 5 mHz, below the 10 mHz limit, and it is set on all four demodulators although
  // just number 1 is in use.
  for (int i = 0; i < 4; ++i) {
    sim.setNode("/dev1/demods/" + std::to_string(i) + "/rate", 0.005);
  }
  SweepFilterSettings settings;
  settings.fastMode = true;
  settings.bandwidthControl = 1;
  LogCapture log;
  const SweepFilterResult result = configure(settings);
  EXPECT_EQ(
      log.count("All subscribed demodulator sampling rates are smaller than 10mHz. Will force higher value."),
      1u);
  // The forced rate is written between the order and the sinc switch. Order 4 comes from the
  // default settings.
  EXPECT_EQ(newSets(), (std::vector<Set>{{"/dev1/demods/1/order", 4, "plain"},
                                         {"/dev1/demods/1/rate", 200, "plain"},
                                         {"/dev1/demods/1/sinc", 0, "plain"}}));
  // The minimum is 200 although the unused demodulators still stand at 0.005, so their rates do
  // not enter it.
  EXPECT_EQ(result.planInputs.minDemodRate, 200.0);
  EXPECT_EQ(devices[0].demods[0].rate, 0.005);
}

TEST_F(SweepFilterConfigurationTest, ManualModeTakesTheSlowestDemodulatorAndWritesNothing) {
  devices = {device("dev1", {0}), device("dev2", {3})};
  // The first device is the quick one with 1 ms at order 4, the second the slow one with 10 ms at
  // order 2. Different orders make it visible which demodulator the results come from.
  sim.setNode("/dev1/demods/0/timeconstant", 1e-3);
  sim.setNode("/dev1/demods/0/order", 4);
  sim.setNode("/dev2/demods/3/timeconstant", 10e-3);
  sim.setNode("/dev2/demods/3/order", 2);
  const double slowTc = nodeValue("/dev2/demods/3/timeconstant");
  SweepFilterSettings settings;
  settings.bandwidthControl = 0;
  const SweepFilterResult result = configure(settings);

  EXPECT_TRUE(newSets().empty());
  DemodulatorFilter order2;
  order2.setOrder(2);
  EXPECT_DOUBLE_EQ(result.bandwidth, order2.tcToBwNEBW(slowTc));
  // settlingTc is a multiple of the time constant, not a time in seconds: it equals the bare
  // settling factor of order 2.
  EXPECT_DOUBLE_EQ(result.settlingTc, order2.settlingFactor(0.01));
  EXPECT_DOUBLE_EQ(result.planInputs.settlingFactor, order2.settlingFactor(0.01));
  EXPECT_EQ(devices[1].demods[3].timeConstant, slowTc);
  EXPECT_EQ(devices[1].demods[3].order, 2u);
}

TEST_F(SweepFilterConfigurationTest, ManualModeWithoutDemodulatorsReportsAZeroTimeConstant) {
  devices = {device("dev1", {})};
  SweepFilterSettings settings;
  settings.bandwidthControl = 0;
  LogCapture log;
  // The shortest time constant is passed as unknown, but without a demodulator in use there is
  // none to probe, so the log stays empty.
  const SweepFilterResult result = configure(settings, 0.0);
  EXPECT_EQ(log.count("Timeconstant is zero. This condition is illegal and could only be triggered if no "
                      "demodulator is subscribed."),
            1u);
  EXPECT_TRUE(newSets().empty());
  EXPECT_EQ(result.effectiveOrder, 4u);
  EXPECT_FALSE(result.planInputs.anyDemodInUse);
}

TEST_F(SweepFilterConfigurationTest, SlowModesWriteSincFiltersThenOneTimeConstant) {
  // Demodulator 0 on the 1 kHz oscillator, demodulator 1 on a 10 Hz one.
  sim.setNode("/dev1/oscs/0/freq", 1000.0);
  sim.setNode("/dev1/oscs/1/freq", 10.0);
  const struct {
    int32_t control;
    double bandwidth;
    double sweepBandwidth;
  } cases[] = {
      {1, 10.0, 10.0},  // fixed: the omega rule decides the sinc filters
      {2, 100.0, 10.0}, // automatic: the 10 Hz demodulator bounds the sweep
      {1, 0.0, 10.0},   // fixed without a bandwidth counts as automatic
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    // The records are rebuilt for each case, so that values stored by the previous run cannot
    // carry over.
    devices = {device("dev1", {0, 1})};
    devices[0].demods[1].oscillator = 1;
    SweepFilterSettings settings;
    settings.bandwidthControl = c.control;
    settings.bandwidth = c.bandwidth;
    settings.sincFilter = true;
    const SweepFilterResult result = configure(settings);
    // The expectation uses the bandwidth the sweep ends up with, not the requested one: in the
    // second case 100 Hz is asked for and 10 Hz is used.
    const double tc = tcOfBandwidth(c.sweepBandwidth, 4);
    // Both sinc switches come first, then order and time constant for each demodulator in turn.
    // Both share one time constant, although just the 10 Hz demodulator gets the sinc filter.
    EXPECT_EQ(newSets(), (std::vector<Set>{{"/dev1/demods/0/sinc", 0, "plain"},
                                           {"/dev1/demods/1/sinc", 1, "plain"},
                                           {"/dev1/demods/0/order", 4, "plain"},
                                           {"/dev1/demods/0/timeconstant", tc, "plain"},
                                           {"/dev1/demods/1/order", 4, "plain"},
                                           {"/dev1/demods/1/timeconstant", tc, "plain"}}));
    EXPECT_EQ(result.bandwidth, c.sweepBandwidth);
    EXPECT_TRUE(result.planInputs.sincRequested);
    EXPECT_FALSE(result.sincOn);
  }
}

TEST_F(SweepFilterConfigurationTest, NegativeOrderOfADeviceIsRefused) {
  devices = {device("dev1", {0})};
  // The value has to be checked while it is still signed. Turned into an unsigned order, -2 would
  // wrap to a huge number that passes a test for zero.
  sim.addNode("/dev1/demods/0/order", "integer", -2);
  SweepFilterSettings settings;
  EXPECT_EQ(thrownMessage([&] { configure(settings); }), "Order must be larger than zero.");
}

TEST_F(SweepFilterConfigurationTest, ProbeKeepsTheLargestShortestTimeConstantAndRestoresEachDevice) {
  // The first demodulator in use of the first device is probed on every device.
  devices = {device("dev1", {2}), device("dev2", {0})};
  sim.setNode("/dev1/demods/2/timeconstant", 0.02);
  sim.setNode("/dev2/demods/2/timeconstant", 0.03);
  const double original1 = nodeValue("/dev1/demods/2/timeconstant");
  const double original2 = nodeValue("/dev2/demods/2/timeconstant");
  double minTimeConstant = 0.0;
  SweepFilterConfiguration(connection, devices, SweepFilterSettings{}, {}).configure(minTimeConstant);

  // The second device was added with a shortest time constant of 1e-6, and that is the value kept.
  // The tolerance of 10 % leaves room for what the device accepts.
  EXPECT_NEAR(minTimeConstant, 1e-6, 1e-7);
  const auto sets = newSets();
  // A fatal check, because the next statement takes an iterator four elements in.
  ASSERT_GE(sets.size(), 4u);
  // Each device is restored before the next one is probed. Later sets are left out of the
  // comparison, as configure() goes on to write the filters after the probe.
  EXPECT_EQ(std::vector<Set>(sets.begin(), sets.begin() + 4),
            (std::vector<Set>{{"/dev1/demods/2/timeconstant", 1e-12, "sync"},
                              {"/dev1/demods/2/timeconstant", original1, "sync"},
                              {"/dev2/demods/2/timeconstant", 1e-12, "sync"},
                              {"/dev2/demods/2/timeconstant", original2, "sync"}}));
  // The second device is the one to read back: its demodulator 2 is not in use, so after the probe
  // nothing else has a reason to write it.
  EXPECT_EQ(nodeValue("/dev2/demods/2/timeconstant"), original2);

  // Once known, the shortest time constant is not probed again.
  SweepFilterConfiguration(connection, devices, SweepFilterSettings{}, {}).configure(minTimeConstant);
  for (const auto& set : newSets()) {
    EXPECT_NE(set.value, 1e-12) << set;
  }
}

TEST_F(SweepFilterConfigurationTest, ProbeOfADeviceThatSetsWithEchoEchoesEachWrite) {
  devices = {device("dev3", {0})};
  const std::string path = "/dev3/demods/0/timeconstant";
  sim.setNode(path, 0.02);
  const double original = nodeValue(path);
  const double accepted =
      SweepFilterConfiguration(connection, devices, SweepFilterSettings{}, {}).probeMinTimeConstant(0);
  EXPECT_EQ(accepted, 7.831859283193598e-07);
  // With setWithEcho both writes are logged as plain, where the other devices show sync.
  EXPECT_EQ(newSets(), (std::vector<Set>{{path, 1e-12, "plain"}, {path, original, "plain"}}));
  // Each plain set is followed by the data server's sync.
  EXPECT_EQ(sim.received(session, 26).size(), 2u);
  EXPECT_EQ(nodeValue(path), original);
}

TEST_F(SweepFilterConfigurationTest, ProbeRestoresTheDeviceWhenItsWriteFails) {
  devices = {device("dev1", {0})};
  const std::string path = "/dev1/demods/0/timeconstant";
  sim.setNode(path, 0.02);
  const double original = nodeValue(path);
  SweepFilterSettings settings;
  settings.filterOrder = 4;
  settings.bandwidth = 0.0; // no time constant of its own: the value read goes back
  SweepFilterConfiguration configuration(connection, devices, settings, {});
  // Injected after the original value is set and read, so that the error meets the write of 1e-12.
  // The write that restores the value goes through.
  sim.injectError(20, 0x8000, path, 1);
  EXPECT_THROW(configuration.probeMinTimeConstant(0), QVException);
  // The failed write is still in the log, followed by the restoring one, so the exception reaches
  // the caller after the device has been put back.
  EXPECT_EQ(newSets(), (std::vector<Set>{{path, 1e-12, "sync"}, {path, original, "sync"}}));
  EXPECT_EQ(nodeValue(path), original);

  // A positive fixed bandwidth gives the time constant the device goes back to.
  settings.bandwidth = 50.0;
  // A new configuration object takes the changed settings. The device now ends at the time
  // constant for 50 Hz at order 4, not at the value read before the probe.
  SweepFilterConfiguration(connection, devices, settings, {}).probeMinTimeConstant(0);
  EXPECT_EQ(newSets(), (std::vector<Set>{{path, 1e-12, "sync"}, {path, tcOfBandwidth(50.0, 4), "sync"}}));
}

} // namespace
} // namespace testing
} // namespace vextro
