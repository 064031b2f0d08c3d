#pragma once
// Window functions of the spectra (zoom FFT, scope FFT, acquisition FFT):
// the coefficients of an N-point window and its two normalisation
// constants. The constants are fixed per window (the large-N limits), so a
// spectrum's amplitude scale 1 / (N * coherentGain) does not depend on N.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vextro {

enum FFT_WINDOW_enum : uint32_t {
  FFT_WINDOW_RECTANGULAR = 0,
  FFT_WINDOW_HANN = 1,
  FFT_WINDOW_HAMMING = 2,
  FFT_WINDOW_BLACKMAN_HARRIS = 3,
  /// Ring-down windows: exp(x), cos(pi x / 2) and its square, x = k / (N - 1).
  FFT_WINDOW_EXPONENTIAL = 16,
  FFT_WINDOW_COSINE = 17,
  FFT_WINDOW_COSINE_SQUARE = 18,
};

class FFTWindow {
public:
  virtual ~FFTWindow() = default;
  /// w(k) for 0 <= k < N.
  virtual double value(size_t k) const = 0;
  /// out[k] = w(k) * x[k] for k < n <= N, in one call rather than one per point.
  virtual void apply(const double* x, double* out, size_t n) const = 0;
  /// The mean coefficient (a constant of the window).
  virtual double coherentGain() const = 0;
  /// Normalised equivalent noise bandwidth in bins (a constant of the window).
  virtual double nenbw() const = 0;
  virtual FFT_WINDOW_enum type() const = 0;
  size_t size() const { return m_size; }

protected:
  explicit FFTWindow(size_t size) : m_size(size) {}

private:
  size_t m_size;
};

/// The window `type` of `size` points (the coefficients computed once).
/// Any other type throws QVAPIException "Unknown FFT window function.".
/// Windows of 0 and 1 points hold the coefficient w(0) of x = 0.
std::unique_ptr<FFTWindow> createFFTWindow(uint32_t type, size_t size);

} // namespace vextro
