// The device guards of a compensation against the simulator: what each
// writes and restores in which order, failures on either side, and the
// cancel query of a calibration download.

#include "CoreModule/Impedance/DisableAutoInputRange.hpp"
#include "CoreModule/Impedance/FileDownloadCancelCallback.hpp"
#include "CoreModule/Impedance/SetImpedanceMode2T.hpp"
#include "CoreModule/Impedance/SetVoltageInputOff.hpp"

#include "../../CoreConnection/SimulatedCoreConnection.hpp"
#include "ChildExceptionSlot.hpp"
#include "DeviceFamily.hpp"
#include "LogCapture.hpp"
#include "MessageCatalogue.hpp"
#include "TestModule.hpp"
#include "ThrownMessage.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using GuardWrite = std::pair<std::string, int64_t>;

// Follows the guards that change device settings for the time of a compensation: the constructor
// writes, the destructor puts back. A test notes the length of the simulator's log, lets a guard
// live in a scope and compares the integer sets received since then, so order and repeats count as
// well as the final values. Faults injected for a node make either the constructor's write or the
// restore fail. The last test is about a download callback that watches the interrupt flag of a
// module.
class CompensationGuards : public ::testing::Test {
protected:
  // The integer sets the simulator received from entry `since` on.
  std::vector<GuardWrite> writes(size_t since) {
    std::vector<GuardWrite> out;
    for (const auto& b : sim.simulator.received(-1, MSG_SET_INTEGER, since)) {
      // Paths are put in lower case, so the expected lists do not depend on the spelling a guard
      // uses.
      out.emplace_back(boost::algorithm::to_lower_copy(b.at("path").get<std::string>()),
                       b.at("fields").at("value").get<int64_t>());
    }
    return out;
  }
  // Counts messages of every type, as the result serves as the starting index into the whole log.
  size_t receivedCount() { return sim.simulator.received().size(); }
  int64_t node(const std::string& path) { return sim.simulator.getNode(path).get<int64_t>(); }

  SimulatedCoreConnection sim;
};

TEST_F(CompensationGuards, WriteAndRestoreInOrder) {
  // The node must be on beforehand, so that switching it off and on again can be seen.
  sim.simulator.setNode("/dev8/imps/0/auto/inputrange", 1);
  const size_t start = receivedCount();
  {
    DisableAutoInputRange autoRange("dev8", sim.connection);
    EXPECT_EQ(node("/dev8/imps/0/auto/inputrange"), 0);
    // This write is not undone: the expected list holds it once, with no second entry when the
    // guard goes.
    EXPECT_EQ(node("/dev8/sigins/0/autorange"), 1);
  }
  EXPECT_EQ(node("/dev8/imps/0/auto/inputrange"), 1);
  {
    SetVoltageInputOff voltageOff(DEVICE_FAMILY_ONDRA, "dev8", sim.connection);
    // Made second and so destroyed first: the mode goes back to 0 before the voltage input is
    // turned on again.
    SetImpedanceMode2T mode2T("dev8", sim.connection);
    EXPECT_EQ(node("/dev8/sigins/0/on"), 0);
    EXPECT_EQ(node("/dev8/imps/0/mode"), 1);
  }
  EXPECT_EQ(node("/dev8/sigins/0/on"), 1);
  EXPECT_EQ(node("/dev8/imps/0/mode"), 0);
  const std::vector<GuardWrite> expected = {
      {"/dev8/imps/0/auto/inputrange", 0}, {"/dev8/sigins/0/autorange", 1}, {"/dev8/imps/0/auto/inputrange", 1},
      {"/dev8/sigins/0/on", 0},            {"/dev8/imps/0/mode", 1},        {"/dev8/imps/0/mode", 0},
      {"/dev8/sigins/0/on", 1}};
  EXPECT_EQ(writes(start), expected);
}

TEST_F(CompensationGuards, VoltageInputStaysForOtherFamilies) {
  const size_t start = receivedCount();
  for (DeviceFamily_enum family : {DEVICE_FAMILY_TARVO, DEVICE_FAMILY_PELLAS, DEVICE_FAMILY_SIREL, DEVICE_FAMILY_NONE}) {
    // The guard lives for one pass of the loop, so both its constructor and its destructor are
    // covered.
    SetVoltageInputOff voltageOff(family, "dev8", sim.connection);
  }
  EXPECT_TRUE(writes(start).empty());
}

