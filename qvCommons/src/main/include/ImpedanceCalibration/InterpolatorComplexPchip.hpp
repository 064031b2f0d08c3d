#pragma once
// Shape-preserving piecewise cubic Hermite interpolation (Fritsch-Carlson
// with Fritsch-Butland inner slopes) of complex values over increasing real
// abscissae. The abscissae and values are not held: pass the same lists to
// every call of one interpolator.

#include <complex>
#include <cstddef>
#include <vector>

namespace vextro {

template <typename X, typename Y> class InterpolatorComplexBase {
public:
  virtual ~InterpolatorComplexBase() = default;

  /// The value at `xq` on interval i (from x[i - 1] to x[i]).
  virtual Y interpolate(const std::vector<X>& x, const std::vector<Y>& y, size_t i, X xq) = 0;

protected:
  InterpolatorComplexBase() = default;
  InterpolatorComplexBase(const InterpolatorComplexBase&) = default;
  InterpolatorComplexBase& operator=(const InterpolatorComplexBase&) = default;
};

/// End slope of the three-point formula for interval widths h0 (the end
/// interval) and h1 and their secants a and b, limited so that the curve
/// keeps the direction of a.
std::complex<double> pchipEndSlope(double h0, double h1, std::complex<double> a, std::complex<double> b);

class InterpolatorComplexPchip : public InterpolatorComplexBase<double, std::complex<double>> {
public:
  using Complex = std::complex<double>;

  /// Prepares the coefficients from abscissae x and values y (y may be
  /// longer than x). Fewer than two abscissae leave it unprepared.
  /// QVException "Interpolation abscissae must be strictly increasing." when
  /// some x[k + 1] <= x[k]; "Interpolation needs a value for each abscissa."
  /// when y is shorter than x.
  void computeSlopes(const std::vector<double>& x, const std::vector<Complex>& y);

  /// The cubic of interval i (1 <= i <= n - 1) at xq, extended beyond the
  /// interval without clamping. Prepares first when unprepared.
  /// QVException "Interpolation interval out of range." for any other i,
  /// also when fewer than two abscissae are given.
  Complex interpolate(const std::vector<double>& x, const std::vector<Complex>& y, size_t i,
                      double xq) override;

  bool prepared() const { return !m_cubic.empty(); }
  const std::vector<Complex>& cubic() const { return m_cubic; }
  const std::vector<Complex>& quadratic() const { return m_quadratic; }
  const std::vector<Complex>& slopes() const { return m_slopes; }

private:
  std::vector<Complex> m_cubic;
  std::vector<Complex> m_quadratic;
  std::vector<Complex> m_slopes;
};

} // namespace vextro
