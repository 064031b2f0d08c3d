#pragma once
// Downhill-simplex minimisation (Nelder and Mead) of a cost of a few
// coefficients, without derivatives. Every vertex is evaluated anew in
// every iteration, since a cost may be a fresh measurement each time.

#include "Logger.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace vextro {
namespace control {

/// Minimises cost(x) from `start`. With an empty `simplex` the start simplex
/// is start plus start[i]/20 along each axis i, then start itself (a zero
/// coefficient is never varied). Stops when the sum of the vertices moves
/// by less than tolerance per coefficient between two iterations; after
/// maxIterations it logs a warning; a vertex that is not finite (a NaN
/// start, or expansions beyond the f64 range) throws QVException, as no
/// iteration can bring it back. `progress`, when given, is told a value
/// from 0 rising to at most 1. Returns the best vertex; an exception of the
/// cost passes through. An empty start returns at once.
template <typename Cost>
std::vector<double> nelderMead(Cost& cost, const std::vector<double>& start,
                               std::vector<std::vector<double>> simplex, uint64_t maxIterations,
                               const std::function<void(double)>& progress, double tolerance) {
  using Point = std::vector<double>;
  const size_t N = start.size();
  if (N == 0) {
    return {};
  }
  // a + k·(a - b), element-wise.
  auto away = [N](const Point& a, const Point& b, double k) {
    Point r(N);
    for (size_t i = 0; i < N; ++i) {
      r[i] = a[i] + k * (a[i] - b[i]);
    }
    return r;
  };

  Point previousSum(N, 0.0);
  if (simplex.empty()) {
    for (size_t i = 0; i < N; ++i) {
      Point vertex = start;
      vertex[i] += start[i] / 20.0;
      simplex.push_back(vertex);
    }
    simplex.push_back(start);
    for (size_t i = 0; i < N; ++i) {
      previousSum[i] = static_cast<double>(N + 1) * start[i];
    }
  }

  double firstDiff = 0;
  double lastReported = 0;
  const double logFloor = std::log(static_cast<double>(N) * tolerance);
  std::vector<double> v(N + 1);
  size_t best = 0;
  for (uint64_t iteration = 0; iteration < maxIterations; ++iteration) {
    for (size_t j = 0; j <= N; ++j) {
      v[j] = cost(simplex[j]);
    }
    best = 0;
    size_t worst = 0;
    for (size_t j = 1; j <= N; ++j) {
      if (v[j] < v[best]) {
        best = j;
      }
      if (v[j] > v[worst]) {
        worst = j;
      }
    }
    size_t secondWorst = best;
    for (size_t j = 0; j <= N; ++j) {
      if (v[j] < v[worst] && v[j] > v[secondWorst]) {
        secondWorst = j;
      }
    }

    Point sum(N, 0.0);
    for (size_t j = 0; j <= N; ++j) {
      if (j != worst) {
        for (size_t i = 0; i < N; ++i) {
          sum[i] += simplex[j][i];
        }
      }
    }
    Point centroid(N);
    double diff = 0;
    for (size_t i = 0; i < N; ++i) {
      centroid[i] = sum[i] / static_cast<double>(N);
      sum[i] += simplex[worst][i];
      diff += std::abs(previousSum[i] - sum[i]);
    }

    if (!std::isfinite(diff)) {
      QV_THROW(QVException("The simplex left the range of finite values."));
    }
    if (progress) {
      if (!std::isnan(firstDiff) && firstDiff == 0.0) {
        firstDiff = diff;
        lastReported = diff;
      }
      if (lastReported >= diff) {
        progress(std::min(1.0, 1.0 - (std::log(diff) - logFloor) / (std::log(firstDiff) - logFloor)));
        lastReported = diff;
      }
    }
    if (tolerance > diff / static_cast<double>(N)) {
      return simplex[best];
    }
    previousSum = sum;

    const Point reflected = away(centroid, simplex[worst], 1.0);
    const double fr = cost(reflected);
    if (v[best] <= fr && fr <= v[secondWorst]) {
      simplex[worst] = reflected;
    } else if (fr < v[best]) {
      const Point expanded = away(reflected, centroid, 1.0);
      const double fe = cost(expanded);
      simplex[worst] = fe < fr ? expanded : reflected;
    } else if (fr > v[secondWorst]) {
      const Point contracted = away(centroid, simplex[worst], -0.5);
      const double fc = cost(contracted);
      if (fc < v[worst]) {
        simplex[worst] = contracted;
      } else {
        for (size_t j = 0; j <= N; ++j) {
          if (j != best) {
            simplex[j] = away(simplex[best], simplex[j], -0.5);
          }
        }
      }
    }
  }
  QV_LOG(warning) << "Iteration limit achieves, result may not be optimal.";
  return simplex[best];
}

} // namespace control
} // namespace vextro
