#pragma once
// A multi-device synchronisation module against a simulator process with
// synchronising devices, paced at a few milliseconds per run step so that
// time-outs counted in run steps run out quickly, and what the module's
// session read and wrote.

#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModule.hpp"
#include "CoreModule/MultiDeviceSync/MultiDeviceSyncModuleImpl.hpp"

#include "ChildExceptionSlot.hpp"
#include "SimulatorProcess.hpp"
#include "WaitFor.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

struct MultiDeviceSyncFixture : ::testing::Test {
  using Impl = impl::MultiDeviceSyncModuleImpl;

  /// `devices` as for the simulator's --devices.
  explicit MultiDeviceSyncFixture(const std::string& devices = "dev1:PellasLI,dev2:PellasLI")
      : simulator(std::vector<std::string>{"--devices", devices}) {}
  ~MultiDeviceSyncFixture() override { dropModule(); }

  /// Lets the module go and waits until its thread, which may be in the
  /// middle of a run step, has let go too, so no step outlives the test.
  void dropModule() {
    using namespace std::chrono_literals;
    module.reset();
    waitFor([&] { return implementation.expired(); }, 20s);
  }

  /// A module paced at 2 ms per run step on group 0 of the simulator.
  void makeModule() {
    using namespace std::chrono_literals;
    auto created =
        boost::make_shared<Impl>(&failures, "127.0.0.1", simulator.port(), 6, "/tmp/mdsTest", "session");
    Impl::Pace pace;
    pace.runStep = 2ms;
    pace.finishedStep = 1ms;
    pace.claimPoll = 1ms;
    pace.claimLimit = 200ms;
    pace.heldElsewhere = 5ms;
    pace.pulse = 1ms;
    pace.settle = 1ms;
    pace.oscillatorReset = 1ms;
    created->setPace(pace);
    implementation = created;
    module = std::make_unique<MultiDeviceSyncModule>(created);
    session = simulator.waitSession(5.0, 1);
  }
  void start(const std::string& devices = "dev1,dev2") {
    module->set("group", int64_t(0));
    module->set("devices", devices);
    module->set("start", int64_t(1));
    module->execute();
  }
  std::string message() { return module->getString("message"); }
  bool waitMessage(const std::string& text) {
    using namespace std::chrono_literals;
    return waitFor([&] { return message() == text; }, 20s);
  }
  /// Until the module gave the group up after a failure or a stop.
  bool waitGroupGivenUp() {
    using namespace std::chrono_literals;
    return waitFor([&] { return !setsOf("/qv/mds/groups/0/locked").empty(); }, 20s);
  }
  /// The module session's gets of a node.
  size_t readsOf(const std::string& path) {
    size_t count = 0;
    for (const auto& entry : simulator.received(session, 4)) {
      count += boost::algorithm::to_lower_copy(entry.value("path", std::string())) == path;
    }
    return count;
  }
  /// The module session's sets of a node, their values in order.
  std::vector<int64_t> setsOf(const std::string& path) {
    std::vector<int64_t> values;
    for (const auto& set : simulator.call("sets", {{"session", session}})) {
      if (boost::algorithm::to_lower_copy(set.at("path").get<std::string>()) == path) {
        values.push_back(set.at("value").get<int64_t>());
      }
    }
    return values;
  }
  void engine(const nlohmann::json& config) { simulator.call("mds_device", config); }

  SimulatorProcess simulator;
  ChildExceptionSlot failures;
  std::unique_ptr<MultiDeviceSyncModule> module;
  boost::weak_ptr<Impl> implementation;
  int session = 0;
};

} // namespace testing
} // namespace vextro
