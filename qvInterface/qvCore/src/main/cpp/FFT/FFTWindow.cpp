/*
 * Builds the weights that multiply a block of samples, along with a gain and a noise bandwidth
 * figure for each kind of window. createFFTWindow() picks the class by type: the rectangular
 * window stores no values, and the others share one class that takes its formula and figures from
 * a table row. That class computes its weights once, in the constructor, so apply() only
 * multiplies.
 */
#include "FFT/FFTWindow.hpp"

#include "QVException.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vextro {

namespace fft_window {

constexpr double twoPi = 6.283185307179586;
constexpr double fourPi = 12.566370614359172;
constexpr double sixPi = 18.84955592153876;
constexpr double halfPi = 1.5707963267948966;

class RectangularWindow : public FFTWindow {
public:
  explicit RectangularWindow(size_t size) : FFTWindow(size) {}
  double value(size_t) const override { return 1.0; }
  void apply(const double* x, double* out, size_t n) const override { std::copy_n(x, n, out); }
  double coherentGain() const override { return 1.0; }
  double nenbw() const override { return 1.0; }
  FFT_WINDOW_enum type() const override { return FFT_WINDOW_RECTANGULAR; }
};

/// A window whose coefficients come from a formula of k and N - 1, with its
/// constants; one row of the table below per window.
struct WindowShape {
  FFT_WINDOW_enum type;
  // Mean weight of a long window; a fixed figure, not the mean for the actual size.
  double coherentGain;
  // Mean square weight over the squared mean: for Hann 0.375 / 0.25 = 1.5.
  double nenbw;
  double (*coefficient)(double k, double last);
};

// With 5 points last is 4 and the weights are 0, 0.5, 1, 0.5, 0.
double hann(double k, double last) {
  return 0.5 - 0.5 * std::cos(k * twoPi / last);
}
double hamming(double k, double last) {
  return 0.54 - 0.46 * std::cos(k * twoPi / last);
}
double blackmanHarris(double k, double last) {
  return 0.35875 - 0.48829 * std::cos(k * twoPi / last) + 0.14128 * std::cos(k * fourPi / last) -
         0.01168 * std::cos(k * sixPi / last);
}
// Rises from 1 at the first point to e at the last, so its mean is e - 1, the 1.71828183 in the
// table.
double exponential(double k, double last) {
  return std::exp(k / last);
}
double cosine(double k, double last) {
  return std::cos(k * halfPi / last);
}
double cosineSquare(double k, double last) {
  const double c = std::cos(k * halfPi / last);
  return c * c;
}

const WindowShape shapes[] = {
    {FFT_WINDOW_HANN, 0.5, 1.5, hann},
    {FFT_WINDOW_HAMMING, 0.54, 1.36282579, hamming},
    {FFT_WINDOW_BLACKMAN_HARRIS, 0.35875, 2.00435295, blackmanHarris},
    {FFT_WINDOW_EXPONENTIAL, 1.71828183, 1.08197671, exponential},
    {FFT_WINDOW_COSINE, 0.63661977, 1.23370055, cosine},
    {FFT_WINDOW_COSINE_SQUARE, 0.5, 1.5, cosineSquare},
};

class CoefficientWindow : public FFTWindow {
public:
  CoefficientWindow(const WindowShape& shape, size_t size) : FFTWindow(size), m_shape(shape), m_values(size) {
    // With fewer than 2 points x stays 0 rather than dividing by 0.
    const double last = size > 1 ? static_cast<double>(size - 1) : INFINITY;
    for (size_t k = 0; k < size; ++k) {
      m_values[k] = shape.coefficient(static_cast<double>(k), last);
    }
  }
  double value(size_t k) const override { return m_values[k]; }
  // n may be smaller than the window but not larger, since the weights are read without a bounds
  // check.
  void apply(const double* x, double* out, size_t n) const override {
    const double* w = m_values.data();
    for (size_t k = 0; k < n; ++k) {
      out[k] = w[k] * x[k];
    }
  }
  double coherentGain() const override { return m_shape.coherentGain; }
  double nenbw() const override { return m_shape.nenbw; }
  FFT_WINDOW_enum type() const override { return m_shape.type; }

private:
  // Refers to a row of the static table, so the row outlives the window.
  const WindowShape& m_shape;
  std::vector<double> m_values;
};

} // namespace fft_window

std::unique_ptr<FFTWindow> createFFTWindow(uint32_t type, size_t size) {
  using namespace fft_window;
  if (type == FFT_WINDOW_RECTANGULAR) {
    return std::make_unique<RectangularWindow>(size);
  }
  for (const WindowShape& shape : shapes) {
    if (shape.type == type) {
      return std::make_unique<CoefficientWindow>(shape, size);
    }
  }
  // Reached when no row matches, so a new window type needs its own row in shapes.
  QV_THROW(QVAPIException("Unknown FFT window function."));
}

} // namespace vextro
