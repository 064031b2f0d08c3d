#pragma once
// The data acquisition module driven on the test's thread as if it were the
// module thread (no module thread runs), against a simulator process of its
// own whose session the module opened.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "ChildExceptionSlot.hpp"
#include "SimulatorProcess.hpp"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vextro {
namespace testing {

class AcquisitionHarness : public impl::DataAcquisitionModuleImpl {
public:
  AcquisitionHarness(ChildExceptionSlot* failures, uint16_t port,
                     const std::string& baseDirectory = "/tmp/daqTest")
      : DataAcquisitionModuleImpl(failures, "127.0.0.1", port, 6, baseDirectory, "session") {}

  /// Applies the queued sets as a run step does; a failing set is raised by
  /// the next call that checks.
  void apply() { handleRequests(); }
  using CoreBaseImpl::addLocalSubscription;
  using CoreBaseImpl::clearFinished;
  using CoreBaseImpl::handleSubscribe;
  using CoreBaseImpl::subscriptions;
  using CoreBaseImpl::transferDone;
  using CoreBaseImpl::transferRequested;
};

using AcquisitionValue = std::variant<int64_t, double, std::string>;
using AcquisitionSettings = std::vector<std::pair<std::string, AcquisitionValue>>;

struct DataAcquisitionFixture : ::testing::Test {
  DataAcquisitionFixture()
      : module(boost::make_shared<AcquisitionHarness>(&failures, simulator.port())),
        session(simulator.waitSession()) {}

  void set(const AcquisitionSettings& settings) {
    for (const auto& [path, value] : settings) {
      std::visit([&, p = path](const auto& v) { module->set(p, v); }, value);
    }
    module->apply();
  }
  /// Blocks of a type the module's session sent for `path`.
  size_t received(int type, const std::string& path) {
    size_t count = 0;
    for (const auto& block : simulator.received(session, type)) {
      count += block.value("path", std::string()) == path;
    }
    return count;
  }
  bool subscribed(const std::string& path) { return module->subscriptions().count(path) != 0; }

  SimulatorProcess simulator;
  ChildExceptionSlot failures;
  boost::shared_ptr<AcquisitionHarness> module;
  int session;
};

} // namespace testing
} // namespace vextro
