/*
 * Finds gain and phase margins by solving for the frequencies where the response is real or has
 * magnitude 1, then reading each margin off the response there. margins builds the two
 * polynomials, in z when discrete and in ω when continuous, and passes their roots to the two
 * collectors, which share forEachCrossing to drop unusable ones. margin reduces the resulting
 * lists to one value of each kind. TransferFn::bandwidth reuses the magnitude crossings of a
 * rescaled copy.
 */
#include "StabilityMargins.hpp"

#include "PolynomialRoots.hpp"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace control {

namespace {

constexpr double kMarginPi = boost::math::constants::pi<double>();
// Tolerance of a root's distance from the unit circle and from the real axis.
const double kCrossingTolerance = std::ldexp(1.0, -26);
constexpr double kMarginInf = std::numeric_limits<double>::infinity();
constexpr double kMarginNaN = std::numeric_limits<double>::quiet_NaN();

// Roots on the unit circle as complex frequencies ln(r)/(jT).
ComplexVector unitCircleFrequencies(const std::vector<double>& polynomial, double samplingTime) {
  ComplexVector frequencies;
  for (const std::complex<double>& r : roots(polynomial)) {
    if (std::abs(std::abs(r) - 1.0) < kCrossingTolerance) {
      // A root e^(jθ) gives θ/T: r = j with T = 0.5 gives π rad/s. A modulus slightly off 1 leaves
      // the imaginary part -ln|r|/T, which forEachCrossing tests again.
      frequencies.push_back(std::log(r) / std::complex<double>(0.0, samplingTime));
    }
  }
  return frequencies;
}

// Coefficients a[i]·j^(L-1-i): the polynomial in ω of a(jω). The power is
// taken in floating point, as exp(m·ln j).
ComplexVector inOmega(const std::vector<double>& a) {
  ComplexVector r(a.size());
  const std::complex<double> j(0.0, 1.0);
  for (size_t i = 0; i < a.size(); ++i) {
    // Highest power first: {1, 2}, which is s + 2, becomes {j, 2}, which is jω + 2.
    r[i] = a[i] * std::pow(j, static_cast<double>(a.size() - 1 - i));
  }
  return r;
}

template <typename Visit>
void forEachCrossing(const ComplexVector& candidates, const TransferFn& P, Visit visit) {
  for (const std::complex<double>& w : candidates) {
    // A negative ω mirrors a positive one with the conjugate response, so it would repeat the same
    // crossing; ω = 0 is left out too.
    if (std::abs(w.imag()) < kCrossingTolerance && w.real() > 0) {
      const double omega = w.real();
      const std::complex<double> point =
          P.isContinuous() ? std::complex<double>(0.0, omega)
                           : std::exp(std::complex<double>(0.0, omega * P.props.samplingTime));
      visit(omega, P.evaluate(point));
    }
  }
}

} // namespace

// Orders the margins by the real part of H: first those from -1 up to 0, then those below -1, so H
// = -0.5 (margin 2) precedes H = -4 (margin 0.25). A real part of 0 or more is skipped. Without a
// hit the output vectors stay as they were; otherwise they are replaced, whereas
// collectPhaseMargins appends.
void collectGainMargins(const ComplexVector& candidates, const TransferFn& P, std::vector<double>& marginsOut,
                        std::vector<double>& freqsOut) {
  std::vector<double> marginsA, freqsA, marginsB, freqsB;
  forEachCrossing(candidates, P, [&](double omega, std::complex<double> H) {
    const double a = H.real();
    if (-1.0 <= a && a < 0.0) {
      marginsA.push_back(1.0 / std::abs(H));
      freqsA.push_back(omega);
    } else if (a < -1.0) {
      marginsB.push_back(1.0 / std::abs(H));
      freqsB.push_back(omega);
    }
  });
  if (marginsA.empty() && marginsB.empty()) {
    return;
  }
  marginsA.insert(marginsA.end(), marginsB.begin(), marginsB.end());
  freqsA.insert(freqsA.end(), freqsB.begin(), freqsB.end());
  marginsOut = std::move(marginsA);
  freqsOut = std::move(freqsA);
}

void collectPhaseMargins(const ComplexVector& candidates, const TransferFn& P,
                         std::vector<double>& marginsOut, std::vector<double>& freqsOut) {
  forEachCrossing(candidates, P, [&](double omega, std::complex<double> H) {
    // The sum lies in 0 to 360 and is then wrapped to at most 180: H = -j gives 90, H = j gives
    // 270 and so -90.
    double pm = std::atan2(H.imag(), H.real()) * 180.0 / kMarginPi + 180.0;
    if (std::abs(pm) > 180.0) {
      pm -= 360.0;
    }
    marginsOut.push_back(pm);
    freqsOut.push_back(omega);
  });
}

