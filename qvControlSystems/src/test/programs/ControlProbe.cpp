// qvControlProbe: answers JSON requests with the results of the control
// models, for the pytest comparisons with numpy and scipy. Reads a JSON
// array of requests from standard input and prints an array of answers,
// one per request:
//
//   [{"op": "roots", "p": [1, -3, 2]},
//    {"op": "margins", "tf": {"num": [1], "den": [1, 1, 0], "samplingTime": 0, "delay": 0}}]
//   -> [{"result": [[2, 0], [1, 0]], "log": []}, {"result": {...}, "log": [[3, "text"]]}]
//
// Complex numbers travel as [re, im]; NaN as null, infinities as "inf" and
// "-inf". A failing request answers {"error": what(), "log": [...]}.

#include "FrequencyResponse.hpp"
#include "NelderMead.hpp"
#include "PolynomialRoots.hpp"
#include "ProbeJson.hpp"
#include "ProbeMain.hpp"
#include "RosenbrockStepResponse.hpp"
#include "StabilityMargins.hpp"
#include "StateSpace.hpp"
#include "StepResponse.hpp"
#include "TransferFn.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

using nlohmann::json;
using namespace vextro;
using namespace vextro::control;
using namespace vextro::control::probe;
using namespace vextro::testing::probe;

namespace {

// The same shape serves margins and margin, so their answers can be compared key by key. An
// infinite margin passes through numbers and arrives as "inf".
json marginsJson(const StabilityMargins& m) {
  return {{"stable", m.stable},
          {"gainMargins", numbers(m.gainMargins)},
          {"gainMarginFreqs", numbers(m.gainMarginFreqs)},
          {"phaseMargins", numbers(m.phaseMargins)},
          {"phaseMarginFreqs", numbers(m.phaseMarginFreqs)}};
}

// Rows form the outer list, so entry [i][j] of the JSON is m(i, j). A matrix with rows but no
// columns gives one empty list per row.
json matrixJson(const Matrix& m) {
  json rows = json::array();
  for (size_t i = 0; i < m.size1(); ++i) {
    json row = json::array();
    for (size_t j = 0; j < m.size2(); ++j) {
      row.push_back(number(m(i, j)));
    }
    rows.push_back(row);
  }
  return rows;
}

json stateSpaceJson(const StateSpace& s) {
  return {{"A", matrixJson(s.A)}, {"B", matrixJson(s.B)}, {"C", matrixJson(s.C)}, {"D", matrixJson(s.D)}};
}

// (x - center)' W (x - center), counting its evaluations.
struct QuadraticCost {
  // The call operator reads weights[i][j] and center[i] for each index of x without checking
  // sizes, so both must cover the dimension of the start point.
  std::vector<std::vector<double>> weights;
  std::vector<double> center;
  // The count lives in the functor itself, so a search that worked on a copy would leave the
  // caller's count at 0.
  size_t evaluations = 0;

  double operator()(const std::vector<double>& x) {
    ++evaluations;
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      for (size_t j = 0; j < x.size(); ++j) {
        // With weights [[2, 0], [0, 1]], center [1, 3] and x = [2, 5] the differences are 1 and 2,
        // and the sum is 1*2*1 + 2*1*2 = 6.
        sum += (x[i] - center[i]) * weights[i][j] * (x[j] - center[j]);
      }
    }
    return sum;
  }
};

