#pragma once
// JSON forms of the control models' values, shared by the test programs
// that answer pytest's requests: NaN travels as null, infinities as "inf"
// and "-inf", complex numbers as [re, im] pairs.

#include "PolynomialHelpers.hpp"
#include "StepResponse.hpp"
#include "TransferFn.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vextro {
namespace control {
namespace probe {

using nlohmann::json;

inline json number(double x) {
  if (std::isnan(x)) {
    return nullptr;
  }
  // nlohmann would print an infinity as null, the same as NaN, so the sign is saved as text before
  // the plain return.
  if (std::isinf(x)) {
    return x > 0 ? "inf" : "-inf";
  }
  return x;
}

inline double toDouble(const json& j) {
  if (j.is_null()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (j.is_string()) {
    // std::stod reads "inf" and "-inf" as well as decimal text, and throws if the text holds no
    // number.
    return std::stod(j.get<std::string>());
  }
  return j.get<double>();
}

inline std::vector<double> toVector(const json& j) {
  std::vector<double> v;
  for (const json& e : j) {
    v.push_back(toDouble(e));
  }
  return v;
}

template <class Allocator> json numbers(const std::vector<double, Allocator>& v) {
  // Starting from an explicit array makes an empty vector print as [] and not as null.
  json list = json::array();
  for (double x : v) {
    list.push_back(number(x));
  }
  return list;
}

inline json complexNumbers(const ComplexVector& v) {
  json list = json::array();
  for (const std::complex<double>& x : v) {
    list.push_back({number(x.real()), number(x.imag())});
  }
  return list;
}

inline TransferFn toTransferFn(const json& j) {
  TransferFnProps props;
  // A missing key means 0, but a key present with null gives NaN.
  props.samplingTime = toDouble(j.value("samplingTime", json(0.0)));
  props.delay = toDouble(j.value("delay", json(0.0)));
  return TransferFn(toVector(j.at("num")), toVector(j.at("den")), props);
}

inline json transferFnJson(const TransferFn& G) {
  return {{"num", numbers(G.num)},
          {"den", numbers(G.den)},
          {"samplingTime", number(G.props.samplingTime)},
          {"delay", number(G.props.delay)}};
}

inline json timeResponseJson(const TimeResponse& r) {
  json pairs = json::array();
  for (const auto& point : r) {
    pairs.push_back({number(point.first), number(point.second)});
  }
  return pairs;
}

} // namespace probe
} // namespace control
} // namespace vextro