StabilityMargins margins(const TransferFn& G) {
  StabilityMargins m;
  const TransferFn P = absorbDelay(G);
  if (!P.isContinuous()) {
    const double T = P.props.samplingTime;
    // On the unit circle Q's value is the conjugate of P's.
    const TransferFn Q = invertVariable(P);
    // P is real where it equals its conjugate Q, that is where P.num·Q.den - Q.num·P.den = 0.
    std::vector<double> a = conv(P.num, Q.den);
    std::vector<double> b = conv(Q.num, P.den);
    const ComplexVector phaseCrossings = unitCircleFrequencies(polyAdd(a, b, 1.0, -1.0), T);
    if (!phaseCrossings.empty()) {
      collectGainMargins(phaseCrossings, P, m.gainMargins, m.gainMarginFreqs);
    }
    // On the circle P·Q is |P|², so magnitude 1 means P.num·Q.num - P.den·Q.den = 0.
    std::vector<double> c = conv(P.num, Q.num);
    std::vector<double> d = conv(P.den, Q.den);
    const ComplexVector gainCrossings = unitCircleFrequencies(polyAdd(c, d, 1.0, -1.0), T);
    if (!gainCrossings.empty()) {
      collectPhaseMargins(gainCrossings, P, m.phaseMargins, m.phaseMarginFreqs);
    }
  } else {
    const ComplexVector nj = inOmega(P.num);
    const ComplexVector dj = inOmega(P.den);
    // N/D equals N·conj(D)/|D|², so P is real where the imaginary part of N·conj(D) vanishes.
    // Conjugating the coefficients is enough because ω is real.
    collectGainMargins(roots(imagParts(conv(nj, conjugates(dj)))), P, m.gainMargins, m.gainMarginFreqs);
    ComplexVector a = conv(nj, conjugates(nj));
    ComplexVector b = conv(dj, conjugates(dj));
    // The subtraction below pairs elements by index and reads b over a's length, so both need one
    // length.
    eqPolySize(a, b);
    ComplexVector difference(a.size());
    std::transform(a.begin(), a.end(), b.begin(), difference.begin(),
                   [](std::complex<double> x, std::complex<double> y) { return x - y; });
    collectPhaseMargins(roots(realParts(difference)), P, m.phaseMargins, m.phaseMarginFreqs);
  }
  // Without any phase margin this is true, and a margin of exactly 0 also counts as stable.
  m.stable = std::none_of(m.phaseMargins.begin(), m.phaseMargins.end(), [](double pm) { return pm < 0; });
  return m;
}

StabilityMargins margin(const TransferFn& G) {
  const StabilityMargins all = margins(G);
  StabilityMargins m;
  m.stable = all.stable;
  if (all.gainMargins.empty()) {
    m.gainMargins = {kMarginInf};
    m.gainMarginFreqs = {kMarginNaN};
  } else {
    size_t chosen = 0;
    bool positive = false;
    for (size_t i = 0; i < all.gainMargins.size(); ++i) {
      const double gm = all.gainMargins[i];
      // Distance from 1 is measured as a ratio: 3 (log2 about 1.58) beats 0.25 (log2 -2). The flag
      // admits the first positive margin without comparing it with entry 0; on a tie the earlier
      // one stays.
      if (gm > 0 && (!positive || std::abs(std::log2(gm)) < std::abs(std::log2(all.gainMargins[chosen])))) {
        chosen = i;
        positive = true;
      }
    }
    m.gainMargins = {all.gainMargins[chosen]};
    m.gainMarginFreqs = {all.gainMarginFreqs[chosen]};
  }
  if (all.phaseMargins.empty()) {
    m.phaseMargins = {kMarginInf};
    m.phaseMarginFreqs = {kMarginNaN};
  } else {
    size_t chosen = 0;
    for (size_t i = 1; i < all.phaseMargins.size(); ++i) {
      if (std::abs(all.phaseMargins[i]) < std::abs(all.phaseMargins[chosen])) {
        chosen = i;
      }
    }
    m.phaseMargins = {all.phaseMargins[chosen]};
    m.phaseMarginFreqs = {all.phaseMarginFreqs[chosen]};
  }
  return m;
}

double TransferFn::bandwidth(bool inHz) const {
  const double g = dcGain();
  if (g > std::numeric_limits<double>::max()) {
    return kMarginNaN;
  }
  if (std::abs(g) < std::numeric_limits<double>::epsilon()) {
    return kMarginInf;
  }
  // 3 dB below the static gain: 10^(-3/20), not 1/√2.
  const double level = std::abs(g) * 0.7079457843841379;
  std::vector<double> scaled = num;
  for (double& c : scaled) {
    c /= level;
  }
  // Dividing by level turns the 3 dB point into a crossing of magnitude 1, whose frequency margins
  // lists with the phase margins. For 1/(s + 1) it is about 0.998 rad/s.
  const StabilityMargins m = margins(TransferFn(std::move(scaled), den, props));
  if (m.phaseMarginFreqs.empty()) {
    return kMarginInf;
  }
  // The crossings come in root order, not sorted by frequency.
  const double omega = *std::min_element(m.phaseMarginFreqs.begin(), m.phaseMarginFreqs.end());
  return inHz ? omega / (2 * kMarginPi) : omega;
}

} // namespace control
} // namespace vextro
