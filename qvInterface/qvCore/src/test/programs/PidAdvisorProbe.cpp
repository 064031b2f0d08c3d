// qvPidAdvisorProbe: answers JSON requests with the PID advisor model's
// results for a device type given directly, for the pytest comparisons
// with numpy and scipy. Reads a JSON array of requests from standard input
// and prints an array of answers, one per request:
//
//   [{"op": "paths", "type": "PellasLI", "settings": {"tfInput": 0, "tfOutput": 4}}]
//   -> [{"result": {...}, "log": [[3, "text"]]}]
//
// Settings are given by field name; absent fields keep their defaults.
// "tuner" answers the advise cost's grid, reference and target, and with
// "x" the cost and closed loop of those coefficients; "advise" runs the
// optimiser as advise does and counts the cost evaluations.
// A failing request answers {"error": what(), "log": [...]}.

#include "CoreModule/PidAdvisor/PidModel.hpp"
#include "NelderMead.hpp"
#include "CoreModule/PidAdvisor/InitialCoefficients.hpp"
#include "CoreModule/PidAdvisor/PidResponse.hpp"
#include "CoreModule/PidAdvisor/SimulatedTuner.hpp"
#include "ProbeJson.hpp"
#include "ProbeMain.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

using nlohmann::json;
using namespace vextro;
using namespace vextro::control::probe;
using namespace vextro::testing::probe;
using vextro::impl::PidAdvisorSettings;

