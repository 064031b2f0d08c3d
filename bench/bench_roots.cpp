// Roots of 100 random real polynomials of degree 20 and of degree 100 by
// roots(): the three-stage shift finder, the joint refinement and the
// backward-error checks (the companion matrix only where those fail);
// bench_roots_numpy.py runs numpy.roots on the same polynomials (goal: no
// slower than numpy).

#include "PolynomialRoots.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int polynomialCount = 100;

// Coefficients in [-1, 1) from a multiplicative hash; bench_roots_numpy.py
// computes the same.
std::vector<double> benchPolynomial(int degree, int index) {
  std::vector<double> p(static_cast<size_t>(degree) + 1);
  for (size_t i = 0; i < p.size(); ++i) {
    const uint32_t h = static_cast<uint32_t>((i + 1) * 2654435761u + static_cast<uint32_t>(index) * 40503u);
    p[i] = static_cast<double>(h) / 4294967296.0 * 2.0 - 1.0;
  }
  return p;
}

void BM_Roots(benchmark::State& state) {
  const int degree = static_cast<int>(state.range(0));
  std::vector<std::vector<double>> polynomials;
  for (int k = 0; k < polynomialCount; ++k) {
    polynomials.push_back(benchPolynomial(degree, k));
  }
  for (auto _ : state) {
    for (const auto& p : polynomials) {
      benchmark::DoNotOptimize(vextro::control::roots(p));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * polynomialCount);
}
BENCHMARK(BM_Roots)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
