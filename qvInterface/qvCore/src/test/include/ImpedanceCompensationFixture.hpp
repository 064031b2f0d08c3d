#pragma once
// An impedance module against the simulator's impedance analysers ("dev1" a
// Tarvo, "dev2" an Ondra device), driven on the test thread, with the
// compensation records its tests fill and what the simulator saw of it.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "ChildExceptionSlot.hpp"
#include "MessageCatalogue.hpp"
#include "SimulatorProcess.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <complex>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace testing {

using ImpedanceModulePtr = boost::shared_ptr<impl::ImpedanceModuleImpl>;
using CalibValue = std::function<std::complex<double>(size_t trace, size_t point)>;
using IntegerSet = std::pair<std::string, int64_t>;

/// `points` frequencies spread logarithmically from `start` to `stop`.
inline std::vector<double> logGrid(double start, double stop, size_t points) {
  std::vector<double> grid;
  for (size_t k = 0; k < points; ++k) {
    grid.push_back(start * std::pow(stop / start, double(k) / double(points - 1)));
  }
  return grid;
}

/// `count` traces on one grid whose values of every standard are `value`
/// of the standard's list index, trace and point, plus 1e6 times the list
/// index so that no two standards are alike.
inline std::vector<CalibTrace> calibTracesOn(const std::vector<double>& grid, size_t count,
                                             const CalibValue& value) {
  std::vector<CalibTrace> traces;
  for (size_t i = 0; i < count; ++i) {
    CalibTrace trace("", grid.size());
    trace.frequency = grid;
    for (size_t list = 0; list < kCalibDataLists; ++list) {
      for (size_t k = 0; k < grid.size(); ++k) {
        trace.data[list][k] = value(i, k) + std::complex<double>(1e6 * double(list), double(list));
      }
    }
    traces.push_back(trace);
  }
  return traces;
}

/// The values of a trace set measured point by point, distinct per trace.
inline std::complex<double> distinctCalibValue(size_t trace, size_t point) {
  return {1000.0 * double(trace + 1) + double(point), -0.5 * double(trace) - 1e-3 * double(point)};
}

class ImpedanceCompensationFixture : public ::testing::Test {
protected:
  ImpedanceCompensationFixture()
      : simulator(std::vector<std::string>{"--devices", "dev1:TarvoIA,dev2:OndraIA"}) {}

  /// A module on `device` in `mode`, its sets applied; its own session is
  /// `session` (its sweeper has the next one).
  ImpedanceModulePtr makeModule(const std::string& device, int64_t mode) {
    std::set<int> before = sessionIds();
    auto module = boost::make_shared<impl::ImpedanceModuleImpl>(&failures, "127.0.0.1", simulator.port(), 6,
                                                                "", "session");
    simulator.waitSession(5.0, static_cast<int>(before.size()) + 2);
    for (int id : sessionIds()) {
      if (before.count(id) == 0) {
        session = id;
        break;
      }
    }
    apply(*module, "device", device);
    apply(*module, "mode", mode);
    return module;
  }
  template <class Value> void apply(impl::ImpedanceModuleImpl& module, const std::string& path, Value value) {
    module.set(path, value);
    module.run();
  }
  void apply(impl::ImpedanceModuleImpl& module, const std::string& path, const char* value) {
    apply(module, path, std::string(value));
  }
  /// Gives the module's record `count` traces on the module's sweep, in
  /// the record mode `mode`, with the default limit tables.
  void fillRecord(impl::ImpedanceModuleImpl& module, ImpedanceCalibMode_enum mode, size_t count,
                  const CalibValue& value = distinctCalibValue) {
    CalibTraces& calib = module.calibTraces();
    calib.device = module.getString("device");
    calib.mode = mode;
    calib.setDefaultFreqLimits();
    calib.traces = calibTracesOn(logGrid(module.getDouble("freq/start"), module.getDouble("freq/stop"),
                                         module.getInt("freq/samplecount")),
                                 count, value);
  }

  std::set<int> sessionIds() {
    std::set<int> ids;
    for (const auto& s : simulator.call("sessions")) {
      ids.insert(s.at("id").get<int>());
    }
    return ids;
  }
  size_t receivedCount() { return simulator.received(session).size(); }
  /// The integer sets of the module's session from entry `since` on.
  std::vector<IntegerSet> integerSets(size_t since) {
    std::vector<IntegerSet> out;
    for (const auto& b : simulator.received(session, MSG_SET_INTEGER, since)) {
      out.emplace_back(boost::algorithm::to_lower_copy(b.at("path").get<std::string>()),
                       b.at("fields").at("value").get<int64_t>());
    }
    return out;
  }
  /// The vector blocks the module wrote to `path` from entry `since` on.
  nlohmann::json vectorBlocks(const std::string& path, size_t since) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& b : simulator.received(session, MSG_SET_VECTOR, since)) {
      if (boost::algorithm::iequals(b.at("path").get<std::string>(), path)) {
        out.push_back(b);
      }
    }
    return out;
  }
  /// The bytes a vector node holds.
  std::vector<uint8_t> vectorNode(const std::string& path) {
    return SimulatorProcess::fromHex(simulator.getNode(path).at("hex").get<std::string>());
  }
  void setVectorNode(const std::string& path, const std::vector<uint8_t>& bytes) {
    simulator.setNode(path, {{"elem_type", 0}, {"hex", SimulatorProcess::toHex(bytes)}});
  }

  SimulatorProcess simulator;
  ChildExceptionSlot failures;
  /// The module's own session at the simulator.
  int session = -1;
};

} // namespace testing
} // namespace vextro
