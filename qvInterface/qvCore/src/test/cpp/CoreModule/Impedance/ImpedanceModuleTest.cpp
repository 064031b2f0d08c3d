// The impedance module against the simulator's impedance analysers, driven
// on the test thread: each set is applied by one run step. The range tables
// and open references per device, the load check, the next step, and what
// the mode, load and sweep callbacks do to the compensation state.

#include "CoreModule/Impedance/ImpedanceModule.hpp"
#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "ChildExceptionSlot.hpp"
#include "LogCapture.hpp"
#include "SimulatorProcess.hpp"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Impl = impl::ImpedanceModuleImpl;
using Sources = std::vector<uint64_t>;

// These serials have to match the device list the fixture starts the simulator with.
const char* const tarvo = "dev1";
const char* const ondra = "dev2";
const char* const pellas = "dev3";

// Starts one simulator per test and drives modules without their thread, so a parameter's effects
// are complete when apply returns and the tests need no waiting.
class ImpedanceModuleFixture : public ::testing::Test {
protected:
  ImpedanceModuleFixture()
      : simulator(std::vector<std::string>{"--devices", "dev1:TarvoIA,dev2:OndraIA,dev3:PellasLI"}) {}

  /// A module whose thread never runs: the test applies its sets.
  boost::shared_ptr<Impl> makeModule() {
    return boost::make_shared<Impl>(&failures, "127.0.0.1", simulator.port(), 6, "", "session");
  }
  // set queues the change and run carries it out, including the callbacks for device, mode, load
  // and sweep. An exception in the run step reaches the test directly.
  template <class Value> void apply(Impl& module, const std::string& path, Value value) {
    module.set(path, value);
    module.run();
  }
  // A literal would otherwise be passed on as a pointer. This overload is preferred over the
  // template and hands it a string.
  void apply(Impl& module, const std::string& path, const char* value) {
    apply(module, path, std::string(value));
  }
  // Adds a device beside the three from the start, with options such as a board revision or a
  // maximum frequency. The serial and type are written last and replace any given in the options.
  // An empty list arrives as null json, which the first assignment turns into an object.
  void addOndra(const std::string& serial, const nlohmann::json& options) {
    nlohmann::json args = options;
    args["serial"] = serial;
    args["devtype"] = "OndraIA";
    simulator.call("add_device", args);
  }
  // Also checks that each message is plain information, so callers can compare the texts alone.
  static std::vector<std::string> messageTexts(const Impl& module) {
    std::vector<std::string> texts;
    for (const auto& entry : module.calibMessages().entries()) {
      EXPECT_EQ(entry.first, StatusMessages::information);
      texts.push_back(entry.second);
    }
    return texts;
  }

  SimulatorProcess simulator;
  // Modules keep a pointer to this slot. It outlives them because they are local to the test
  // bodies, which end before the fixture does.
  ChildExceptionSlot failures;
};

