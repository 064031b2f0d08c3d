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
#include "LogCapture.hpp"
#include "NelderMead.hpp"
#include "PolynomialRoots.hpp"
#include "StabilityMargins.hpp"
#include "StateSpace.hpp"
#include "StepResponse.hpp"
#include "TransferFn.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>

using nlohmann::json;
using namespace vextro;
using namespace vextro::control;

namespace {

json number(double x) {
  if (std::isnan(x)) {
    return nullptr;
  }
  if (std::isinf(x)) {
    return x > 0 ? "inf" : "-inf";
  }
  return x;
}

double toDouble(const json& j) {
  if (j.is_null()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (j.is_string()) {
    return std::stod(j.get<std::string>());
  }
  return j.get<double>();
}

std::vector<double> toVector(const json& j) {
  std::vector<double> v;
  for (const json& e : j) {
    v.push_back(toDouble(e));
  }
  return v;
}

json numbers(const std::vector<double>& v) {
  json list = json::array();
  for (double x : v) {
    list.push_back(number(x));
  }
  return list;
}

json complexNumbers(const ComplexVector& v) {
  json list = json::array();
  for (const std::complex<double>& x : v) {
    list.push_back({number(x.real()), number(x.imag())});
  }
  return list;
}

TransferFn toTransferFn(const json& j) {
  TransferFnProps props;
  props.samplingTime = toDouble(j.value("samplingTime", json(0.0)));
  props.delay = toDouble(j.value("delay", json(0.0)));
  return TransferFn(toVector(j.at("num")), toVector(j.at("den")), props);
}

json transferFnJson(const TransferFn& G) {
  return {{"num", numbers(G.num)},
          {"den", numbers(G.den)},
          {"samplingTime", number(G.props.samplingTime)},
          {"delay", number(G.props.delay)}};
}

json marginsJson(const StabilityMargins& m) {
  return {{"stable", m.stable},
          {"gainMargins", numbers(m.gainMargins)},
          {"gainMarginFreqs", numbers(m.gainMarginFreqs)},
          {"phaseMargins", numbers(m.phaseMargins)},
          {"phaseMarginFreqs", numbers(m.phaseMarginFreqs)}};
}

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

json timeResponseJson(const TimeResponse& r) {
  json pairs = json::array();
  for (const auto& point : r) {
    pairs.push_back({number(point.first), number(point.second)});
  }
  return pairs;
}

// (x - center)' W (x - center), counting its evaluations.
struct QuadraticCost {
  std::vector<std::vector<double>> weights;
  std::vector<double> center;
  size_t evaluations = 0;

  double operator()(const std::vector<double>& x) {
    ++evaluations;
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      for (size_t j = 0; j < x.size(); ++j) {
        sum += (x[i] - center[i]) * weights[i][j] * (x[j] - center[j]);
      }
    }
    return sum;
  }
};

using Operation = std::function<json(const json&)>;

const std::map<std::string, Operation>& operations() {
  static const std::map<std::string, Operation> table = {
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
         return complexNumbers(
             freqresp(toTransferFn(r.at("tf")), toVector(r.at("freqs")), r.value("inHz", false)));
       }},
      {"bode",
       [](const json& r) {
         const TransferFn G = toTransferFn(r.at("tf"));
         const bool inHz = r.value("inHz", false);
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
         return stateSpaceJson(
             series(StateSpace(toTransferFn(r.at("first"))), StateSpace(toTransferFn(r.at("second")))));
       }},
      {"ssFeedback",
       [](const json& r) {
         return stateSpaceJson(
             feedback(StateSpace(toTransferFn(r.at("forward"))), StateSpace(toTransferFn(r.at("back")))));
       }},
      {"stepResponse",
       [](const json& r) {
         return timeResponseJson(stepResponse(
             StateSpace(toTransferFn(r.at("tf"))), r.at("points").get<size_t>(), nullptr,
             toDouble(r.at("start")), toDouble(r.at("end")), toDouble(r.value("initial", json(0.0)))));
       }},
      {"stepResponseAt",
       [](const json& r) {
         return timeResponseJson(stepResponseAt(StateSpace(toTransferFn(r.at("tf"))), toVector(r.at("times")),
                                                nullptr, toDouble(r.value("initial", json(0.0)))));
       }},
      {"nelderMead",
       [](const json& r) {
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

json answer(const json& request) {
  testing::LogCapture log(logging::debug);
  json reply;
  try {
    const auto op = operations().find(request.at("op").get<std::string>());
    if (op == operations().end()) {
      reply["error"] = "unknown op " + request.at("op").dump();
    } else {
      reply["result"] = op->second(request);
    }
  } catch (const std::exception& e) {
    reply["error"] = e.what();
  }
  json records = json::array();
  for (const testing::CapturedRecord& record : log.records()) {
    records.push_back({static_cast<int>(record.severity), record.message});
  }
  reply["log"] = records;
  return reply;
}

} // namespace

int main() {
  try {
    const json requests = json::parse(std::cin);
    json answers = json::array();
    for (const json& request : requests) {
      answers.push_back(answer(request));
    }
    std::cout << answers.dump() << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << boost::diagnostic_information(e) << std::endl;
    return 1;
  }
}
