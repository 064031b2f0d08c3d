#include "CoreModule/Impedance/Filter.hpp"

#include "Logger.hpp"

namespace vextro {

void MovingAverageFilter::filter(const std::vector<std::complex<double>>& x,
                                 std::vector<std::complex<double>>& y) const {
  const size_t n = x.size();
  if (n < order) {
    QV_LOG(error) << "Filter.hpp: Vector x is smaller than the order of Moving Average Filter.";
    y = x;
    return;
  }
  if (!y.empty() && y.size() != n) {
    QV_LOG(warning) << "Filter.hpp: y.size != x.size. Will resize y to x.size.";
  }
  y.resize(n);

  // One running sum: the window grows by two samples per step at the
  // start, slides in the middle and shrinks by two at the end.
  std::complex<double> sum = x[0];
  y[0] = x[0];
  for (size_t i = 1; i + 1 < n; ++i) {
    if (i < behind) {
      sum += x[2 * i - 1] + x[2 * i];
      y[i] = sum / static_cast<double>(2 * i + 1);
    } else if (i + ahead < n) {
      sum += x[i + ahead] - x[i - behind];
      y[i] = sum / static_cast<double>(order);
    } else {
      sum -= x[2 * i - n - 1] + x[2 * i - n];
      y[i] = sum / static_cast<double>(2 * (n - i) - 1);
    }
  }
  y[n - 1] = x[n - 1];
}

} // namespace vextro
