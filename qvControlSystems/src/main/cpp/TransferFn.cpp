/*
 * Holds a ratio of real polynomials, highest power first, with a delay and labels, and offers the
 * algebra and evaluation on it. The main constructor brings both polynomials to one length through
 * normalise, and the copy constructor and the operations that build a new function pass through
 * it. mult and feedback combine coefficients by convolution and keep the delay apart in the
 * properties; evaluate applies it as a factor.
 */
#include "TransferFn.hpp"

#include "PolynomialHelpers.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace control {

namespace {

// Pads the shorter polynomial in front, then strips leading zeros that both share: {1} over {0, 1,
// 2} becomes {0, 1} over {1, 2}. Afterwards the lengths agree and at least one leading coefficient
// is non-zero, or both vectors are empty.
void normalise(std::vector<double>& num, std::vector<double>& den) {
  if (num.size() < den.size()) {
    num.insert(num.begin(), den.size() - num.size(), 0.0);
  } else if (den.size() < num.size()) {
    den.insert(den.begin(), num.size() - den.size(), 0.0);
  }
  // A NaN compares unequal to 0 and so counts as a coefficient.
  size_t first = 0;
  while (first < num.size() && num[first] == 0.0 && den[first] == 0.0) {
    ++first;
  }
  num.erase(num.begin(), num.begin() + static_cast<long>(first));
  den.erase(den.begin(), den.begin() + static_cast<long>(first));
}

// The count is the multiplicity of the root at 0, or the full length when every coefficient is
// zero.
size_t trailingZeros(const std::vector<double>& p) {
  size_t count = 0;
  while (count < p.size() && p[p.size() - 1 - count] == 0.0) {
    ++count;
  }
  return count;
}

// A positive real x stays exactly real through std::pow. Otherwise the principal angle is scaled:
// x = j with p = -2 gives angle -π and so -1, up to rounding.
std::complex<double> realPower(std::complex<double> x, double p) {
  if (x.imag() == 0.0 && x.real() > 0.0) {
    return std::pow(x.real(), p);
  }
  const double magnitude = std::exp(p * std::log(std::abs(x)));
  const double angle = p * std::arg(x);
  return magnitude * std::complex<double>(std::cos(angle), std::sin(angle));
}

} // namespace

TransferFn::TransferFn() = default;

TransferFn::TransferFn(std::vector<double> numerator, std::vector<double> denominator,
                       TransferFnProps properties)
    : num(std::move(numerator)), den(std::move(denominator)), props(std::move(properties)) {
  normalise(num, den);
}

// Copying normalises again, so polynomials changed directly through the members are level in the
// copy. Assignment takes them as they are.
TransferFn::TransferFn(const TransferFn& other) : TransferFn(other.num, other.den, other.props) {}

TransferFn& TransferFn::operator=(const TransferFn& other) {
  num = other.num;
  den = other.den;
  props = other.props;
  return *this;
}

bool TransferFn::isPade() const {
  return false;
}

TransferFnPade::TransferFnPade(std::vector<double> numerator, std::vector<double> denominator,
                               double samplingTime)
    : TransferFn(std::move(numerator), std::move(denominator),
                 TransferFnProps{samplingTime, 0.0, "pade", "pade", "pade"}) {}

// The mark belongs to the type, not to the properties: a copy into a plain TransferFn answers
// false.
bool TransferFnPade::isPade() const {
  return true;
}

TransferFn mult(const TransferFn& a, const TransferFn& b) {
  // A NaN sampling time equals nothing, not even itself, and so throws too.
  if (!(a.props.samplingTime == b.props.samplingTime)) {
    QV_THROW(QVException("Sampling times must agree."));
  }
  TransferFnProps props;
  props.samplingTime = a.props.samplingTime;
  props.delay = a.props.delay + b.props.delay;
  // A delay approximant never lends its labels.
  const TransferFn& inputSide = (b.isPade() && !a.isPade()) ? a : b;
  // In a·b the signal enters through b and leaves through a. If just one factor is an approximant,
  // both labels come from the other.
  const TransferFn& outputSide = (a.isPade() && !b.isPade()) ? b : a;
  props.inputName = inputSide.props.inputName;
  props.outputName = outputSide.props.outputName;
  return TransferFn(conv(a.num, b.num), conv(a.den, b.den), props);
}