// Maps the "op" text of a request to the function that answers it. Each function gets the request
// object and picks its own arguments: at() throws when a required key is missing, while value()
// supplies a default for an optional one. A new operation needs only a new entry here.
const OperationTable& operations() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for the whole run.
  static const OperationTable table = {
      {"roots", [](const json& r) { return complexNumbers(roots(toVector(r.at("p")))); }},
      {"pade",
       [](const json& r) {
         const auto pade = padeApprox(r.at("n").get<unsigned>(), toDouble(r.at("T")));
         return json{{"num", numbers(pade.first)}, {"den", numbers(pade.second)}};
       }},
      {"absorbDelay", [](const json& r) { return transferFnJson(absorbDelay(toTransferFn(r.at("tf")))); }},
      {"zpk",
       [](const json& r) {
         const ZpkForm form = zpk(toTransferFn(r.at("tf")));
         return json{{"zeros", complexNumbers(form.zeros)},
                     {"poles", complexNumbers(form.poles)},
                     {"gain", number(form.gain)}};
       }},
      {"freqresp",
       [](const json& r) {
         // Without "inHz" the frequencies are passed on with the flag false.
         return complexNumbers(
             freqresp(toTransferFn(r.at("tf")), toVector(r.at("freqs")), r.value("inHz", false)));
       }},
      {"bode",
       [](const json& r) {
         const TransferFn G = toTransferFn(r.at("tf"));
         const bool inHz = r.value("inHz", false);
         // The presence of "freqs" picks the overload, not its content: an empty list still calls
         // the one that takes frequencies.
         const BodeData b = r.contains("freqs") ? bode(G, toVector(r.at("freqs")), inHz) : bode(G, inHz);
         return json{{"magnitude", numbers(b.magnitude)}, {"phase", numbers(b.phase)}};
       }},
      {"margins", [](const json& r) { return marginsJson(margins(toTransferFn(r.at("tf")))); }},
      {"margin", [](const json& r) { return marginsJson(margin(toTransferFn(r.at("tf")))); }},
      {"bandwidth",
       [](const json& r) { return number(toTransferFn(r.at("tf")).bandwidth(r.value("inHz", false))); }},
      {"stateSpace", [](const json& r) { return stateSpaceJson(StateSpace(toTransferFn(r.at("tf")))); }},
      {"ssSeries",
       [](const json& r) {
         // Each transfer function is turned into its own state space before the two are joined, so
         // the result shows the state-space form of series and not a conversion of a multiplied
         // transfer function.
         return stateSpaceJson(
             series(StateSpace(toTransferFn(r.at("first"))), StateSpace(toTransferFn(r.at("second")))));
       }},
      {"ssFeedback",
       [](const json& r) {
         // "forward" is the first argument and "back" the second; swapping them would describe a
         // different loop.
         return stateSpaceJson(
             feedback(StateSpace(toTransferFn(r.at("forward"))), StateSpace(toTransferFn(r.at("back")))));
       }},
      {"stepResponse",
       [](const json& r) {
         // "points", "start" and "end" are required, and only "initial" may be left out, which
         // means 0.
         return timeResponseJson(stepResponse(
             StateSpace(toTransferFn(r.at("tf"))), r.at("points").get<size_t>(), nullptr,
             toDouble(r.at("start")), toDouble(r.at("end")), toDouble(r.value("initial", json(0.0)))));
       }},
      {"rosenbrockStepResponse",
       [](const json& r) {
         // There is no "initial" here because the reference starts from the zero state, so it is
         // comparable with stepResponse only when that one starts from 0 too. "points" must be at
         // least 2, as the step is the time span divided by points - 1.
         return timeResponseJson(rosenbrockStepResponse(StateSpace(toTransferFn(r.at("tf"))),
                                                        r.at("points").get<size_t>(), toDouble(r.at("start")),
                                                        toDouble(r.at("end"))));
       }},
      {"stepResponseAt",
       [](const json& r) {
         // The caller lists the sample times itself in place of a count and a range.
         return timeResponseJson(stepResponseAt(StateSpace(toTransferFn(r.at("tf"))), toVector(r.at("times")),
                                                nullptr, toDouble(r.value("initial", json(0.0)))));
       }},
      {"nelderMead",
       [](const json& r) {
         // A new cost for each request makes its evaluation count start at 0.
         QuadraticCost cost;
         for (const json& row : r.at("weights")) {
           cost.weights.push_back(toVector(row));
         }
         cost.center = toVector(r.at("center"));
         const std::vector<double> x =
             nelderMead(cost, toVector(r.at("start")), {}, 100000, {}, 2.220446049250313e-08);
         return json{{"x", numbers(x)}, {"evaluations", cost.evaluations}};
       }},
  };
  return table;
}

} // namespace

// The exit status is whatever runProbe returns.
int main() {
  return runProbe(operations());
}
