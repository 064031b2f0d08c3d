#include "PolynomialRoots.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace control {

ComplexVector roots(const std::vector<double>& p) {
  std::vector<double> coefficients = p;
  stripLeadingZeros(coefficients);
  if (coefficients.size() < 2) {
    return {};
  }
  int degree = static_cast<int>(coefficients.size()) - 1;
  const size_t slots = coefficients.size() - 1;
  std::vector<double> re(slots);
  std::vector<double> im(slots);
  findPolynomialRoots(coefficients.data(), degree, re.data(), im.data());
  ComplexVector result;
  for (int i = 0; i < degree; ++i) {
    result.emplace_back(re[static_cast<size_t>(i)], im[static_cast<size_t>(i)]);
  }
  return result;
}

double polyFactor(const std::vector<double>& p, ComplexVector& rootList) {
  if (p.empty()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  rootList = roots(p);
  // The leading non-zero coefficient, also when the finder missed roots.
  const auto leading = std::find_if(p.begin(), p.end(), [](double c) { return c != 0.0; });
  return leading != p.end() ? *leading : p.back();
}

ZpkForm zpk(const TransferFn& G) {
  ZpkForm form;
  const double x = polyFactor(G.num, form.zeros);
  if (x != 0.0) {
    form.gain = x / polyFactor(G.den, form.poles);
  } else {
    form.poles.clear();
    form.gain = 0;
  }
  return form;
}

} // namespace control
} // namespace vextro
