// qvImpedanceProbe: runs the impedance compensation helpers for pytest.
// Reads a JSON array of requests from standard input and prints an array
// of answers, one per request:
//
//   [{"op": "filter", "x": [[1, 0], [2, 0]], "y": []},
//    {"op": "computeIndex", "avg": [3, 1], "orig": [3, 1], "compare": 2, "warnMultiple": true},
//    {"op": "validateTrace", "mode": 7, "step": 2, "grid": [...], "realz": [...], "imagz": [...],
//     "target": [1000, 0], "flags": [...], "twoTerminal": false, "validate": true,
//     "currentRange": 1e-3, "voltageRange": 1},
//    {"op": "transfer", "port": 8005, "device": "dev1", "mode": 16,
//     "traces": [{"frequency": [...], "SHORT": [...], ..., "LOAD2PT": [...], "loadRC": [1000, 0]}]}]
//   -> [{"result": ..., "log": [[severity, text], ...]}, ...]
//
// Complex numbers travel as [re, im]. A failing request answers
// {"error": what(), "log": [...]}, validateTrace also with its "result".
// "transfer" gives an impedance module on the data server at "port" that
// device and mode a record of those traces (the default limit tables) and
// transfers it; its result is the outcome and the module's messages.

#include "CoreModule/Impedance/ComputeBandwidth.hpp"
#include "CoreModule/Impedance/Filter.hpp"
#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"
#include "CoreModule/Impedance/TraceValidation.hpp"

#include "ChildExceptionSlot.hpp"
#include "ProbeMain.hpp"

#include <boost/make_shared.hpp>

using nlohmann::json;
using namespace vextro;

namespace {

std::vector<std::complex<double>> toComplex(const json& j) {
  std::vector<std::complex<double>> out;
  for (const json& v : j) {
    out.emplace_back(v.at(0).get<double>(), v.at(1).get<double>());
  }
  return out;
}

json complexJson(const std::vector<std::complex<double>>& values) {
  json out = json::array();
  for (const auto& v : values) {
    out.push_back({v.real(), v.imag()});
  }
  return out;
}

json validate(const json& r, json& reply) {
  StatusMessages messages;
  CalibTraces calib;
  calib.mode = static_cast<ImpedanceCalibMode_enum>(r.at("mode").get<int32_t>());
  TraceValidationState state{calib.mode,
                             r.at("step").get<size_t>(),
                             r.value("currentRange", 0.0),
                             r.value("voltageRange", 0.0),
                             messages,
                             calib};
  const json target = r.at("target");
  try {
    validateTrace(
        state, r.at("grid").get<std::vector<double>>(), r.at("realz").get<std::vector<double>>(),
        r.at("imagz").get<std::vector<double>>(), {target.at(0).get<double>(), target.at(1).get<double>()},
        r.at("flags").get<std::vector<uint64_t>>(), r.value("twoTerminal", false), r.value("validate", true));
  } catch (const std::exception& e) {
    reply["error"] = e.what();
  }
  json entries = json::array();
  for (const auto& entry : messages.entries()) {
    entries.push_back({entry.first, entry.second});
  }
  return {{"messages", entries}, {"storedMode", static_cast<int32_t>(calib.mode)}};
}

json transfer(const json& r) {
  ChildExceptionSlot failures;
  auto module = boost::make_shared<impl::ImpedanceModuleImpl>(&failures, "127.0.0.1",
                                                              r.at("port").get<uint16_t>(), 6, "", "probe");
  module->set("device", r.at("device").get<std::string>());
  module->run();
  module->set("mode", r.at("mode").get<int64_t>());
  module->run();
  CalibTraces& calib = module->calibTraces();
  calib.device = r.at("device").get<std::string>();
  calib.mode = static_cast<ImpedanceCalibMode_enum>(r.at("mode").get<int32_t>());
  calib.setDefaultFreqLimits();
  const std::vector<std::pair<const char*, size_t>> lists = {
      {"SHORT", CALIB_DATA_SHORT},       {"OPEN", CALIB_DATA_OPEN},
      {"LOAD", CALIB_DATA_LOAD},         {"COMMONMODE", CALIB_DATA_COMMONMODE},
      {"SHORT2PT", CALIB_DATA_SHORT2PT}, {"LOAD2PT", CALIB_DATA_LOAD2PT}};
  for (const json& t : r.at("traces")) {
    CalibTrace trace;
    trace.frequency = t.at("frequency").get<std::vector<double>>();
    for (const auto& list : lists) {
      trace.data[list.second] = toComplex(t.at(list.first));
    }
    trace.loadRC = t.at("loadRC").get<std::pair<double, double>>();
    calib.traces.push_back(trace);
  }
  const bool transferred = module->transferToDevice();
  json messages = json::array();
  for (const auto& entry : module->calibMessages().entries()) {
    messages.push_back({entry.first, entry.second});
  }
  return {{"transferred", transferred}, {"messages", messages}};
}

json answer(const json& request) {
  testing::LogCapture log(logging::debug);
  json reply;
  try {
    const std::string op = request.at("op");
    if (op == "filter") {
      std::vector<std::complex<double>> y = toComplex(request.value("y", json::array()));
      MovingAverageFilter().filter(toComplex(request.at("x")), y);
      reply["result"] = complexJson(y);
    } else if (op == "computeIndex") {
      const double compare = request.at("compare");
      const BandwidthIndex index = ComputeBandwidth::computeIndex(
          request.at("avg").get<std::vector<double>>(), request.at("orig").get<std::vector<double>>(),
          compare, request.at("warnMultiple").get<bool>());
      reply["result"] = {index.unambiguous, index.index};
    } else if (op == "validateTrace") {
      reply["result"] = validate(request, reply);
    } else if (op == "transfer") {
      reply["result"] = transfer(request);
    } else {
      reply["error"] = "unknown op " + op;
    }
  } catch (const std::exception& e) {
    reply["error"] = e.what();
  }
  reply["log"] = testing::probe::logRecords(log);
  return reply;
}

} // namespace

int main() {
  return testing::probe::answerRequests(answer, json::error_handler_t::strict);
}
