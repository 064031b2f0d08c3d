// Polynomial roots and the matrix exponential of the companion matrix on
// coefficients of any bit pattern (little-endian doubles, leading first).
// The oracle: every root returned meets the backward-error bound roots()
// promises, or the library's error ends the call; the exponential of finite
// entries is finite or the library's error; each input ends within a
// CPU-time bound far above what the slowest takes.

#include "CompanionMatrix.hpp"
#include "FuzzTarget.hpp"
#include "MatrixExponential.hpp"
#include "PolynomialRoots.hpp"
#include "QVException.hpp"
#include "RootRefinement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

using namespace vextro;
using namespace vextro::control;

namespace {

// The exponential's cost grows with the cube of the degree and the number
// of squarings (up to about 1000): small matrices only, which is where the
// balancing and the squarings meet the ends of the range all the same.
constexpr size_t kMaxExponentialDegree = 8;
constexpr double kCpuSecondsPerInput = 5.0;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

[[noreturn]] void fail(const char* what, const std::vector<double>& p) {
  std::fprintf(stderr, "%s for the coefficients", what);
  for (double c : p) {
    std::fprintf(stderr, " %.17g", c);
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

void checkRoots(const std::vector<double>& p) {
  std::vector<double> stripped = p;
  stripLeadingZeros(stripped);
  ComplexVector found;
  try {
    found = roots(p);
  } catch (const QVException&) {
    return;
  }
  if (stripped.size() < 2 || stripped.size() > static_cast<size_t>(maxPolynomialDegree) + 1) {
    if (!found.empty()) {
      fail("roots beyond the accepted degrees", p);
    }
    return;
  }
  if (found.size() + 1 != stripped.size()) {
    fail("a root count other than the degree", p);
  }
  const double bound = 4 * std::numeric_limits<double>::epsilon() * static_cast<double>(found.size());
  if (!(largestBackwardError(stripped, found) <= bound)) {
    fail("a root beyond the backward-error bound", p);
  }
}

void checkExponential(const std::vector<double>& p) {
  std::vector<double> stripped = p;
  stripLeadingZeros(stripped);
  if (stripped.size() < 2 || stripped.size() > kMaxExponentialDegree + 1) {
    return;
  }
  const Matrix companion = companionMatrix(stripped);
  const bool finite = std::all_of(companion.data().begin(), companion.data().end(),
                                  [](double x) { return std::isfinite(x); });
  Matrix e;
  try {
    e = matrixExponential(companion);
  } catch (const QVException&) {
    return;
  }
  if (finite && !std::all_of(e.data().begin(), e.data().end(), [](double x) { return std::isfinite(x); })) {
    fail("a matrix exponential that is not finite", p);
  }
}

std::vector<uint8_t> encoded(const std::vector<double>& p) {
  std::vector<uint8_t> bytes(p.size() * sizeof(double));
  std::memcpy(bytes.data(), p.data(), bytes.size());
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<double> p(std::min<size_t>(size / sizeof(double), maxPolynomialDegree + 2));
  if (!p.empty()) {
    std::memcpy(p.data(), data, p.size() * sizeof(double));
  }
  const double start = cpuSeconds();
  checkRoots(p);
  checkExponential(p);
  if (!p.empty() && p.front() != 0.0 && p.size() <= static_cast<size_t>(maxPolynomialDegree) + 1) {
    // The finder alone takes non-finite coefficients too.
    int degree = static_cast<int>(p.size()) - 1;
    std::vector<double> re(p.size());
    std::vector<double> im(p.size());
    findPolynomialRoots(p.data(), degree, re.data(), im.data());
  }
  if (cpuSeconds() - start > kCpuSecondsPerInput) {
    fail("more CPU time than the bound", p);
  }
  return 0;
}

void writeFuzzSeeds(testing::FuzzSeeds& seeds) {
  const double max = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  for (const std::vector<double>& p : std::vector<std::vector<double>>{
           {1.0000000006548362, 0, -7.864899161354124e307, -7.864899161354124e307, 5e-324},
           {1, -2, inf},
           {-2.6475017631248463e-261, 5.3640040956082502e+206, 0, 0, -3.9642875935016596e-234},
           {1, nan, 2, 3},
           {-7.4031474763894374e-171, 7864741996327.1523, 156842099844.51764, 156842099844.51764,
            5.4922243988666526e-315},
           {1, -3, 2},
           {1, 0, 1},
           {max, -max, max, -max},
           {tiny, 2 * tiny, tiny},
           {1e-300, 0, 0, 1e300},
           {1e300, -1e-300, 1e300, -1e-300, 1e300},
           {0, 0, 1, 2, 1, 0, 0},
           {1, -3.48e-4, 6.9176e-8, -2.24492e-11, 5.2504244e-15},
           {1e10, 2e-300, 1e-301, 0, 0, 0},
       }) {
    seeds.add(encoded(p));
  }
  std::vector<double> high(101, 0.0);
  high.front() = 1;
  high.back() = -1;
  seeds.add(encoded(high));
}
