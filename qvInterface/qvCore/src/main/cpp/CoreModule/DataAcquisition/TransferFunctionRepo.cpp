/*
 * Computes and caches the magnitude response of a low-pass filter over frequency bins. Curves are
 * kept by time constant, order and bin count for one bin width at a time; another width drops them
 * all.
 */
#include "CoreModule/DataAcquisition/TransferFunctionRepo.hpp"

#include <cmath>
#include <complex>

namespace vextro {

const FilterResponse& TransferFunctionRepo::curve(double width, double timeConstant, uint64_t order,
                                                  uint64_t bins) {
  // NaN never equals itself: the first curve always sets the width.
  if (!(binWidth == width)) {
    binWidth = width;
    entries.clear();
  }
  FilterResponse& entry = entries.try_emplace(Key(timeConstant, order, bins), defaults).first->second;
  // A newly added entry holds the defaults and normally fails this comparison, which triggers the
  // calculation.
  const bool same = entry.timeConstant == timeConstant && entry.order == order && entry.binWidth == width &&
                    entry.binCount == bins && entry.magnitude.size() == bins;
  if (!same) {
    entry.timeConstant = timeConstant;
    entry.order = order;
    entry.binWidth = width;
    entry.binCount = bins;
    entry.magnitude.resize(bins);
    const auto exponent = -static_cast<double>(static_cast<int64_t>(order));
    for (uint64_t i = 0; i < bins; ++i) {
      // Bin i lies at frequency i * width. The magnitude is that of (1 + jx) to the power -order:
      // for x = 1 and order 2 it is 0.5.
      const double x = std::fabs(static_cast<double>(i) * width) * 2.0 * M_PI * timeConstant;
      entry.magnitude[i] =
          x == 0.0 ? 1.0 : std::abs(std::exp(exponent * std::log(std::complex<double>(1.0, x))));
    }
  }
  return entry;
}

} // namespace vextro