// One module is taken through three devices. The tables must be replaced at each change: if they
// were appended to, the second Ondra would show 72 internal entries instead of 36.
TEST_F(ImpedanceModuleFixture, EachFamilyGetsItsRangeTablesAgainOnEveryDevice) {
  auto module = makeModule();
  apply(*module, "device", tarvo);
  EXPECT_EQ(module->deviceFamily(), DEVICE_FAMILY_TARVO);
  EXPECT_EQ(module->internalCalibRanges().size(), 16u);
  EXPECT_EQ(module->userCalibRanges().size(), 1u);
  EXPECT_EQ(module->highImpedanceCalibRanges().size(), 0u);
  EXPECT_TRUE(module->openReference().empty());
  EXPECT_EQ(module->internalOpenCapacitance(), 2e-14);
  EXPECT_EQ(module->internalOpenResistance(), 5e10);

  // Numbers in a source list are indices of other entries whose traces are combined. Entry 14
  // builds its short and load from 15, 10 and 11 for both terminal counts.
  const CalibRange& tarvo14 = module->internalCalibRanges()[14];
  EXPECT_EQ(tarvo14.short4T, (Sources{15, 10, 11}));
  EXPECT_EQ(tarvo14.load4T, (Sources{15, 10, 11}));
  EXPECT_EQ(tarvo14.short2T, (Sources{15, 10, 11}));
  EXPECT_EQ(tarvo14.load2T, (Sources{15, 10, 11}));
  EXPECT_TRUE(tarvo14.open4T.empty() && tarvo14.open2T.empty());
  EXPECT_EQ(tarvo14.voltageRange, 0.3f);
  EXPECT_EQ(tarvo14.currentRange, 10e-6f);
  // The gain is kept as two factors; their product is what is fixed here.
  EXPECT_EQ(tarvo14.extCurrentGain * tarvo14.extCurrentGainFactor, 10000u);
  // The rules for four and two terminals are independent: this entry has no four-terminal short
  // rule but takes its two-terminal load from three others.
  const CalibRange& tarvo2 = module->internalCalibRanges()[2];
  EXPECT_TRUE(tarvo2.short4T.empty());
  EXPECT_EQ(tarvo2.load2T, (Sources{1, 6, 5}));
  for (const auto& entry : module->internalCalibRanges()) {
    // The input behind the external amplifier sees a voltage, in single precision.
    EXPECT_EQ(entry.currentInputRange, entry.currentRange * static_cast<float>(entry.extCurrentGain) *
                                           static_cast<float>(entry.extCurrentGainFactor));
    EXPECT_EQ(entry.loadStep4T, 2u);
    EXPECT_EQ(entry.loadStep2T, 2u);
  }
  // The rule from the loop with numbers: 10 uA times 1000 times 10 is 0.1 V.
  EXPECT_EQ(module->internalCalibRanges()[12].currentInputRange, 10e-6f * 1000.0f * 10.0f);
  EXPECT_EQ(module->userCalibRanges()[0].extCurrentGain, 100u);

  // A second Ondra, so that a change within the same family is covered too.
  addOndra("dev4", {});
  for (const char* device : {ondra, "dev4"}) {
    apply(*module, "device", device);
    EXPECT_EQ(module->deviceFamily(), DEVICE_FAMILY_ONDRA) << device;
    EXPECT_EQ(module->internalCalibRanges().size(), 36u) << device;
    EXPECT_EQ(module->userCalibRanges().size(), 3u) << device;
    EXPECT_EQ(module->highImpedanceCalibRanges().size(), 6u) << device;
  }
  // The four rules of one entry can differ completely: three sources for the four-terminal load,
  // and a single but different one for each of the other three.
  const CalibRange& ondra31 = module->internalCalibRanges()[31];
  EXPECT_EQ(ondra31.load4T, (Sources{33, 25, 27}));
  EXPECT_EQ(ondra31.short4T, (Sources{13}));
  EXPECT_EQ(ondra31.short2T, (Sources{12}));
  EXPECT_EQ(ondra31.load2T, (Sources{30}));
  EXPECT_EQ(ondra31.loadStep4T, 3u);
  EXPECT_EQ(ondra31.loadStep2T, 3u);
  EXPECT_EQ(ondra31.voltageRange, 1.0f);
  EXPECT_EQ(ondra31.currentRange, 100e-9f);
  // The load step is chosen per terminal count: this entry uses step 2 with four terminals and
  // step 3 with two. Entry 31 uses step 3 for both.
  const CalibRange& ondra18 = module->internalCalibRanges()[18];
  EXPECT_EQ(ondra18.load4T, (Sources{20, 12, 14}));
  EXPECT_TRUE(ondra18.load2T.empty());
  EXPECT_EQ(ondra18.loadStep4T, 2u);
  EXPECT_EQ(ondra18.loadStep2T, 3u);
  // No external amplifier here, so the current input range equals the current range, and no entry
  // takes an open from another.
  for (const auto& entry : module->internalCalibRanges()) {
    EXPECT_EQ(entry.currentInputRange, entry.currentRange);
    EXPECT_TRUE(entry.open4T.empty() && entry.open2T.empty());
  }
  // Entry 1 takes short and open from entry 0, which has no short rule because it is measured
  // itself. A transfer later uses these rules to fill entry 1.
  EXPECT_EQ(module->userCalibRanges()[1].short4T, (Sources{0}));
  EXPECT_EQ(module->userCalibRanges()[1].open4T, (Sources{0}));
  EXPECT_TRUE(module->userCalibRanges()[0].short4T.empty());
  EXPECT_EQ(module->userCalibRanges()[2].currentRange, 1e-6f);
  std::vector<uint64_t> loadSteps;
  for (const auto& entry : module->highImpedanceCalibRanges()) {
    loadSteps.push_back(entry.loadStep4T);
    EXPECT_EQ(entry.loadStep2T, 2u);
    EXPECT_EQ(entry.voltageRange, 3.0f);
  }
  // The last two high impedance entries use the larger load with four terminals; with two, all six
  // stay at step 2.
  EXPECT_EQ(loadSteps, (Sources{2, 2, 2, 2, 3, 3}));
  EXPECT_EQ(module->internalOpenResistance(), 1e14);
}

