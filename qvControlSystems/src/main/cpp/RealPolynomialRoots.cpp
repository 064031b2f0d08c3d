// The three-stage shift root finder for real polynomials: Jenkins and
// Traub, ACM TOMS Algorithm 493 (RPOLY). Stage one applies shifts of zero to
// the derivative, stage two fixed quadratic shifts until the estimates
// settle, stage three variable real or quadratic shifts to convergence.
// Each root or pair found is deflated off before the next is sought.

#include "PolynomialRoots.hpp"

#include "Logger.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace vextro {
namespace control {

namespace {

constexpr double kEta = std::numeric_limits<double>::epsilon();
constexpr double kInfinity = 1.797693e308;
constexpr double kSmallest = std::numeric_limits<double>::min();
// Rotation of the shift point by 94° between tries.
constexpr double kCos94 = -0.06975647374412533;
constexpr double kSin94 = 0.9975640502598242;
// Steps of the root-modulus bound's searches: tenfold steps cross the whole
// f64 range in about 650, and Newton's steps settle in a few dozen; a bound
// still moving after these many is as good a shift radius as any.
constexpr int kMaxBoundSteps = 10000;

struct RootPair {
  double smallReal = 0, smallImag = 0, largeReal = 0, largeImag = 0;
};

// Roots of a·z² + b·z + c. The formula runs on a·s²·z² + b·s·z + c, s a
// power of two near sqrt|c/a|, divided by c's binary exponent: the outer
// coefficients then lie within a factor of 8 of 1, so no product of the
// coefficients can overflow, and the roots are scaled back by s.
RootPair quadraticRoots(double a, double b1, double c) {
  RootPair r;
  if (a == 0.0) {
    r.smallReal = b1 != 0.0 ? -c / b1 : 0.0;
    return r;
  }
  if (c == 0.0) {
    r.largeReal = -b1 / a;
    return r;
  }
  if (!std::isfinite(a) || !std::isfinite(b1) || !std::isfinite(c)) {
    // Deflation or shifts gone out of range: no roots here, and no
    // binary exponents to scale by.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan, nan};
  }
  const int exponentC = std::ilogb(c);
  const int shift = (exponentC - std::ilogb(a)) / 2;
  if (b1 != 0.0 && std::ilogb(b1) + shift - exponentC > std::numeric_limits<double>::max_exponent - 8) {
    // b² dwarfs a·c by over 2^2000: the roots are -c/b and -b/a to far
    // below rounding.
    r.smallReal = -c / b1;
    r.largeReal = -b1 / a;
    return r;
  }
  const double scaledA = std::ldexp(a, 2 * shift - exponentC);
  const double scaledC = std::ldexp(c, -exponentC);
  const double b = std::ldexp(b1, shift - exponentC) / 2;
  double e;
  double d;
  if (std::abs(b) < std::abs(scaledC)) {
    e = b * (b / std::abs(scaledC)) - (scaledC >= 0 ? scaledA : -scaledA);
    d = std::sqrt(std::abs(e)) * std::sqrt(std::abs(scaledC));
  } else {
    e = 1.0 - (scaledA / b) * (scaledC / b);
    d = std::sqrt(std::abs(e)) * std::abs(b);
  }
  if (e < 0) {
    r.smallReal = r.largeReal = std::ldexp(-b / scaledA, shift);
    r.smallImag = std::ldexp(std::abs(d / scaledA), shift);
    r.largeImag = -r.smallImag;
    return r;
  }
  if (b >= 0) {
    d = -d;
  }
  const double larger = (-b + d) / scaledA;
  r.largeReal = std::ldexp(larger, shift);
  r.smallReal = larger != 0.0 ? std::ldexp((scaledC / larger) / scaledA, shift) : 0.0;
  return r;
}

// Quotient q of p (nn coefficients) by z² + u·z + v; a, b the remainder.
void quadraticDivide(int nn, double u, double v, const double* p, double* q, double& a, double& b) {
  b = p[0];
  q[0] = b;
  a = p[1] - u * b;
  q[1] = a;
  for (int i = 2; i < nn; ++i) {
    const double c = p[i] - u * a - v * b;
    q[i] = c;
    b = a;
    a = c;
  }
}

class RootFinder {
public:
  RootFinder(const double* coefficients, int degree, double* zeroReal, double* zeroImag)
      : m_degree(degree), m_zeroReal(zeroReal), m_zeroImag(zeroImag) {
    m_n = degree;
    for (int i = 0; i <= degree; ++i) {
      m_p[i] = coefficients[i];
    }
  }

