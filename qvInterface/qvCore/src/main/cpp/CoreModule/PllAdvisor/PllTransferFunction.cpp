/*
 * Holds the coefficient-list arithmetic behind the transfer functions: multiplying polynomials,
 * cutting zeros off their ends and bringing numerator and denominator to one length. The trimming
 * functions change their argument in place, and zero means exactly 0.0, with no tolerance.
 */
#include "CoreModule/PllAdvisor/PllTransferFunction.hpp"

#include "QVException.hpp"

#include <algorithm>

namespace vextro {
namespace impl {

namespace {

bool isNonZeroCoefficient(double c) {
  return c != 0.0;
}

} // namespace

PllTransferFunction makeTransferFunction(std::vector<double> numerator, std::vector<double> denominator,
                                         double sampleTime) {
  return PllTransferFunction{std::move(numerator), std::move(denominator), sampleTime};
}

// {1, 2} times {1, 3} gives {1, 5, 6}. Two empty lists are refused because the length 0 + 0 - 1
// would wrap round.
std::vector<double> multiplyPolynomials(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() && b.empty()) {
    QV_THROW(QVException("Cannot multiply two empty polynomials."));
  }
  const size_t length = a.size() + b.size() - 1;
  std::vector<double> product(length, 0.0);
  for (size_t i = 0; i < length; ++i) {
    // first and last keep both k and i - k inside their lists; for i = 2 in the example just a[1]
    // * b[1] remains.
    const size_t first = i + 1 > b.size() ? i + 1 - b.size() : 0;
    const size_t last = std::min(i + 1, a.size());
    double sum = 0.0;
    for (size_t k = first; k < last; ++k) {
      sum += a[k] * b[i - k];
    }
    product[i] = sum;
  }
  return product;
}

// Returns the index the last non-zero coefficient had before trimming, or -1 for a list without
// one, which ends up empty. {0, 2, 0, 3, 0} becomes {2, 0, 3} and returns 3.
long trimPolynomial(std::vector<double>& v) {
  const auto last = std::find_if(v.rbegin(), v.rend(), isNonZeroCoefficient);
  if (last == v.rend()) {
    v.clear();
    return -1;
  }
  const long lastIndex = static_cast<long>(v.rend() - last) - 1;
  v.erase(last.base(), v.end());
  v.erase(v.begin(), std::find_if(v.begin(), v.end(), isNonZeroCoefficient));
  return lastIndex;
}

// Returns how many zeros ended the original list: {0, 2, 3, 0, 0} becomes {3, 2} and returns 2.
// They are counted before trimPolynomial removes them.
uint64_t trimReversedPolynomial(std::vector<double>& v) {
  std::reverse(v.begin(), v.end());
  const auto leading =
      static_cast<uint64_t>(std::find_if(v.begin(), v.end(), isNonZeroCoefficient) - v.begin());
  if (trimPolynomial(v) < 0) {
    return 0;
  }
  return leading;
}

// Pads the shorter list in front, so the last coefficients line up, then cuts the positions where
// both are zero from either end. {0, 1, 0} over {1, 0} becomes {1} over {1}.
void equalizeAndTrim(PllTransferFunction& f) {
  auto& num = f.numerator;
  auto& den = f.denominator;
  if (num.size() < den.size()) {
    num.insert(num.begin(), den.size() - num.size(), 0.0);
  } else {
    den.insert(den.begin(), num.size() - den.size(), 0.0);
  }
  const auto bothZero = [&](size_t k) {
    return !isNonZeroCoefficient(num[k]) && !isNonZeroCoefficient(den[k]);
  };
  size_t end = num.size();
  while (end > 0 && bothZero(end - 1)) {
    --end;
  }
  size_t begin = 0;
  while (begin < end && bothZero(begin)) {
    ++begin;
  }
  num = std::vector<double>(num.begin() + static_cast<long>(begin), num.begin() + static_cast<long>(end));
  den = std::vector<double>(den.begin() + static_cast<long>(begin), den.begin() + static_cast<long>(end));
}

} // namespace impl
} // namespace vextro
