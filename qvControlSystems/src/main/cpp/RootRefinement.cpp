#include "RootRefinement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace control {

namespace {

using Extended = std::complex<long double>;

constexpr long double kDoubleEpsilon = std::numeric_limits<double>::epsilon();
// A cluster's estimates spread out over a few sweeps; simple roots settle
// in two or three.
constexpr int kMaxSweeps = 20;

// Complex products and quotients written out: std::complex checks every
// one for infinities, which costs more than the arithmetic.
Extended times(Extended a, Extended b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

Extended dividedBy(Extended a, Extended b) {
  const long double norm = b.real() * b.real() + b.imag() * b.imag();
  return {(a.real() * b.real() + a.imag() * b.imag()) / norm,
          (a.imag() * b.real() - a.real() * b.imag()) / norm};
}

struct RootEvaluation {
  // p(z)/p'(z); 0 at an exact root or where the slope vanishes.
  Extended newtonStep;
  long double backwardError;
};

// Horner's rule in extended precision: near a root the value is the small
// difference of large terms, which f64 cannot resolve below the rounding
// of the largest term. Outside the unit circle it runs on the reversed
// polynomial at 1/z, whose terms cannot overflow at high degree; the
// backward error is the same ratio either way.
RootEvaluation evaluateAt(const std::vector<double>& p, Extended z) {
  const size_t n = p.size() - 1;
  const bool reversed = std::abs(z) > 1.0L;
  const Extended x = reversed ? dividedBy(1.0L, z) : z;
  const long double modulus = std::abs(x);
  const auto coefficient = [&](size_t i) { return static_cast<long double>(reversed ? p[n - i] : p[i]); };
  Extended value = coefficient(0);
  Extended slope = 0.0L;
  long double scale = std::abs(value.real());
  for (size_t i = 1; i <= n; ++i) {
    slope = times(slope, x) + value;
    value = times(value, x) + coefficient(i);
    scale = scale * modulus + std::abs(coefficient(i));
  }
  // A zero scale: z = 0 and p(0) = 0, an exact root.
  const long double backwardError = scale != 0.0L ? std::abs(value) / scale : 0.0L;
  // p(z)/p'(z) = z·q(x) / (n·q(x) - x·q'(x)) for the reversed q at x = 1/z.
  const Extended denominator = reversed ? static_cast<long double>(n) * value - times(x, slope) : slope;
  if (value == 0.0L || denominator == 0.0L) {
    return {0.0L, backwardError};
  }
  return {dividedBy(reversed ? times(z, value) : value, denominator), backwardError};
}

// Real roots made exactly real and pairs exact conjugates, in consecutive
// entries: an estimate is real when it lies nearer its own mirror image
// than any other estimate's.
ComplexVector conjugateSymmetric(const std::vector<Extended>& z) {
  const size_t n = z.size();
  std::vector<bool> taken(n, false);
  ComplexVector result;
  result.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (taken[i]) {
      continue;
    }
    taken[i] = true;
    const Extended mirror = std::conj(z[i]);
    size_t partner = n;
    long double nearest = 2 * std::abs(z[i].imag());
    for (size_t j = i + 1; j < n; ++j) {
      const long double distance = std::abs(z[j] - mirror);
      if (!taken[j] && distance < nearest) {
        nearest = distance;
        partner = j;
      }
    }
    if (partner == n) {
      result.emplace_back(static_cast<double>(z[i].real()), 0.0);
      continue;
    }
    taken[partner] = true;
    const Extended mean = (z[i] + std::conj(z[partner])) / 2.0L;
    const std::complex<double> upper(static_cast<double>(mean.real()),
                                     static_cast<double>(std::abs(mean.imag())));
    result.push_back(upper);
    result.push_back(std::conj(upper));
  }
  return result;
}

} // namespace

double rootBackwardError(const std::vector<double>& p, std::complex<double> z) {
  if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
    return std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(evaluateAt(p, Extended(z.real(), z.imag())).backwardError);
}

double largestBackwardError(const std::vector<double>& p, const ComplexVector& roots) {
  double largest = 0;
  for (const std::complex<double>& z : roots) {
    const double error = rootBackwardError(p, z);
    // A NaN error counts as infinite.
    largest =
        error <= largest ? largest : (std::isnan(error) ? std::numeric_limits<double>::infinity() : error);
  }
  return largest;
}

double rootSetBackwardError(const std::vector<double>& p, const ComplexVector& roots) {
  std::vector<Extended> rebuilt{1.0L};
  std::vector<long double> size{1.0L};
  rebuilt.reserve(roots.size() + 1);
  size.reserve(roots.size() + 1);
  for (const std::complex<double>& r : roots) {
    const Extended root(r.real(), r.imag());
    const long double modulus = std::abs(root);
    rebuilt.push_back(0.0L);
    size.push_back(0.0L);
    for (size_t k = rebuilt.size() - 1; k > 0; --k) {
      rebuilt[k] -= times(root, rebuilt[k - 1]);
      size[k] += modulus * size[k - 1];
    }
  }
  const long double leading = p.front();
  long double largest = 0;
  for (size_t k = 0; k < p.size() && k < rebuilt.size(); ++k) {
    const long double error =
        std::abs(leading * rebuilt[k] - static_cast<long double>(p[k])) / (std::abs(leading) * size[k]);
    if (!(error <= largest)) {
      largest = std::isnan(error) ? std::numeric_limits<long double>::infinity() : error;
    }
  }
  return static_cast<double>(largest);
}

void refineRoots(const std::vector<double>& p, ComplexVector& roots) {
  const size_t n = roots.size();
  std::vector<Extended> z(roots.begin(), roots.end());
  std::vector<RootEvaluation> at;
  at.reserve(n);
  for (const Extended& estimate : z) {
    at.push_back(evaluateAt(p, estimate));
  }
  // A step is also taken when it keeps the backward error at the rounding
  // of the coefficients: inside a cluster every estimate has such an
  // error, and only the joint correction spreads them out to the roots.
  const long double rounding = 0.5L * static_cast<long double>(n) * kDoubleEpsilon;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    bool moved = false;
    for (size_t i = 0; i < n; ++i) {
      const Extended newton = at[i].newtonStep;
      if (newton == 0.0L) {
        continue;
      }
      // Σ 1/(z_i - z_j) in f64: it only corrects the Newton step.
      double repulsionRe = 0;
      double repulsionIm = 0;
      for (size_t j = 0; j < n; ++j) {
        const double dr = static_cast<double>(z[i].real() - z[j].real());
        const double di = static_cast<double>(z[i].imag() - z[j].imag());
        const double norm = dr * dr + di * di;
        if (j != i && norm != 0.0) {
          repulsionRe += dr / norm;
          repulsionIm -= di / norm;
        }
      }
      const Extended step = dividedBy(newton, 1.0L - times(newton, Extended(repulsionRe, repulsionIm)));
      const Extended candidate = z[i] - step;
      const RootEvaluation next = evaluateAt(p, candidate);
      if (!(next.backwardError <= std::max(at[i].backwardError, rounding))) {
        continue;
      }
      moved = moved || std::abs(step) > kDoubleEpsilon * std::abs(z[i]);
      z[i] = candidate;
      at[i] = next;
    }
    if (!moved) {
      break;
    }
  }
  roots = conjugateSymmetric(z);
}

} // namespace control
} // namespace vextro