TEST_F(ImpedanceModuleFixture, TheBoardRevisionChoosesTheOpenReference) {
  using Point = std::pair<size_t, std::complex<double>>;
  // The first two points, the middle and the last of 201, enough to tell the two tables apart and
  // to notice a shifted one.
  const std::vector<Point> first = {{0, {27798438.482721, -6172510269.605996}},
                                    {1, {26214154.262683, -5821822426.363943}},
                                    {100, {243390.49966, -17926620.214892}},
                                    {200, {3408.314895, -53241.559252}}};
  const std::vector<Point> second = {{0, {98096604.616587, -5916279822.517369}},
                                     {1, {74480963.058932, -5582498263.20686}},
                                     {100, {303254.898441, -17228657.970168}},
                                     {200, {2141.626623, -51916.413982}}};
  struct Case {
    const char* revision;
    // Null when the revision has no reference table.
    const std::vector<Point>* table;
    double capacitance;
  };
  // Any 1.3 variant here selects the first table, while 1.40 and 2.0 select the second. 1.5 has
  // neither: it gives a warning, an empty reference and a smaller capacitance.
  const std::vector<Case> cases = {
      {"1.3a", &first, 3.09e-13}, {"1.3.2", &first, 3.09e-13}, {"1.40", &second, 3.33e-13},
      {"2.0", &second, 3.33e-13}, {"", &second, 3.33e-13},     {"1.5", nullptr, 6.3e-14},
  };
  const std::string warning = "Found hardware version 1.5. This should not happen. Please report.";
  // Each case adds its own device, numbered from 10 to stay clear of the serials the simulator
  // starts with.
  int serial = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    const std::string device = "dev" + std::to_string(serial++);
    addOndra(device, {{"board_revision", c.revision}});
    // Capturing starts before the device is chosen, because the warning is given during that
    // change.
    LogCapture log;
    auto module = makeModule();
    apply(*module, "device", device);
    EXPECT_EQ(module->hardwareRevision(), c.revision);
    EXPECT_EQ(module->internalOpenCapacitance(), c.capacitance);
    EXPECT_EQ(log.count(warning), c.table ? 0u : 1u);
    if (!c.table) {
      EXPECT_TRUE(module->openReference().empty());
      continue;
    }
    // A shorter table must stop the test here, before index 200 is read.
    ASSERT_EQ(module->openReference().size(), 201u);
    for (const Point& point : *c.table) {
      EXPECT_EQ(module->openReference()[point.first], point.second) << point.first;
    }
  }
}

