// qvPllAdvisorProbe: answers JSON requests with the PLL advisor's loop model
// and the results the module publishes, for the pytest comparisons with
// numpy. Reads a JSON array of requests from standard input and prints an
// array of answers, one per request:
//
//   [{"op": "model", "order": 3, "rateIndex": 2, "kp": 1, "ki": 0, "kd": 0,
//     "demodBandwidth": 2e4, "grid": [100.0, 1000.0]}]
//   -> [{"result": {"closedLoop": {"num": [...], "den": [...], "sampleTime": T}, ...}, "log": [...]}]
//
//   [{"op": "advisor", "port": 8005, "settings": [["targetbw", 1e4], ["calculate", 1]]}]
//   -> the parameters and the Bode curve of the module's first publication
//      after execute (setting values that are JSON integers set integers).
//
// A failing request answers {"error": what(), "log": [...]}.

#include "CoreModule/PllAdvisor/PllAdvisorModel.hpp"
#include "CoreModule/PllAdvisor/PllFrequencyResponse.hpp"
#include "PllAdvisorTestCommon.hpp"
#include "ProbeJson.hpp"
#include "ProbeMain.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using nlohmann::json;
using namespace vextro;
using namespace vextro::control::probe;
using namespace vextro::testing::probe;

namespace {

json recordJson(const impl::PllTransferFunction& f) {
  return {
      {"num", numbers(f.numerator)}, {"den", numbers(f.denominator)}, {"sampleTime", number(f.sampleTime)}};
}

json modelJson(const json& r) {
  const impl::PllAdvisorModel model(r.at("order").get<int64_t>(), r.at("rateIndex").get<uint64_t>(),
                                    toDouble(r.at("kp")), toDouble(r.at("ki")), toDouble(r.at("kd")),
                                    toDouble(r.at("demodBandwidth")));
  json reply = {{"sampleRate", number(model.sampleRate)},
                {"rateIndex", model.rateIndex},
                {"delay", recordJson(model.delay)},
                {"filterStage", recordJson(model.filterStage)},
                {"filter", recordJson(model.filter)},
                {"controller", recordJson(model.controller)},
                {"nco", recordJson(model.nco)},
                {"openLoop", recordJson(model.openLoop)},
                {"closedLoop", recordJson(model.closedLoop)}};
  if (r.contains("grid")) {
    const std::vector<double> grid = toVector(r.at("grid"));
    reply["closedLoopResponse"] = complexNumbers(impl::frequencyResponse(model.closedLoop, grid));
    std::vector<double> magnitudes;
    std::vector<double> phases;
    impl::productResponse(model.openLoopFactors(), grid, magnitudes, phases);
    reply["openLoopMagnitudes"] = numbers(magnitudes);
    reply["openLoopPhases"] = numbers(phases);
  }
  return reply;
}

json advisorJson(const json& r) {
  testing::PllAdvisorOnServer advisor(r.at("port").get<uint16_t>());
  PllAdvisor& module = *advisor.module;
  for (const json& setting : r.value("settings", json::array())) {
    const std::string path = setting.at(0).get<std::string>();
    const json& value = setting.at(1);
    if (value.is_number_integer()) {
      module.set(path, value.get<int64_t>());
    } else {
      module.set(path, toDouble(value));
    }
  }
  advisor.takeChanges();
  module.execute();
  const CoreAdvisorWave wave = advisor.waitForPublication();
  json params = json::object();
  for (const char* name :
       {"p", "i", "d", "targetbw", "demodbw", "center", "rate", "pllbw", "pm", "pmfreq", "q"}) {
    params[name] = number(module.getDouble(name));
  }
  for (const char* name : {"order", "calculate", "targetfail", "mode", "stable"}) {
    params[name] = module.getInt(name);
  }
  return {{"params", params},
          {"progress", number(module.progress())},
          {"bode",
           {{"type", wave.sampleformat},
            {"flags", wave.flags},
            {"grid", numbers(wave.getVector("grid"))},
            {"x", numbers(wave.getVector("x"))},
            {"y", numbers(wave.getVector("y"))}}}};
}

const OperationTable& operations() {
  static const OperationTable table = {
      {"model", modelJson},
      {"advisor", advisorJson},
  };
  return table;
}

} // namespace

int main() {
  return runProbe(operations());
}
