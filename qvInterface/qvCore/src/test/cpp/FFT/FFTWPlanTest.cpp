// The FFTW plan wrappers against numpy.fft: complex, real and inverse real
// transforms of a power of two and of another length, a plan replaced when the length
// changes, and no transform without a plan.

#include "../CoreNode/NumpyOracle.hpp"

#include "FFT/FFTWPlan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// The cosine's argument grows with k * k, so its frequency sweeps and the spectrum is spread over
// many bins instead of sitting in one or two. Calls with different phases give independent signals
// for the real and the imaginary part.
std::vector<double> planTestSignal(size_t n, double phase) {
  std::vector<double> values(n);
  for (size_t k = 0; k < n; ++k) {
    values[k] =
        std::sin(0.37 * static_cast<double>(k) + phase) + 0.25 * std::cos(1.9 * static_cast<double>(k * k));
  }
  return values;
}

// Lists all real parts first and then all imaginary parts, the order np.concatenate([F.real,
// F.imag]) gives, so both sides can be compared index by index.
std::vector<double> realAndImaginary(const FFTWComplexVector& values) {
  std::vector<double> out;
  for (const auto& v : values) {
    out.push_back(v.real());
  }
  for (const auto& v : values) {
    out.push_back(v.imag());
  }
  return out;
}

TEST(FFTWPlan, ComplexTransformMatchesNumpy) {
  FFTWComplexToComplex plan;
  // One plan object goes through all three lengths, so setSize has to replace a plan by a longer
  // one (16 to 1000) and by a shorter one (1000 to 64).
  for (const size_t n : {size_t{16}, size_t{1000}, size_t{64}}) {
    const std::vector<double> re = planTestSignal(n, 0.0);
    const std::vector<double> im = planTestSignal(n, 1.0);
    // The buffers get their length from setSize, so it must run before the input is filled.
    plan.setSize(n);
    ASSERT_EQ(plan.size(), n);
    ASSERT_EQ(plan.input.size(), n);
    ASSERT_EQ(plan.output.size(), n);
    for (size_t k = 0; k < n; ++k) {
      plan.input[k] = {re[k], im[k]};
    }
    plan.execute();
    expectNear(
        realAndImaginary(plan.output),
        numpyEvaluate("(lambda F: np.concatenate([F.real, F.imag]))(np.fft.fft(a[0] + 1j * a[1]))", {re, im}),
        1e-11);
  }
}

TEST(FFTWPlan, RealTransformMatchesNumpy) {
  FFTWRealToComplex plan;
  for (const size_t n : {size_t{1024}, size_t{999}}) {
    const std::vector<double> x = planTestSignal(n, 0.5);
    plan.setSize(n);
    // A real signal's spectrum is conjugate symmetric, so the first n / 2 + 1 bins suffice: 513
    // for 1024 points and, by integer division, 500 for 999.
    ASSERT_EQ(plan.output.size(), n / 2 + 1);
    std::copy(x.begin(), x.end(), plan.input.begin());
    plan.execute();
    expectNear(realAndImaginary(plan.output),
               numpyEvaluate("(lambda F: np.concatenate([F.real, F.imag]))(np.fft.rfft(a[0]))", {x}), 1e-11);
  }
}

TEST(FFTWPlan, InPlaceRealTransformMatchesNumpy) {
  FFTWRealToComplexInPlace plan;
  for (const size_t n : {size_t{1024}, size_t{999}, size_t{1} << 16}) {
    const std::vector<double> x = planTestSignal(n, 0.5);
    plan.setSize(n);
    ASSERT_EQ(plan.output().size(), n / 2 + 1);
    // The transform overwrites the samples it reads, so the reference is computed from x and not
    // from the plan's buffer.
    std::copy(x.begin(), x.end(), plan.input());
    plan.execute();
    expectNear(realAndImaginary(plan.output()),
               numpyEvaluate("(lambda F: np.concatenate([F.real, F.imag]))(np.fft.rfft(a[0]))", {x}), 1e-9);
  }
}

TEST(FFTWPlan, InverseRealTransformMatchesNumpy) {
  FFTWComplexToReal plan;
  for (const size_t n : {size_t{1024}, size_t{999}}) {
    // Bin 0 gets the imaginary part sin(1.2) + 0.25, which no real signal has, so the plan must
    // also treat that part as numpy does.
    const std::vector<double> re = planTestSignal(n / 2 + 1, 0.2);
    const std::vector<double> im = planTestSignal(n / 2 + 1, 1.2);
    plan.setSize(n);
    ASSERT_EQ(plan.input.size(), n / 2 + 1);
    ASSERT_EQ(plan.output.size(), n);
    for (size_t k = 0; k < plan.input.size(); ++k) {
      plan.input[k] = {re[k], im[k]};
    }
    plan.execute();
    const std::vector<double> output(plan.output.begin(), plan.output.end());
    // irfft divides by n and the plan does not, hence the factor. The length is passed on because
    // 500 bins fit both 998 and 999 points.
    expectNear(
        output,
        numpyEvaluate("np.fft.irfft(a[0] + 1j * a[1], " + std::to_string(n) + ") * " + std::to_string(n),
                      {re, im}),
        1e-10);
  }
}

TEST(FFTWPlan, WithoutPlanNothingRuns) {
  FFTWRealToComplex plan;
  plan.execute();
  EXPECT_EQ(plan.size(), 0u);
  plan.setSize(0);
  EXPECT_EQ(plan.size(), 0u);
  // Going back to size 0 must drop an existing plan, so that the execute below finds nothing to
  // run.
  plan.setSize(8);
  plan.setSize(0);
  EXPECT_EQ(plan.size(), 0u);
  plan.execute();
}

TEST(FFTWPlan, BuffersHaveFFTWAlignment) {
  FFTWComplexToComplex plan;
  plan.setSize(48);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(plan.input.data()) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(plan.output.data()) % 16, 0u);
}

} // namespace
} // namespace testing
} // namespace vextro
