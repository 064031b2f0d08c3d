#pragma once
// Magnitude curves of demodulator low-pass filters on the bins of a
// spectrum, kept for the "filter" outputs of the data acquisition module so
// that a curve is computed once per filter and spectrum size.

#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace vextro {

struct FilterResponse {
  /// Seconds.
  double timeConstant = 0.0;
  uint64_t order = 1;
  /// Hz.
  double binWidth = 1.0;
  uint64_t binCount = 1;
  /// One value per bin.
  std::vector<double> magnitude;
};

struct TransferFunctionRepo {
  /// Time constant, order and bin count of a curve.
  using Key = std::tuple<double, uint64_t, uint64_t>;

  /// The bin width the entries belong to; NaN while there are none.
  double binWidth = std::numeric_limits<double>::quiet_NaN();
  std::map<Key, FilterResponse> entries;
  /// What a new entry starts from.
  FilterResponse defaults;

  /// The magnitude of `order` cascaded first-order low-pass sections of
  /// `timeConstant` at the frequencies 0, binWidth, ... of `bins` bins,
  /// (1 + (2 pi f tc)^2)^(-order / 2). A new bin width drops every curve.
  const FilterResponse& curve(double width, double timeConstant, uint64_t order, uint64_t bins);
};

} // namespace vextro