// Each case changes a few loads from their defaults and names every message the check must give.
// Parameter paths count loads from 0 and messages from 1, so loads/2/r is reported as R3.
TEST_F(ImpedanceModuleFixture, LoadCheckRefusesLoadsThatCannotMakeACompensation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int64_t mode;
    int64_t highImpedanceLoad;
    // Applied in this order to a fresh module; loads not listed keep their defaults.
    std::vector<std::pair<const char*, double>> loads;
    bool accepted;
    std::vector<std::string> messages;
  };
  // The second load is refused at 97999 and accepted at 98000, 2 % below the 100k in the message.
  // Two loads a factor of 2 apart are too close, such as 50 and 100. R1 = 20000 is twenty times R3
  // = 1000 but a fifth of R2 = 100000, so R1 and R2 are named.
  const std::vector<Case> cases = {
      {4,
       1,
       {{"loads/3/r", 97999}},
       false,
       {"Second load is too small. Please use a resistor >= 100k&#8486; for second load."}},
      {4, 1, {{"loads/3/r", 98000}}, true, {}},
      {7, 0, {{"loads/0/r", 10}, {"loads/2/r", 10}, {"loads/3/r", 1}}, true, {}},
      // SO with the fourth load skips the second-load test and compares R1 to R3.
      {3, 1, {{"loads/3/r", 1}}, true, {}},
      {3, 1, {{"loads/2/r", 20}}, false, {"Load values R1 and R3 are too close to each other."}},
      {8, 0, {{"loads/1/c", 0}, {"loads/2/c", 0}, {"loads/3/c", 0}}, true, {}},
      {8,
       0,
       {{"loads/0/r", 50}, {"loads/2/r", 100}},
       false,
       {"Load values R1 and R3 are too close to each other."}},
      {8, 0, {{"loads/0/r", 50}, {"loads/2/r", 100}, {"loads/1/c", 1e-9}}, true, {}},
      {8,
       0,
       {{"loads/0/r", 0.01}, {"loads/1/r", 1e9}},
       false,
       {"Load R1 is too close to the Short. Please set it above 100m&#8486;.",
        "Load R2 is too close to the Open. Please set it below 100M&#8486;."}},
      {8, 0, {{"loads/0/r", 2000}}, false, {"Load values R1 and R3 are too close to each other."}},
      {8, 0, {{"loads/0/r", 20000}}, false, {"Load values R1 and R2 are too close to each other."}},
      {8,
       0,
       {{"loads/1/r", 500}, {"loads/0/r", 1}},
       false,
       {"Load values R2 and R3 are too close to each other."}},
      // NaN (the limits make infinities the largest numbers): refused
      // whatever the mode, naming the load.
      {7,
       0,
       {{"loads/2/r", nan}},
       false,
       {"Load R3 is not a finite number. Please set a finite resistance."}},
      {4,
       1,
       {{"loads/3/r", nan}},
       false,
       {"Load R4 is not a finite number. Please set a finite resistance."}},
      {8,
       0,
       {{"loads/0/c", nan}, {"loads/1/r", nan}},
       false,
       {"Load C1 is not a finite number. Please set a finite capacitance.",
        "Load R2 is not a finite number. Please set a finite resistance."}},
      // The short and open of a user mode are not the loads' values.
      {7, 0, {{"loads/0/r", nan}, {"loads/1/c", nan}}, true, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // A new module for each case, or loads set by the previous one would remain.
    auto module = makeModule();
    apply(*module, "mode", c.mode);
    apply(*module, "highimpedanceload", c.highImpedanceLoad);
    for (const auto& load : c.loads) {
      apply(*module, load.first, load.second);
    }
    // Opened after the parameters are applied, so the number of log lines below is that of the
    // check alone.
    LogCapture log(logging::status);
    EXPECT_EQ(module->checkLoadValues(), c.accepted);
    EXPECT_EQ(messageTexts(*module), c.messages);
    EXPECT_EQ(log.messages().size(), c.messages.size());
  }
}

