/*
 * Moves a transfer function's delay into its polynomials and sets the delay property to 0.
 * Continuous systems are multiplied by a Padé approximant; discrete ones gain whole-sample poles
 * at the origin. Without a given order, it is chosen from the delay and capped at 10.
 */
#include "PolynomialHelpers.hpp"
#include "TransferFn.hpp"

#include <algorithm>
#include <cmath>

namespace vextro {
namespace control {

std::pair<std::vector<double>, std::vector<double>> padeApprox(unsigned n, double T) {
  if (T == 0.0) {
    return {{1.0}, {1.0}};
  }
  std::vector<double> num(n + 1, 0.0);
  std::vector<double> den(n + 1, 0.0);
  num[n] = 1.0;
  den[n] = 1.0;
  for (unsigned i = 0; i < n; ++i) {
    const double d = (static_cast<double>(n - i) * T) / static_cast<double>(2 * n - i);
    const double e = i + 1.0;
    // Runs from the constant term, at the back, to the leading one. For n = 1, T = 2, d / e is 1,
    // giving (-s + 1) / (s + 1).
    num[n - 1 - i] = -(d / e) * num[n - i];
    den[n - 1 - i] = (d / e) * den[n - i];
  }
  const double leading = den[0];
  for (size_t i = 0; i <= n; ++i) {
    num[i] /= leading;
    den[i] /= leading;
  }
  return {num, den};
}

TransferFn absorbDelay(const TransferFn& G, unsigned order) {
  TransferFnProps props = G.props;
  props.delay = 0;
  if (G.isContinuous()) {
    auto pade = padeApprox(order, G.props.delay);
    TransferFn result = mult(G, TransferFnPade(pade.first, pade.second, 0.0));
    result.props = props;
    return result;
  }
  if (G.props.delay > 0) {
    const size_t k = static_cast<size_t>(std::trunc(G.props.delay));
    std::vector<double> num(k, 0.0);
    num.insert(num.end(), G.num.begin(), G.num.end());
    std::vector<double> den = G.den;
    // Trailing zeros multiply den by z^k: a delay of 2.7 gives k = 2.
    den.resize(den.size() + k, 0.0);
    return TransferFn(std::move(num), std::move(den), props);
  }
  return G;
}

TransferFn absorbDelay(const TransferFn& G) {
  const unsigned order =
      G.props.delay > 0 ? static_cast<unsigned>(std::min(std::ceil(G.props.delay + 3.0), 10.0)) : 0;
  return absorbDelay(G, order);
}

} // namespace control
} // namespace vextro