TEST_F(CompensationGuards, FailedRestoreIsAWarning) {
  struct Case {
    const char* node;
    const char* warning;
    // Makes the guard and destroys it within one call, so the failing restore happens inside it.
    std::function<void()> scope;
  };
  CoreConnection& connection = sim.connection;
  const std::vector<Case> cases = {
      {"/dev8/imps/0/auto/inputrange", "Could not change back to auto mode after compensation.",
       [&] { DisableAutoInputRange guard("dev8", connection); }},
      {"/dev8/imps/0/mode", "Could not change impedance mode after compensation.",
       [&] { SetImpedanceMode2T guard("dev8", connection); }},
      {"/dev8/sigins/0/on", "Could not turn voltage on after 2T compensation.",
       [&] { SetVoltageInputOff guard(DEVICE_FAMILY_ONDRA, "dev8", connection); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    // Removes the fault of the case before, so that just the current node fails.
    sim.simulator.clearFaults();
    // The constructor's write goes through, the restore fails.
    sim.simulator.inject("error", {{"msg_type", MSG_SET_INTEGER}, {"path", c.node}, {"nth", 2}, {"code", 0x8000}});
    LogCapture log(logging::debug);
    // A destructor is noexcept by default, so an exception leaving it would end the program. The
    // failure may only be logged.
    EXPECT_NO_THROW(c.scope());
    // Capturing from debug level up and comparing the whole list shows that nothing else was
    // logged.
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.warning});
    EXPECT_EQ(log.records().at(0).severity, logging::warning);
  }
}

TEST_F(CompensationGuards, FailedConstructionPutsBackWhatItWrote) {
  sim.simulator.setNode("/dev8/imps/0/auto/inputrange", 1);
  // Fails the second write of the constructor, when the first has already changed the device.
  sim.simulator.injectError(MSG_SET_INTEGER, 0x8000, "/dev8/sigins/0/autorange");
  const size_t start = receivedCount();
  // An object whose constructor throws is never destroyed, so the constructor has to undo its
  // first write itself.
  EXPECT_THROW(DisableAutoInputRange("dev8", sim.connection), QVException);
  // The refused write is in the list too, because the simulator logs what it receives, whatever it
  // answers.
  const std::vector<GuardWrite> expected = {{"/dev8/imps/0/auto/inputrange", 0},
                                            {"/dev8/sigins/0/autorange", 1},
                                            {"/dev8/imps/0/auto/inputrange", 1}};
  EXPECT_EQ(writes(start), expected);
  EXPECT_EQ(node("/dev8/imps/0/auto/inputrange"), 1);

  // A first write that fails leaves nothing to restore.
  sim.simulator.clearFaults();
  sim.simulator.injectError(MSG_SET_INTEGER, 0x8000, "/dev8/imps/0/mode");
  const size_t modeStart = receivedCount();
  EXPECT_THROW(SetImpedanceMode2T("dev8", sim.connection), QVException);
  // The one entry is the refused write itself; a restore would have made a second.
  EXPECT_EQ(writes(modeStart).size(), 1u);
}

TEST(FileDownloadCancel, FalseUntilAParameterIsSetThenThrows) {
  SimulatorProcess simulator;
  ChildExceptionSlot slot;
  TestModuleImpl module(&slot, simulator.port());
  // Keeps a pointer to the module's flag, so the module is declared first and outlives the
  // callback.
  FileDownloadCancelCallback callback(&module.interruptFlag());
  // Asked several times, since asking must not raise the flag by itself.
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(callback.cancel());
  }
  // Setting a parameter is what raises the interrupt flag.
  module.set("rate", 20.0);
  EXPECT_EQ(thrownMessage([&] { callback.cancel(); }), "File download interrupted.");
  // The flag is still up after the first exception, so a later query throws again.
  EXPECT_EQ(thrownMessage([&] { callback.cancel(); }), "File download interrupted.");
}

} // namespace
} // namespace testing
} // namespace vextro