// The user's text contains an HTML entity for the ohm sign, which the log must show as Ohm. 1000
// Ohm for the fourth load is well below the limit and gives exactly one message.
TEST_F(ImpedanceModuleFixture, LoadCheckMessagesAreLoggedInPlainText) {
  auto module = makeModule();
  apply(*module, "mode", int64_t(5));
  apply(*module, "highimpedanceload", int64_t(1));
  apply(*module, "loads/3/r", 1000.0);
  LogCapture log(logging::status);
  EXPECT_FALSE(module->checkLoadValues());
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].severity, logging::status);
  EXPECT_EQ(log.records()[0].message,
            "Second load is too small. Please use a resistor >= 100kOhm for second load.");
}

// Expected and finished steps are bit masks. The next step is the lowest bit set in the first and
// not in the second; with none left, the current step is returned.
TEST_F(ImpedanceModuleFixture, NextStepIsTheLowestMissingExpectedStep) {
  auto module = makeModule();
  apply(*module, "step", int64_t(1));
  EXPECT_EQ(module->nextCalibrationStep(), 1) << "nothing expected";
  // 13 is 1 + 4 + 8: steps 0, 2 and 3. Step 1 is not expected and must be passed over.
  apply(*module, "expectedstatus", int64_t(13));
  module->markStepDone(0);
  EXPECT_EQ(module->nextCalibrationStep(), 2);
  module->markStepDone(2);
  EXPECT_EQ(module->nextCalibrationStep(), 3);
  module->markStepDone(3);
  EXPECT_EQ(module->statusBits(), 13);
  EXPECT_EQ(module->nextCalibrationStep(), 1) << "complete";
  // Steps beyond the expected ones: nothing is missing, the step stays.
  module->markStepDone(1);
  // The status now holds bit 1 as well, more than was expected. That must not count as a
  // difference, so the chosen step 2 is returned.
  apply(*module, "step", int64_t(2));
  EXPECT_EQ(module->nextCalibrationStep(), 2);
}

// Setting a parameter to what it already means must not throw away finished steps, since a
// measurement behind them would have to be repeated.
TEST_F(ImpedanceModuleFixture, ModeChangesStartANewCompensationOnlyWhenTheyChangeSomething) {
  auto module = makeModule();
  apply(*module, "device", ondra);
  apply(*module, "mode", int64_t(7));
  module->markStepDone(0);
  module->markStepDone(2);
  // Both sets repeat the value in force. Steps 0 and 2 are done, so the status must stay 1 + 4 =
  // 5.
  apply(*module, "highimpedanceload", int64_t(0));
  apply(*module, "mode", int64_t(7));
  EXPECT_EQ(module->statusBits(), 5) << "unchanged mode and flag";
  // Clears bit 2 alone: 5 becomes 1.
  apply(*module, "loads/2/c", 1e-12);
  EXPECT_EQ(module->statusBits(), 1) << "a changed load invalidates its step only";
  // Any value but 0 turns the fourth load on. Going from 0 to 2 therefore starts over, while 2 to
  // 1 further down leaves the finished step alone.
  apply(*module, "highimpedanceload", int64_t(2));
  EXPECT_EQ(module->statusBits(), 0);
  module->markStepDone(0);
  apply(*module, "highimpedanceload", int64_t(1));
  EXPECT_EQ(module->statusBits(), 1) << "the flag is the same";
  // With the fourth load on, this mode expects steps 0 to 3: 1 + 2 + 4 + 8 = 15.
  EXPECT_EQ(module->getInt("expectedstatus"), 15);
  EXPECT_EQ(module->getInt("step"), 0);
  apply(*module, "device", tarvo);
  EXPECT_EQ(module->statusBits(), 0) << "a new device";
}

