// The window family against numpy and scipy: every window's coefficients
// for a short and a long record, its fixed constants, and the types that
// name no window.

#include "../CoreNode/NumpyOracle.hpp"

#include "FFT/FFTWindow.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// One window type with its numpy counterpart and its constants. The constants are compared exactly
// and for every length, so they are fixed numbers and not taken from the coefficients: the mean of
// 16 Hann points is 0.46875, yet the gain stays 0.5.
struct FFTWindowCase {
  uint32_t type;
  /// numpy's window of N points.
  const char* reference;
  double coherentGain;
  double nenbw;
};

const FFTWindowCase fftWindowCases[] = {
    {FFT_WINDOW_RECTANGULAR, "np.ones(N)", 1.0, 1.0},
    {FFT_WINDOW_HANN, "np.hanning(N)", 0.5, 1.5},
    {FFT_WINDOW_HAMMING, "np.hamming(N)", 0.54, 1.36282579},
    {FFT_WINDOW_BLACKMAN_HARRIS, "__import__('scipy.signal').signal.windows.blackmanharris(N)", 0.35875,
     2.00435295},
    {FFT_WINDOW_EXPONENTIAL, "np.exp(np.arange(N) / (N - 1))", 1.71828183, 1.08197671},
    {FFT_WINDOW_COSINE, "np.cos(np.pi / 2 * np.arange(N) / (N - 1))", 0.63661977, 1.23370055},
    {FFT_WINDOW_COSINE_SQUARE, "np.cos(np.pi / 2 * np.arange(N) / (N - 1)) ** 2", 0.5, 1.5},
};

TEST(FFTWindow, CoefficientsMatchNumpyAndConstantsAreFixed) {
  for (const size_t n : {size_t{16}, size_t{1024}}) {
    std::string windows;
    for (const FFTWindowCase& c : fftWindowCases) {
      windows += std::string(windows.empty() ? "" : ", ") + c.reference;
    }
    // All windows of one length are evaluated in a single Python run and come back joined in table
    // order. Window w therefore occupies w * n up to (w + 1) * n; for n = 16 the third window is
    // elements 32 to 47.
    const std::vector<double> expected =
        numpyEvaluate("(lambda N: np.concatenate([" + windows + "]))(" + std::to_string(n) + ")", {});
    ASSERT_EQ(expected.size(), n * std::size(fftWindowCases));
    for (size_t w = 0; w < std::size(fftWindowCases); ++w) {
      const FFTWindowCase& c = fftWindowCases[w];
      const auto window = createFFTWindow(c.type, n);
      EXPECT_EQ(window->type(), c.type);
      EXPECT_EQ(window->coherentGain(), c.coherentGain) << c.reference;
      EXPECT_EQ(window->nenbw(), c.nenbw) << c.reference;
      std::vector<double> values;
      for (size_t k = 0; k < n; ++k) {
        values.push_back(window->value(k));
      }
      expectNear(values, std::vector<double>(expected.begin() + w * n, expected.begin() + (w + 1) * n),
                 1e-12);
    }
  }
}

TEST(FFTWindow, ApplyGivesEachProductOfValue) {
  const size_t n = 1000;
  std::vector<double> x(n);
  for (size_t k = 0; k < n; ++k) {
    x[k] = std::sin(0.37 * static_cast<double>(k)) * 3.0;
  }
  for (const FFTWindowCase& c : fftWindowCases) {
    const auto window = createFFTWindow(c.type, n);
    // Fewer points than the window has, as a preview row takes.
    for (const size_t points : {n, n / 2}) {
      // The -1.0 marks points that apply must leave alone. With half the points the factors are
      // still the first 500 of the 1000-point window, not a window shrunk to 500. The comparison
      // is exact, so apply has to form the very product value(k) * x[k].
      std::vector<double> out(n, -1.0);
      window->apply(x.data(), out.data(), points);
      for (size_t k = 0; k < n; ++k) {
        ASSERT_EQ(out[k], k < points ? window->value(k) * x[k] : -1.0) << c.reference << " point " << k;
      }
    }
  }
}

TEST(FFTWindow, ShortRecordsKeepTheirShape) {
  // With two points k / (N - 1) is 0 and then 1, so the window runs from 1 to e.
  const auto exponential = createFFTWindow(FFT_WINDOW_EXPONENTIAL, 2);
  EXPECT_EQ(exponential->value(0), 1.0);
  EXPECT_DOUBLE_EQ(exponential->value(1), std::exp(1.0));
  const auto hann = createFFTWindow(FFT_WINDOW_HANN, 16);
  // 0.5 - 0.5 * cos(2 * pi * 7 / 15) is 0.98907. Points 7 and 8 mirror each other and must agree
  // to the last bit, which is stricter than the tolerance used against numpy.
  EXPECT_NEAR(hann->value(7), 0.98907, 5e-6);
  EXPECT_EQ(hann->value(7), hann->value(8));
  const auto cosine = createFFTWindow(FFT_WINDOW_COSINE, 16);
  EXPECT_EQ(cosine->value(0), 1.0);
  // The cosine of the double nearest to pi / 2 is about 6e-17 and not zero, so the last point gets
  // a bound instead of an equality.
  EXPECT_LT(std::abs(cosine->value(15)), 1e-15);
  // With one point N - 1 is zero, and the window must still yield a number. The expected 0.0
  // differs from np.hanning(1), which gives 1.
  EXPECT_EQ(createFFTWindow(FFT_WINDOW_HANN, 1)->value(0), 0.0);
}

TEST(FFTWindow, TypesWithoutWindowAreRefused) {
  // Covers small numbers that name no window as well as the largest value the type can hold.
  // Creation must throw instead of falling back to some window.
  for (const uint32_t type : {4u, 15u, 19u, 0xFFFFFFFFu}) {
    EXPECT_EQ(thrownMessage([&] { createFFTWindow(type, 16); }), "Unknown FFT window function.") << type;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