  // Returns the number of roots found.
  int run();

private:
  enum class Scalars { typeOne, typeTwo, almostFactor };

  void storeRoot(int index, double re, double im) {
    m_zeroReal[index] = re;
    m_zeroImag[index] = im;
  }
  void deflate(int found);
  void scale();
  double lowerBound() const;
  void noShiftSteps();
  int fixedShift(int steps);
  int quadraticIteration(double uu, double vv);
  int realIteration(double& sss, bool& cluster);
  Scalars calculateScalars();
  void nextK(Scalars type);
  void newEstimate(Scalars type, double& uu, double& vv) const;

  int m_degree;
  double* m_zeroReal;
  double* m_zeroImag;
  int m_n = 0;
  std::array<double, maxPolynomialDegree + 1> m_p{}, m_qp{}, m_k{}, m_qk{}, m_svk{}, m_temp{};
  double m_sr = 0, m_si = 0, m_u = 0, m_v = 0;
  double m_a = 0, m_b = 0, m_c = 0, m_d = 0;
  double m_a1 = 0, m_a3 = 0, m_a7 = 0, m_e = 0, m_f = 0, m_g = 0, m_h = 0;
  double m_szr = 0, m_szi = 0, m_lzr = 0, m_lzi = 0;
};

int RootFinder::run() {
  while (m_p[m_n] == 0.0) {
    storeRoot(m_degree - m_n, 0.0, 0.0);
    --m_n;
    if (m_n == 0) {
      return m_degree;
    }
  }
  double xx = std::sqrt(0.5);
  double yy = -xx;
  while (true) {
    if (m_n <= 2) {
      if (m_n == 1) {
        storeRoot(m_degree - 1, -m_p[1] / m_p[0], 0.0);
      } else {
        const RootPair r = quadraticRoots(m_p[0], m_p[1], m_p[2]);
        storeRoot(m_degree - 2, r.smallReal, r.smallImag);
        storeRoot(m_degree - 1, r.largeReal, r.largeImag);
      }
      return m_degree;
    }
    scale();
    const double bound = lowerBound();
    noShiftSteps();
    for (int i = 0; i < m_n; ++i) {
      m_temp[i] = m_k[i];
    }
    int found = 0;
    for (int count = 1; count <= 20 && found == 0; ++count) {
      const double rotated = kCos94 * xx - kSin94 * yy;
      yy = kSin94 * xx + kCos94 * yy;
      xx = rotated;
      m_sr = bound * xx;
      m_si = bound * yy;
      m_u = -2 * m_sr;
      // The quadratic whose roots are the shift points sr ± j·si.
      m_v = bound * bound;
      found = fixedShift(20 * count);
      if (found == 0) {
        for (int i = 0; i < m_n; ++i) {
          m_k[i] = m_temp[i];
        }
      }
    }
    if (found == 0) {
      QV_LOG(warning) << "Polynom root finding terminated. No convergence after 20 shifts.";
      return m_degree - m_n;
    }
    const int next = m_degree - m_n;
    storeRoot(next, m_szr, m_szi);
    if (found == 2) {
      storeRoot(next + 1, m_lzr, m_lzi);
    }
    deflate(found);
  }
}

// Replaces p by its quotient by the factor just found. The iteration left
// the quotient divided from the leading coefficient in qp; that is stable
// for a root smaller than those remaining, which the iterations mostly find
// first. A larger root found early would magnify the rounding of the later
// coefficients, so those are divided from the constant term instead: each
// coefficient comes from the side of the largest term |p_i|·|root|^(n-i),
// the side its rounding stays small on (composite deflation).
void RootFinder::deflate(int found) {
  const int n = m_n;
  // Compared as logarithms: the powers overflow at high degree.
  const double logModulus = std::log(found == 1 ? std::abs(m_szr) : std::sqrt(std::abs(m_v)));
  int largest = n;
  if (std::isfinite(logModulus)) {
    double largestTerm = -std::numeric_limits<double>::infinity();
    for (int i = n; i >= 0; --i) {
      const double term = std::log(std::abs(m_p[i])) + (n - i) * logModulus;
      if (term > largestTerm) {
        largestTerm = term;
        largest = i;
      }
    }
  }
  m_n -= found;
  if (found == 1 && largest < n) {
    double next = 0.0;
    for (int i = n; i > largest; --i) {
      next = (next - m_p[i]) / m_szr;
      m_qp[i - 1] = next;
    }
  } else if (found == 2 && largest < n - 1) {
    double next = 0.0;
    double nextButOne = 0.0;
    for (int i = n; i >= largest + 2; --i) {
      const double q = (m_p[i] - nextButOne - m_u * next) / m_v;
      m_qp[i - 2] = q;
      nextButOne = next;
      next = q;
    }
  }
  for (int i = 0; i <= m_n; ++i) {
    m_p[i] = m_qp[i];
  }
}

// Scales the coefficients by a power of two so that the smallest and the
// largest stay within range through the iterations.
void RootFinder::scale() {
  double largest = 0;
  double smallest = kInfinity;
  for (int i = 0; i <= m_n; ++i) {
    const double x = std::abs(m_p[i]);
    largest = std::max(largest, x);
    if (x != 0.0 && x < smallest) {
      smallest = x;
    }
  }
  double sc = (kSmallest / kEta) / smallest;
  if (sc <= 1.0) {
    if (largest < 10.0) {
      return;
    }
    if (sc == 0.0) {
      sc = kSmallest;
    }
  } else if (kInfinity / sc < largest) {
    return;
  }
  const int l = static_cast<int>(std::log2(sc) + 0.5);
  const double factor = std::ldexp(1.0, l);
  if (factor == 1.0) {
    return;
  }
  for (int i = 0; i <= m_n; ++i) {
    m_p[i] *= factor;
  }
}

// Cauchy lower bound of the root moduli: the positive root of the
// polynomial of coefficient magnitudes with the constant term negated.
double RootFinder::lowerBound() const {
  std::array<double, maxPolynomialDegree + 1> pt{};
  for (int i = 0; i <= m_n; ++i) {
    pt[i] = std::abs(m_p[i]);
  }
  pt[m_n] = -pt[m_n];
  double x = std::exp((std::log(-pt[m_n]) - std::log(pt[0])) / m_n);
  if (pt[m_n - 1] != 0.0) {
    x = std::min(x, -pt[m_n] / pt[m_n - 1]);
  }
  for (int step = 0; step < kMaxBoundSteps; ++step) {
    const double xm = x * 0.1;
    double ff = pt[0];
    for (int i = 1; i <= m_n; ++i) {
      ff = ff * xm + pt[i];
    }
    // Also ends on NaN coefficients, which then fail to converge.
    if (!(ff > 0.0)) {
      break;
    }
    x = xm;
  }
  double dx = x;
  for (int step = 0; step < kMaxBoundSteps && std::abs(dx / x) > 0.005; ++step) {
    double ff = pt[0];
    double df = ff;
    for (int i = 1; i < m_n; ++i) {
      ff = ff * x + pt[i];
      df = df * x + ff;
    }
    ff = ff * x + pt[m_n];
    dx = ff / df;
    x -= dx;
  }
  return x;
}

// Stage one: the scaled derivative, shifted five times by zero.
void RootFinder::noShiftSteps() {
  const int n = m_n;
  for (int i = 1; i < n; ++i) {
    m_k[i] = static_cast<double>(n - i) * m_p[i] / n;
  }
  m_k[0] = m_p[0];
  const double aa = m_p[n];
  const double bb = m_p[n - 1];
  bool zeroK = m_k[n - 1] == 0.0;
  for (int step = 0; step < 5; ++step) {
    const double cc = m_k[n - 1];
    if (zeroK) {
      for (int j = n - 1; j >= 1; --j) {
        m_k[j] = m_k[j - 1];
      }
      m_k[0] = 0.0;
      zeroK = m_k[n - 1] == 0.0;
    } else {
      const double t = -aa / cc;
      for (int j = n - 1; j >= 1; --j) {
        m_k[j] = t * m_k[j - 1] + m_p[j];
      }
      m_k[0] = m_p[0];
      zeroK = std::abs(m_k[n - 1]) <= std::abs(bb) * kEta * 10.0;
    }
  }
}

// Stage two: up to `steps` fixed quadratic shifts, trying the variable
// shifts once the real or the quadratic estimates settle. Returns the
// number of roots found (0, 1 or 2).
int RootFinder::fixedShift(int steps) {
  const int n = m_n;
  double betaV = 0.25;
  double betaS = 0.25;
  double oss = m_sr;
  double ovv = m_v;
  double otv = 0;
  double ots = 0;
  quadraticDivide(n + 1, m_u, m_v, m_p.data(), m_qp.data(), m_a, m_b);
  Scalars type = calculateScalars();
  for (int j = 1; j <= steps; ++j) {
    nextK(type);
    type = calculateScalars();
    double ui = 0;
    double vi = 0;
    newEstimate(type, ui, vi);
    const double vv = vi;
    const double ss = m_k[n - 1] != 0.0 ? -m_p[n] / m_k[n - 1] : 0.0;
    double tv = 1;
    double ts = 1;
    if (j != 1 && type != Scalars::almostFactor) {
      if (vv != 0.0) {
        tv = std::abs((vv - ovv) / vv);
      }
      if (ss != 0.0) {
        ts = std::abs((ss - oss) / ss);
      }
      const double tvv = tv < otv ? tv * otv : 1.0;
      const double tss = ts < ots ? ts * ots : 1.0;
      const bool vPass = tvv < betaV;
      const bool sPass = tss < betaS;
      if (vPass || sPass) {
        const double svu = m_u;
        const double svv = m_v;
        for (int i = 0; i < n; ++i) {
          m_svk[i] = m_k[i];
        }
        double s = ss;
        bool vTried = false;
        bool sTried = false;
        bool quadraticNext = !(sPass && (!vPass || tss < tvv));
        while (true) {
          if (quadraticNext) {
            const int found = quadraticIteration(ui, vi);
            if (found > 0) {
              return found;
            }
            vTried = true;
            betaV *= 0.25;
            if (!sTried && sPass) {
              for (int i = 0; i < n; ++i) {
                m_k[i] = m_svk[i];
              }
              quadraticNext = false;
              continue;
            }
          } else {
            bool cluster = false;
            const int found = realIteration(s, cluster);
            if (found > 0) {
              return found;
            }
            sTried = true;
            betaS *= 0.25;
            if (cluster) {
              // A cluster of real roots: try them as a quadratic.
              ui = -(s + s);
              vi = s * s;
              quadraticNext = true;
              continue;
            }
          }
          m_u = svu;
          m_v = svv;
          for (int i = 0; i < n; ++i) {
            m_k[i] = m_svk[i];
          }
          if (vPass && !vTried) {
            quadraticNext = true;
            continue;
          }
          break;
        }
        quadraticDivide(n + 1, m_u, m_v, m_p.data(), m_qp.data(), m_a, m_b);
        type = calculateScalars();
      }
    }
    ovv = vv;
    oss = ss;
    otv = tv;
    ots = ts;
  }
  return 0;
}

// Stage three with a quadratic shift. Returns 2 when a pair was found.
int RootFinder::quadraticIteration(double uu, double vv) {
  const int n = m_n;
  bool tried = false;
  double omp = 0;
  double relStep = 0;
  m_u = uu;
  m_v = vv;
  int j = 0;
  while (true) {
    const RootPair r = quadraticRoots(1.0, m_u, m_v);
    m_szr = r.smallReal;
    m_szi = r.smallImag;
    m_lzr = r.largeReal;
    m_lzi = r.largeImag;
    // Roots of unequal modulus: not a complex pair, give up.
    if (std::abs(std::abs(m_szr) - std::abs(m_lzr)) > 0.01 * std::abs(m_lzr)) {
      return 0;
    }
    quadraticDivide(n + 1, m_u, m_v, m_p.data(), m_qp.data(), m_a, m_b);
    const double mp = std::abs(m_a - m_szr * m_b) + std::abs(m_szi * m_b);
    // Bound on the rounding error of evaluating p at the root.
    const double zm = std::sqrt(std::abs(m_v));
    double ee = 2.0 * std::abs(m_qp[0]);
    const double t = -m_szr * m_b;
    for (int i = 1; i < n; ++i) {
      ee = ee * zm + std::abs(m_qp[i]);
    }
    ee = ee * zm + std::abs(m_a + t);
    ee = 9.0 * kEta * ee - 7.0 * kEta * (std::abs(m_a + t) + std::abs(m_b) * zm) + 2.0 * kEta * std::abs(t);
    if (mp <= 20.0 * ee) {
      return 2;
    }
    ++j;
    if (j > 20) {
      return 0;
    }
    if (j >= 2 && !(relStep > 0.01 || mp < omp || tried)) {
      // Stalled on a nearly found pair: nudge the estimate and take
      // fixed-shift steps before going on.
      relStep = std::sqrt(std::max(relStep, kEta));
      m_u -= m_u * relStep;
      m_v += m_v * relStep;
      quadraticDivide(n + 1, m_u, m_v, m_p.data(), m_qp.data(), m_a, m_b);
      for (int i = 0; i < 5; ++i) {
        nextK(calculateScalars());
      }
      tried = true;
      j = 0;
    }
    omp = mp;
    nextK(calculateScalars());
    const Scalars type = calculateScalars();
    double ui = 0;
    double vi = 0;
    newEstimate(type, ui, vi);
    if (vi == 0.0) {
      return 0;
    }
    relStep = std::abs((vi - m_v) / vi);
    m_u = ui;
    m_v = vi;
  }
}

// Stage three with a real shift. Returns 1 when a root was found; sets
// cluster (and sss to the last estimate) when the iterates stall near
// the real axis.
int RootFinder::realIteration(double& sss, bool& cluster) {
  const int n = m_n;
  double s = sss;
  double t = 0;
  double omp = 0;
  int j = 0;
  while (true) {
    double pv = m_p[0];
    m_qp[0] = pv;
    for (int i = 1; i <= n; ++i) {
      pv = pv * s + m_p[i];
      m_qp[i] = pv;
    }
    const double mp = std::abs(pv);
    const double ms = std::abs(s);
    double ee = 0.5 * std::abs(m_qp[0]);
    for (int i = 1; i <= n; ++i) {
      ee = ee * ms + std::abs(m_qp[i]);
    }
    if (mp <= 20.0 * kEta * (2.0 * ee - mp)) {
      m_szr = s;
      m_szi = 0;
      return 1;
    }
    ++j;
    if (j > 10) {
      return 0;
    }
    if (j >= 2 && std::abs(t) <= 0.001 * std::abs(s - t) && mp > omp) {
      cluster = true;
      sss = s;
      return 0;
    }
    omp = mp;
    double kv = m_k[0];
    m_qk[0] = kv;
    for (int i = 1; i < n; ++i) {
      kv = kv * s + m_k[i];
      m_qk[i] = kv;
    }
    if (std::abs(kv) <= std::abs(m_k[n - 1]) * 10.0 * kEta) {
      m_k[0] = 0.0;
      for (int i = 1; i < n; ++i) {
        m_k[i] = m_qk[i - 1];
      }
    } else {
      const double tk = -pv / kv;
      m_k[0] = m_qp[0];
      for (int i = 1; i < n; ++i) {
        m_k[i] = tk * m_qk[i - 1] + m_qp[i];
      }
    }
    kv = m_k[0];
    for (int i = 1; i < n; ++i) {
      kv = kv * s + m_k[i];
    }
    t = std::abs(kv) > std::abs(m_k[n - 1]) * 10.0 * kEta ? -pv / kv : 0.0;
    s += t;
  }
}

// Divides K by the current quadratic and forms the scalars of the next K
// and of the next estimate.
RootFinder::Scalars RootFinder::calculateScalars() {
  const int n = m_n;
  quadraticDivide(n, m_u, m_v, m_k.data(), m_qk.data(), m_c, m_d);
  if (std::abs(m_c) <= std::abs(m_k[n - 1]) * 100.0 * kEta &&
      std::abs(m_d) <= std::abs(m_k[n - 2]) * 100.0 * kEta) {
    return Scalars::almostFactor;
  }
  m_h = m_v * m_b;
  if (std::abs(m_d) >= std::abs(m_c)) {
    m_e = m_a / m_d;
    m_f = m_c / m_d;
    m_g = m_u * m_b;
    m_a3 = m_e * (m_g + m_a) + m_h * (m_b / m_d);
    m_a1 = m_f * m_b - m_a;
    m_a7 = m_h + (m_f + m_u) * m_a;
    return Scalars::typeTwo;
  }
  m_e = m_a / m_c;
  m_f = m_d / m_c;
  m_g = m_e * m_u;
  m_a3 = m_e * m_a + (m_g + m_h / m_c) * m_b;
  m_a1 = m_b - m_a * (m_d / m_c);
  m_a7 = m_g * m_d + m_h * m_f + m_a;
  return Scalars::typeOne;
}

void RootFinder::nextK(Scalars type) {
  const int n = m_n;
  if (type == Scalars::almostFactor) {
    m_k[0] = 0.0;
    m_k[1] = 0.0;
    for (int i = 2; i < n; ++i) {
      m_k[i] = m_qk[i - 2];
    }
    return;
  }
  const double reference = type == Scalars::typeOne ? m_b : m_a;
  if (std::abs(m_a1) > std::abs(reference) * kEta * 10.0) {
    m_a7 /= m_a1;
    m_a3 /= m_a1;
    m_k[0] = m_qp[0];
    m_k[1] = m_qp[1] - m_a7 * m_qp[0];
    for (int i = 2; i < n; ++i) {
      m_k[i] = m_a3 * m_qk[i - 2] - m_a7 * m_qp[i - 1] + m_qp[i];
    }
  } else {
    // K has a root near the quadratic's: the next K drops it.
    m_k[0] = 0.0;
    m_k[1] = -m_a7 * m_qp[0];
    for (int i = 2; i < n; ++i) {
      m_k[i] = m_a3 * m_qk[i - 2] - m_a7 * m_qp[i - 1];
    }
  }
}

void RootFinder::newEstimate(Scalars type, double& uu, double& vv) const {
  uu = 0;
  vv = 0;
  if (type == Scalars::almostFactor) {
    return;
  }
  const int n = m_n;
  double a4;
  double a5;
  if (type == Scalars::typeTwo) {
    a4 = (m_a + m_g) * m_f + m_h;
    a5 = (m_f + m_u) * m_c + m_v * m_d;
  } else {
    a4 = m_a + m_u * m_b + m_h * m_f;
    a5 = m_c + (m_u + m_v * m_f) * m_d;
  }
  const double b1 = -m_k[n - 1] / m_p[n];
  const double b2 = -(m_k[n - 2] + b1 * m_p[n - 1]) / m_p[n];
  const double c1 = m_v * b2 * m_a1;
  const double c2 = b1 * m_a7;
  const double c3 = b1 * b1 * m_a3;
  const double c4 = c1 - c2 - c3;
  const double divisor = a5 + b1 * a4 - c4;
  if (divisor == 0.0) {
    return;
  }
  uu = m_u - (m_u * (c3 + c2) + m_v * (b1 * m_a1 + b2 * m_a7)) / divisor;
  vv = m_v * (1.0 + c4 / divisor);
}

} // namespace

void findPolynomialRoots(const double* coefficients, int& degree, double* realParts, double* imagParts) {
  if (degree > maxPolynomialDegree) {
    QV_LOG(error) << "Polynom root finding terminated. The entered Degree is greater than MAXDEGREE.";
    degree = -1;
    return;
  }
  if (coefficients[0] == 0.0) {
    QV_LOG(warning)
        << "Polynom root finding terminated. The leading coefficient is zero. No further action taken.";
    degree = 0;
    return;
  }
  if (degree < 1) {
    degree = 0;
    return;
  }
  degree = RootFinder(coefficients, degree, realParts, imagParts).run();
}

} // namespace control
} // namespace vextro