// The target of a step depends on the mode: steps 0 and 1 are an ideal short and open at first,
// real loads in mode 8, and in mode 16 a short and the device's own open. Step 4 has no load and
// gives zeros.
TEST_F(ImpedanceModuleFixture, ReferenceLoadsFollowTheMode) {
  auto module = makeModule();
  // The bound capacitances hold what their parameters show from the start.
  EXPECT_EQ(module->loadForStep(2), (Impl::Load{1000, 6.57e-15}));
  EXPECT_EQ(module->loadForStep(3), (Impl::Load{1000000, 6.57e-15}));
  EXPECT_EQ(module->loadForStep(0), (Impl::Load{0, 0}));
  EXPECT_EQ(module->loadForStep(1), (Impl::Load{1e18, 0}));
  EXPECT_EQ(module->loadForStep(4), (Impl::Load{0, 0}));
  apply(*module, "mode", int64_t(8));
  EXPECT_EQ(module->loadForStep(0), (Impl::Load{10, 0}));
  EXPECT_EQ(module->loadForStep(1), (Impl::Load{100000, 6.57e-15}));
  EXPECT_EQ(module->loadForStep(4), (Impl::Load{0, 0}));
  apply(*module, "device", ondra);
  apply(*module, "mode", int64_t(16));
  EXPECT_EQ(module->loadForStep(0), (Impl::Load{0, 0}));
  // The open is the resistance and capacitance of the chosen device, with the stray capacitance of
  // the loads added. The device is set before the mode is tested because these values come from
  // it.
  EXPECT_EQ(module->loadForStep(1), (Impl::Load{1e14, 3.33e-13 + 6.57e-15}));
  EXPECT_EQ(module->loadForStep(2), (Impl::Load{1000, 6.57e-15}));
}

// Changing the sweep discards finished steps, and each change checks the settings again. Messages
// pile up in order and are not merged.
TEST_F(ImpedanceModuleFixture, SweepSettingsInvalidateAndReport) {
  addOndra("dev4", {{"maxfreq", 5e6}});
  auto module = makeModule();
  apply(*module, "device", "dev4");
  EXPECT_TRUE(module->calibMessages().entries().empty());
  // Without a finished step there would be nothing to invalidate. That message appears once, as
  // the later changes find no finished step.
  module->markStepDone(0);
  apply(*module, "freq/start", 100.0);
  EXPECT_EQ(module->statusBits(), 0);
  // 6 MHz is above this device's 5 MHz. The stop frequency is reported but left in place, so the
  // next change, to the point count, reports it again.
  apply(*module, "freq/stop", 6e6);
  apply(*module, "freq/samplecount", int64_t(2000));
  EXPECT_EQ(messageTexts(*module),
            (std::vector<std::string>{
                "Calibration data were invalidated due to change in calibration settings.",
                "Please choose a stop frequency below 5 MHz.", "Please choose a stop frequency below 5 MHz.",
                "Maximum 1500 points are allowed for the user compensation."}));
  // Unlike the stop frequency, the point count is corrected: 2000 becomes 1500.
  EXPECT_EQ(module->getInt("freq/samplecount"), 1500);
  // Copies the collected messages into the parameter, joined by newlines.
  module->updateMessageParameter(false);
  EXPECT_EQ(module->getString("message"),
            "Calibration data were invalidated due to change in calibration settings.\n"
            "Please choose a stop frequency below 5 MHz.\nPlease choose a stop frequency below 5 MHz.\n"
            "Maximum 1500 points are allowed for the user compensation.");
  // Choosing a device shows the point count it takes.
  apply(*module, "device", ondra);
  // The 1500 from before is replaced by the 201 points of the newly chosen device.
  EXPECT_EQ(module->getInt("freq/samplecount"), 201);
}

