#include "PolynomialRoots.hpp"

#include "CompanionRoots.hpp"
#include "QVException.hpp"
#include "RootRefinement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vextro {
namespace control {

namespace {

// The backward error a returned root may have, per degree, in units of
// the f64 epsilon: rounding a root to f64 alone gives up to degree/2.
constexpr double kBackwardErrorPerDegree = 4 * std::numeric_limits<double>::epsilon();

struct RootSet {
  ComplexVector roots;
  // The largest root's backward error and the set's, in units of the
  // bound. Only a set whose roots are within it is returned; of those the
  // one the most consistent as a set.
  double rootError = std::numeric_limits<double>::infinity();
  double setError = std::numeric_limits<double>::infinity();

  bool returnable() const { return rootError <= 1.0; }
  bool betterThan(const RootSet& other) const {
    return returnable() && (!other.returnable() || setError < other.setError);
  }
};

RootSet judged(const std::vector<double>& p, ComplexVector roots) {
  RootSet set{std::move(roots)};
  if (set.roots.size() + 1 == p.size()) {
    const double bound = kBackwardErrorPerDegree * static_cast<double>(set.roots.size());
    set.rootError = largestBackwardError(p, set.roots) / bound;
    set.setError = rootSetBackwardError(p, set.roots) / bound;
  }
  return set;
}

ComplexVector refined(const std::vector<double>& p, ComplexVector roots) {
  refineRoots(p, roots);
  return roots;
}

// The shift method's roots of p (no roots at the origin); fewer than its
// degree when the method gave up.
ComplexVector shiftMethodRoots(std::vector<double> p) {
  int degree = static_cast<int>(p.size()) - 1;
  std::vector<double> re(p.size() - 1);
  std::vector<double> im(p.size() - 1);
  findPolynomialRoots(p.data(), degree, re.data(), im.data());
  ComplexVector found;
  for (size_t i = 0; i < static_cast<size_t>(std::max(degree, 0)); ++i) {
    found.emplace_back(re[i], im[i]);
  }
  return found;
}

// The shift method's roots, refined jointly; when a root or the set as a
// whole fails the bound, also the eigenvalues of the companion matrix, as
// they are (a cluster's eigenvalues are consistent as a set, which a
// refinement in extended precision cannot keep) and refined. The best.
RootSet bestRoots(const std::vector<double>& p) {
  ComplexVector shifted = shiftMethodRoots(p);
  if (shifted.size() + 1 == p.size()) {
    refineRoots(p, shifted);
  }
  RootSet best = judged(p, std::move(shifted));
  if (best.returnable() && best.setError <= 1.0) {
    return best;
  }
  const ComplexVector eigenvalues = companionRoots(p);
  for (RootSet candidate : {judged(p, eigenvalues), judged(p, refined(p, eigenvalues))}) {
    if (candidate.betterThan(best)) {
      best = std::move(candidate);
    }
  }
  return best;
}

// The exponent of a power of two s near the geometric mean of the root
// moduli, |p[n]/p[0]|^(1/n), when every coefficient of p(s·w)/s^n stays a
// normal f64; 0 otherwise. Both methods then see roots of modulus about
// 1, whatever the scale of the model they come from.
int rootScaleExponent(const std::vector<double>& p) {
  const int degree = static_cast<int>(p.size()) - 1;
  const int exponent = static_cast<int>(
      std::lround(static_cast<double>(std::ilogb(p.back()) - std::ilogb(p.front())) / degree));
  for (int k = 0; k <= degree; ++k) {
    const double scaled = std::ldexp(p[static_cast<size_t>(k)], -k * exponent);
    if (p[static_cast<size_t>(k)] != 0.0 && !std::isnormal(scaled)) {
      return 0;
    }
  }
  return exponent;
}

} // namespace

ComplexVector roots(const std::vector<double>& p) {
  std::vector<double> coefficients = p;
  stripLeadingZeros(coefficients);
  if (coefficients.size() < 2) {
    return {};
  }
  const size_t degree = coefficients.size() - 1;
  if (!std::all_of(coefficients.begin(), coefficients.end(), [](double c) { return std::isfinite(c); })) {
    QV_THROW(QVException("A coefficient of the polynomial of degree " + std::to_string(degree) +
                         " is not finite."));
  }
  if (degree > static_cast<size_t>(maxPolynomialDegree)) {
    int refused = static_cast<int>(degree);
    findPolynomialRoots(coefficients.data(), refused, nullptr, nullptr);
    return {};
  }
  // Roots at the origin come first and are exact.
  ComplexVector result;
  while (coefficients.back() == 0.0) {
    coefficients.pop_back();
    result.emplace_back(0.0);
  }
  if (coefficients.size() == 1) {
    return result;
  }
  const std::vector<double> unscaled = coefficients;
  const int exponent = rootScaleExponent(coefficients);
  for (size_t k = 0; k < coefficients.size(); ++k) {
    coefficients[k] = std::ldexp(coefficients[k], -static_cast<int>(k) * exponent);
  }
  const RootSet best = bestRoots(coefficients);
  // A root scaled back beyond the f64 range would not be a root: one that
  // overflows, and one rounded into the subnormals or to 0 unless it still
  // meets the bound on the coefficients as given.
  const double bound = kBackwardErrorPerDegree * static_cast<double>(unscaled.size() - 1);
  bool outOfRange = false;
  for (const std::complex<double>& z : best.roots) {
    const std::complex<double> back(std::ldexp(z.real(), exponent), std::ldexp(z.imag(), exponent));
    const bool rounded =
        std::ldexp(back.real(), -exponent) != z.real() || std::ldexp(back.imag(), -exponent) != z.imag();
    outOfRange = outOfRange || !std::isfinite(back.real()) || !std::isfinite(back.imag()) ||
                 (rounded && !(rootBackwardError(unscaled, back) <= bound));
    result.push_back(back);
  }
  if (!best.returnable() || outOfRange) {
    QV_THROW(QVException("The roots of the polynomial of degree " + std::to_string(degree) +
                         " were not found to working accuracy."));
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