void TransferFn::power(unsigned n) {
  if (n == 0) {
    num = {1.0};
    den = {1.0};
    props.delay = 0;
    props.name.clear();
    return;
  }
  // The factor must be a separate copy, as *this is overwritten at the end. The delay adds up with
  // each product: 0.5 to the power 3 gives 1.5.
  const TransferFn x(num, den, props);
  TransferFn acc = x;
  for (unsigned i = 1; i < n; ++i) {
    acc = mult(acc, x);
  }
  *this = acc;
  // Needed for n = 1, where no product has replaced the properties.
  props.name.clear();
}

// G/(1 - sign·G·H), multiplied through by both denominators; sign = -1 is negative feedback. 1/(s
// + 1) with H = 2 gives 1/(s + 1 + 2).
TransferFn feedback(const TransferFn& G, const TransferFn& H, double sign) {
  std::vector<double> num = conv(G.num, H.den);
  std::vector<double> open = conv(G.den, H.den);
  std::vector<double> loop = conv(G.num, H.num);
  std::vector<double> den = polyAdd(open, loop, 1.0, -sign);
  // Happens for G = 1, H = -1 and sign = -1, where 1 + G·H is 0 everywhere.
  if (allEqual(den, 0.0)) {
    QV_THROW(QVException(
        "Feedback interconnection has infinite gain at all frequencies due to singular algebraic loops."));
  }
  TransferFnProps props;
  props.samplingTime = G.props.samplingTime;
  props.delay = G.props.delay + H.props.delay;
  props.inputName = G.props.inputName;
  props.outputName = G.props.outputName;
  return TransferFn(std::move(num), std::move(den), props);
}

TransferFn feedback(const TransferFn& G, const TransferFn& H) {
  return feedback(G, H, -1.0);
}

TransferFn feedback(const TransferFn& G, double k) {
  // The gain block has no delay of its own: G's delay counts once.
  TransferFnProps gainProps = G.props;
  gainProps.delay = 0;
  return feedback(G, TransferFn({k}, {1.0}, gainProps), -1.0);
}

std::complex<double> TransferFn::evaluate(std::complex<double> x) const {
  if (isContinuous()) {
    return evalRational(num, den, x) * std::exp(-x * props.delay);
  }
  // Returned before realPower, which would take the logarithm of 0.
  if (x == 0.0) {
    return {std::numeric_limits<double>::infinity(), 0.0};
  }
  // The discrete delay counts samples, as z^(-delay), and need not be a whole number.
  return evalRational(num, den, x) * realPower(x, -props.delay);
}

// Cancels factors of the variable that both polynomials share, which would give 0/0 at s = 0:
// s/(s² + 2s) becomes 1/(s + 2), hence 0.5. The delay is left out because its factor is 1 at s = 0
// and at z = 1.
double TransferFn::dcGain() const {
  std::vector<double> n = num;
  std::vector<double> d = den;
  const size_t denZeros = trailingZeros(d);
  if (denZeros > 0) {
    const size_t common = std::min(trailingZeros(n), denZeros);
    n.resize(n.size() - common);
    d.resize(d.size() - common);
  }
  return evalRational(n, d, isContinuous() ? 0.0 : 1.0).real();
}

// G(1/x): reversing a polynomial of length L gives x^(L-1) times its value at 1/x, and the shifts
// multiply each side by the other's power to make up for that. 1/(x + 2) becomes x²/(2x² + x). The
// common factor x stays, since normalise strips leading zeros and not trailing ones; in margins it
// adds roots at 0, off the unit circle.
TransferFn invertVariable(const TransferFn& G) {
  std::vector<double> numReversed(G.num.rbegin(), G.num.rend());
  std::vector<double> denReversed(G.den.rbegin(), G.den.rend());
  std::vector<double> numShift(G.den.empty() ? 1 : G.den.size(), 0.0);
  std::vector<double> denShift(G.num.empty() ? 1 : G.num.size(), 0.0);
  numShift[0] = 1.0;
  denShift[0] = 1.0;
  return TransferFn(conv(numReversed, numShift), conv(denReversed, denShift), G.props);
}

} // namespace control
} // namespace vextro