// An unsupported device is logged but not refused. It resets the sweep to 1 kHz to 100 MHz and
// leaves the range tables alone.
TEST_F(ImpedanceModuleFixture, DevicesOutsideBothFamiliesKeepTheTablesAndGetWideLimits) {
  auto module = makeModule();
  // Chosen first to fill the tables; the 36 entries found later can then only be left over from
  // it.
  apply(*module, "device", ondra);
  simulator.call("add_device", {{"serial", "dev5"}, {"devtype", "Sirel4"}});
  for (const char* device : {pellas, "dev5"}) {
    SCOPED_TRACE(device);
    LogCapture log;
    apply(*module, "device", device);
    EXPECT_EQ(module->getDouble("freq/start"), 1000);
    EXPECT_EQ(module->getDouble("freq/stop"), 1e8);
    EXPECT_EQ(module->internalCalibRanges().size(), 36u);
    const bool isPellas = device == pellas;
    // Each device change logs its line twice, and the line differs between the two devices.
    EXPECT_EQ(log.count("Impedance Analyzer not implemented for Pellas device family"), isPellas ? 2u : 0u);
    EXPECT_EQ(log.count("Illegal device type"), isPellas ? 0u : 2u);
  }
}

// Without a device the family, frequency limit and tables of the last one stay in force, but the
// finished steps are dropped.
TEST_F(ImpedanceModuleFixture, ClearingTheDeviceKeepsWhatTheLastOneGave) {
  addOndra("dev4", {{"maxfreq", 5e6}});
  auto module = makeModule();
  apply(*module, "device", "dev4");
  // Below the device's 5 MHz, so that the return of the stop frequency to 5 MHz at the end can be
  // seen.
  apply(*module, "freq/stop", 1e6);
  module->markStepDone(0);
  apply(*module, "device", "");
  // An error in the device change would be raised by the next call, which is this one.
  EXPECT_NO_THROW(module->getInt("status"));
  EXPECT_EQ(module->statusBits(), 0);
  EXPECT_EQ(module->deviceFamily(), DEVICE_FAMILY_ONDRA);
  EXPECT_EQ(module->maxFrequency(), 5e6);
  EXPECT_EQ(module->internalCalibRanges().size(), 36u);
  EXPECT_EQ(module->getDouble("freq/stop"), 5e6);
}

TEST_F(ImpedanceModuleFixture, AnUnknownDeviceFailsTheNextCall) {
  auto module = makeModule();
  // set alone does not fail; the serial is first looked up in the run step. apply is not used
  // because run is expected to throw.
  module->set("device", std::string("dev99"));
  // The run step's own read of the device's inputs leaves it, as the module
  // thread sees it; the failed device change waits for the next call.
  EXPECT_ANY_THROW(module->run());
  EXPECT_ANY_THROW(module->getInt("status"));
  // The first read has taken the stored failure with it, so the module can be used again.
  EXPECT_NO_THROW(module->getInt("status")) << "reported once";
}

// The one test here with the module's real thread: calls come from the test thread and are carried
// out on the module's.
TEST_F(ImpedanceModuleFixture, RunsOnItsOwnThreadBesideItsSweeper) {
  // Held by pointer so that the module can be destroyed before the end of the test and its
  // sessions watched closing.
  auto module = std::make_unique<ImpedanceModule>(&failures, "127.0.0.1", simulator.port(), 6, "", "session");
  EXPECT_EQ(simulator.waitSession(5.0, 2), 2) << "the module's and its sweeper's session";
  module->set("device", std::string(ondra));
  module->set("mode", int64_t(16));
  // Read right after the sets, with no wait between: the answer must already reflect them. 13
  // stands for steps 0, 2 and 3.
  EXPECT_EQ(module->getInt("expectedstatus"), 13);
  EXPECT_TRUE(module->finished());
  module->execute();
  EXPECT_FALSE(module->finished());
  EXPECT_EQ(module->getInt("expectedstatus"), 13) << "execute keeps the compensation state";
  EXPECT_EQ(module->getDouble("freq/stop"), 1e7);
  EXPECT_EQ(module->progress(), 0.0);
  // Ends what execute started: finished goes back to true, as it was before.
  module->finish();
  EXPECT_TRUE(module->finished());
  module.reset();
  // Both threads end and close their sessions.
  for (const auto& session : simulator.call("sessions")) {
    EXPECT_NO_THROW(simulator.call("wait_closed", {{"session", session.at("id")}, {"timeout", 20.0}}));
  }
}

} // namespace
} // namespace testing
} // namespace vextro