namespace {

// Starts from a default PidAdvisorSettings and looks each JSON key up in three tables of member
// pointers; the table that holds the key decides the conversion. A new setting needs one entry in
// the table of its member type and no other change here.
impl::PidAdvisorSettings toSettings(const json& j) {
  PidAdvisorSettings s;
  const std::map<std::string, double PidAdvisorSettings::*> doubles = {
      {"p", &PidAdvisorSettings::p},
      {"i", &PidAdvisorSettings::i},
      {"d", &PidAdvisorSettings::d},
      {"dLimitTimeConstant", &PidAdvisorSettings::dLimitTimeConstant},
      {"rate", &PidAdvisorSettings::rate},
      {"targetBw", &PidAdvisorSettings::targetBw},
      {"dutDelay", &PidAdvisorSettings::dutDelay},
      {"dutGain", &PidAdvisorSettings::dutGain},
      {"dutBw", &PidAdvisorSettings::dutBw},
      {"dutFcenter", &PidAdvisorSettings::dutFcenter},
      {"dutDamping", &PidAdvisorSettings::dutDamping},
      {"dutQ", &PidAdvisorSettings::dutQ},
      {"demodTimeConstant", &PidAdvisorSettings::demodTimeConstant},
      {"timeStart", &PidAdvisorSettings::timeStart},
      {"timeStop", &PidAdvisorSettings::timeStop},
      {"freqStart", &PidAdvisorSettings::freqStart},
      {"freqStop", &PidAdvisorSettings::freqStop},
  };
  const std::map<std::string, int64_t PidAdvisorSettings::*> integers = {
      {"tfInput", &PidAdvisorSettings::tfInput},
      {"tfOutput", &PidAdvisorSettings::tfOutput},
      {"tfClosedLoop", &PidAdvisorSettings::tfClosedLoop},
      {"inputSignal", &PidAdvisorSettings::inputSignal},
      {"outputSignal", &PidAdvisorSettings::outputSignal},
      {"mode", &PidAdvisorSettings::mode},
      {"dutSource", &PidAdvisorSettings::dutSource},
      {"demodHarmonic", &PidAdvisorSettings::demodHarmonic},
      {"demodOrder", &PidAdvisorSettings::demodOrder},
  };
  const std::map<std::string, bool PidAdvisorSettings::*> flags = {
      {"sameChannel", &PidAdvisorSettings::sameChannel},
      {"advancedMode", &PidAdvisorSettings::advancedMode},
  };
  for (const auto& item : j.items()) {
    if (doubles.count(item.key())) {
      s.*doubles.at(item.key()) = toDouble(item.value());
    } else if (integers.count(item.key())) {
      // The JSON library also accepts a fraction here and truncates it, so 2.7 would be stored as
      // 2.
      s.*integers.at(item.key()) = item.value().get<int64_t>();
    } else if (flags.count(item.key())) {
      // Takes a JSON true or false; a 0 or 1 makes the library throw, and so the request fails.
      s.*flags.at(item.key()) = item.value().get<bool>();
    } else {
      // Without this a misspelt name would leave the default in place, and the comparison in
      // Python would run on settings the test did not ask for.
      throw std::invalid_argument("unknown setting " + item.key());
    }
  }
  return s;
}

// Only the device type is set; everything else in the parameters is as setDeviceType and the
// default constructor leave it.
impl::DeviceParams toDevice(const json& request) {
  impl::DeviceParams device;
  device.setDeviceType(request.at("type").get<std::string>());
  return device;
}

json blockJson(const control::TransferFn& G) {
  json block = transferFnJson(G);
  block["name"] = G.props.name;
  return block;
}

// The blocks keep the order of model.systems. The last entry, dutFcenter, is read from the model's
// own settings rather than from the request, so a value the model replaced while being built would
// show here.
json modelJson(const impl::PidModel& model) {
  json blocks = json::array();
  for (const control::TransferFn& block : model.systems) {
    blocks.push_back(blockJson(block));
  }
  return {{"blocks", blocks},
          {"timeConstantSum", number(model.timeConstantSum)},
          {"integratorCount", model.integratorCount},
          {"dominantOrder", model.dominantOrder},
          {"dominantTimeConstant", number(model.dominantTimeConstant)},
          {"dutFcenter", number(model.settings.dutFcenter)}};
}

// Gives both the combined transfer functions and the indices of the systems on each path. The
// whole loop runs from index 1 back to index 1, and the tfInput and tfOutput settings are then
// ignored. Otherwise tfInput 0 and tfOutput 4 ask for the path from 0 to 4.
json pathsJson(const impl::PidModel& model, bool wholeLoop) {
  const uint64_t from = wholeLoop ? 1 : static_cast<uint64_t>(model.settings.tfInput);
  const uint64_t to = wholeLoop ? 1 : static_cast<uint64_t>(model.settings.tfOutput);
  return {{"forward", blockJson(model.forwardPath(wholeLoop))},
          {"feedback", blockJson(model.feedbackPath(wholeLoop))},
          {"forwardIndices", impl::forwardSystemIndices(from, to)},
          {"feedbackIndices", impl::feedbackSystemIndices(from, to)}};
}

// The calculation's results, with the functions they were taken from.
json responseJson(const json& request) {
  const PidAdvisorSettings settings = toSettings(request.value("settings", json::object()));
  impl::DeviceParams device;
  bool read = false;
  // Hands out the local device and fills it at the first call only, so the type is read from the
  // request when the calculation asks for it. The lambda captures by reference and returns a
  // reference, so it must not be used after this function returns.
  const impl::DeviceParamsSource source = [&]() -> const impl::DeviceParams& {
    if (!read) {
      read = true;
      device.setDeviceType(request.at("type").get<std::string>());
    }
    return device;
  };
  impl::PidResponseResults results;
  const bool ok = impl::calculateResponse(source, settings, nullptr, results);
  // These entries go out whether or not the calculation succeeded; ok tells the reader which case
  // it is.
  json reply = {{"ok", ok},
                {"bandwidth", number(results.bandwidth)},
                {"phaseMargin", number(results.phaseMargin)},
                {"phaseMarginFreq", number(results.phaseMarginFreq)},
                {"phaseMarginTarget", number(results.phaseMarginTarget)},
                {"stable", results.stable},
                {"targetFailed", results.targetFailed},
                {"frequencies", numbers(results.frequencies)},
                {"times", numbers(results.times)},
                {"freqResponse", complexNumbers(results.freqResponse)},
                {"stepResponse", timeResponseJson(results.stepResponse)}};
  // The intermediate functions are not part of the results, so the model is built again from the
  // same settings and the device that source filled. On a failed calculation these entries are
  // absent from the reply.
  if (ok) {
    const impl::PidModel model(device, settings);
    const impl::PidWholeLoop loop = impl::wholeLoop(model);
    const impl::PidPathResponse path = impl::pathResponse(model);
    reply["openLoop"] = transferFnJson(loop.openLoop);
    reply["closedLoop"] = transferFnJson(loop.closedLoop);
    reply["response"] = transferFnJson(path.response);
    reply["deadTime"] = number(path.deadTime);
    reply["timeConstantSum"] = number(model.timeConstantSum);
  }
  return reply;
}

// Shared by the tuner and advise operations, so both replies carry the same grid entries. Only the
// second value of each reference pair is sent.
json tunerJson(const impl::SimulatedTuner& sim) {
  std::vector<double> values;
  for (const auto& point : sim.reference) {
    values.push_back(point.second);
  }
  return {{"startTime", number(sim.startTime)},
          {"endTime", number(sim.endTime)},
          {"pointCount", sim.pointCount},
          {"loopDelay", number(sim.loopDelay)},
          {"effectiveTargetBw", number(sim.settings.effectiveTargetBw)},
          {"reference", numbers(values)}};
}

json simulatedTunerJson(const json& request) {
  impl::SimulatedTuner sim(toDevice(request), toSettings(request.value("settings", json::object())), nullptr,
                           true);
  // The grid and reference are taken before the loop and cost are evaluated below, so they show
  // the tuner as its constructor left it.
  json reply = tunerJson(sim);
  // Without x the reply holds just the grid, reference and target. With x, the same coefficients
  // go to the closed loop and to the cost, so the two can be compared.
  if (request.contains("x")) {
    const std::vector<double> x = request.at("x").get<std::vector<double>>();
    reply["closedLoop"] = transferFnJson(sim.closedLoop(x));
    reply["cost"] = number(sim(x));
  }
  return reply;
}

// Counts the evaluations of the cost it forwards to.
struct CountingCost {
  // Held by reference, so the tuner must outlive this wrapper. The count is kept in the wrapper
  // itself and is right only while the optimiser calls this object and not a copy of it.
  impl::SimulatedTuner& cost;
  uint64_t evaluations = 0;
  double operator()(const std::vector<double>& x) {
    ++evaluations;
    return cost(x);
  }
};

// What advise does once the demodulator and the rate are chosen.
json adviseJson(const json& request) {
  const impl::DeviceParams device = toDevice(request);
  impl::SimulatedTuner sim(device, toSettings(request.value("settings", json::object())), nullptr, true);
  // Has to come before the next two steps: the start coefficients and the copied tuner both take
  // sim's device and settings as this call leaves them.
  sim.initialGuess();
  const std::vector<double> start = impl::initialCoefficients(sim.device, sim.settings);
  // The optimiser works on a copy. The reply's grid entries below come from sim, the closed loop
  // from the copy that evaluated the cost.
  impl::SimulatedTuner cost = sim;
  CountingCost counter{cost};
  const std::vector<double> x = control::nelderMead(counter, start, {}, 100000, {}, 2.220446049250313e-08);
  json reply = tunerJson(sim);
  reply["start"] = numbers(start);
  reply["x"] = numbers(x);
  reply["evaluations"] = counter.evaluations;
  reply["closedLoop"] = transferFnJson(cost.closedLoop(x));
  return reply;
}

// The table is built at the first call and kept for the life of the program. An operation is added
// by one entry here: its name in the request and a function from the request to the result.
// Settings may be left out of a request, which is the same as an empty object.
const OperationTable& operations() {
  static const OperationTable table = {
      {"model",
       [](const json& r) {
         return modelJson(impl::PidModel(toDevice(r), toSettings(r.value("settings", json::object()))));
       }},
      {"paths",
       [](const json& r) {
         // Paths run between tfInput and tfOutput unless the request sets wholeLoop.
         return pathsJson(impl::PidModel(toDevice(r), toSettings(r.value("settings", json::object()))),
                          r.value("wholeLoop", false));
       }},
      {"response", responseJson},
      {"tuner", simulatedTunerJson},
      {"advise", adviseJson},
  };
  return table;
}

} // namespace

int main() {
  return runProbe(operations());
}
