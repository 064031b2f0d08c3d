#include "CoreModule/PrecompensationAdvisor/PrecompFilterStages.hpp"

#include "CoreModule/PrecompensationAdvisor/FirOverlapSave.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vextro {
namespace impl {

namespace {

/// Samples per pass of a feed-forward tap: input and output stay in the
/// first-level cache.
constexpr size_t convolutionBlock = 1024;
/// Outputs of the recursion that take the contributions of long lags at once.
constexpr size_t recursionBlock = 32;
/// Taps (the longest lag and one) from which a wave of at least a transform
/// length goes through overlap-save: with 72 taps it took a fifth of the
/// time of the direct sums.
constexpr size_t overlapSaveTaps = 32;

struct Taps {
  std::vector<size_t> lags;
  std::vector<double> weights;
};

Taps nonzeroTaps(const std::vector<double>& coefficients, size_t first) {
  Taps taps;
  for (size_t k = first; k < coefficients.size(); ++k) {
    if (coefficients[k] != 0.0) {
      taps.lags.push_back(k);
      taps.weights.push_back(coefficients[k]);
    }
  }
  return taps;
}

// out[i] += w * in[i]; the ranges do not overlap. The first loop's count is
// a multiple of 4, so GCC vectorises it at -O2 as well.
void addScaled(double* __restrict out, const double* __restrict in, double w, size_t n) {
  const size_t whole = n & ~size_t{3};
  for (size_t i = 0; i < whole; ++i) {
    out[i] += w * in[i];
  }
  for (size_t i = whole; i < n; ++i) {
    out[i] += w * in[i];
  }
}

// Four taps in one pass, added in their order: the same sums as four passes
// of addScaled with a quarter of the loads and stores of `out`.
void addScaled4(double* __restrict out, const double* const* in, const double* w, size_t n) {
  const double* __restrict a = in[0];
  const double* __restrict b = in[1];
  const double* __restrict c = in[2];
  const double* __restrict d = in[3];
  const size_t whole = n & ~size_t{3};
  for (size_t i = 0; i < whole; ++i) {
    out[i] = (((out[i] + w[0] * a[i]) + w[1] * b[i]) + w[2] * c[i]) + w[3] * d[i];
  }
  for (size_t i = whole; i < n; ++i) {
    out[i] = (((out[i] + w[0] * a[i]) + w[1] * b[i]) + w[2] * c[i]) + w[3] * d[i];
  }
}

// base[j - start] += sign w_t in[j - lag_t] for the outputs j in [start,
// end) that the taps t in [first, last) reach, in tap order; four taps
// share a pass where each of them reaches every output.
void addTaps(double* base, size_t start, size_t end, const double* in, const Taps& taps, size_t first,
             size_t last, double sign) {
  const size_t* lags = taps.lags.data();
  const double* w = taps.weights.data();
  size_t t = first;
  for (; t + 4 <= last && lags[t + 3] <= start; t += 4) {
    const double* sources[4] = {in + (start - lags[t]), in + (start - lags[t + 1]),
                                in + (start - lags[t + 2]), in + (start - lags[t + 3])};
    const double weights[4] = {sign * w[t], sign * w[t + 1], sign * w[t + 2], sign * w[t + 3]};
    addScaled4(base, sources, weights, end - start);
  }
  for (; t < last && lags[t] < end; ++t) {
    const size_t from = std::max(start, lags[t]);
    addScaled(base + (from - start), in + (from - lags[t]), sign * w[t], end - from);
  }
}

// x_i = sum b_k x_(i-k) in place. Long filters of long waves go through
// overlap-save; otherwise a cache-sized block of outputs at a time from the
// end, so that every block reads inputs not yet overwritten, every output
// summing its taps in lag order.
void convolve(const Taps& taps, AdvisorColumn& x) {
  if (taps.lags.size() == 1 && taps.lags.front() == 0 && taps.weights.front() == 1.0) {
    return;
  }
  const size_t length = taps.lags.empty() ? 0 : taps.lags.back() + 1;
  if (length >= overlapSaveTaps && x.size() >= overlapSaveLength(length)) {
    std::vector<double> b(length, 0.0);
    for (size_t t = 0; t < taps.lags.size(); ++t) {
      b[taps.lags[t]] = taps.weights[t];
    }
    if (convolveOverlapSave(b, x)) {
      return;
    }
  }
  std::vector<double> block(convolutionBlock);
  for (size_t end = x.size(); end > 0;) {
    const size_t start = end > convolutionBlock ? end - convolutionBlock : 0;
    std::fill(block.begin(), block.end(), 0.0);
    addTaps(block.data(), start, end, x.data(), taps, 0, taps.lags.size(), 1.0);
    std::copy(block.begin(), block.begin() + static_cast<ptrdiff_t>(end - start),
              x.begin() + static_cast<ptrdiff_t>(start));
    end = start;
  }
}

// y_i -= sum a_k y_(i-k), a block of recursionBlock outputs at a time.
// Lags of at least the block's length reach only earlier blocks: they are
// applied to the whole block at once. The shorter ones follow output by
// output, four partial sums keeping their multiplications independent; the
// previous output, on which the next one waits, comes last from a register.
void recurse(const Taps& taps, AdvisorColumn& y) {
  const size_t n = y.size();
  const size_t* lags = taps.lags.data();
  const double* w = taps.weights.data();
  const size_t count = taps.lags.size();
  const size_t near = static_cast<size_t>(std::lower_bound(lags, lags + count, recursionBlock) - lags);
  // Lag 1 is the first tap, if any; the partial sums take the others.
  const size_t first = count > 0 && lags[0] == 1 ? 1 : 0;
  const double lagOne = first == 1 ? w[0] : 0.0;
  const size_t longestNear = near == 0 ? 0 : lags[near - 1];
  double* out = y.data();
  double previous = 0.0;
  for (size_t start = 0; start < n; start += recursionBlock) {
    const size_t end = std::min(n, start + recursionBlock);
    addTaps(out + start, start, end, out, taps, near, count, -1.0);
    for (size_t i = start; i < end; ++i) {
      double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
      size_t t = first;
      if (i >= longestNear) {
        const double* past = out + i;
        for (; t + 4 <= near; t += 4) {
          s0 += w[t] * past[-static_cast<ptrdiff_t>(lags[t])];
          s1 += w[t + 1] * past[-static_cast<ptrdiff_t>(lags[t + 1])];
          s2 += w[t + 2] * past[-static_cast<ptrdiff_t>(lags[t + 2])];
          s3 += w[t + 3] * past[-static_cast<ptrdiff_t>(lags[t + 3])];
        }
      }
      for (; t < near && lags[t] <= i; ++t) {
        s0 += w[t] * out[i - lags[t]];
      }
      previous = out[i] - ((s0 + s1) + (s2 + s3)) - lagOne * previous;
      out[i] = previous;
    }
  }
}

} // namespace

void applyFilter(std::vector<double> a, std::vector<double> b, AdvisorColumn& x) {
  if (!a.empty() && a[0] != 0.0 && a[0] != 1.0) {
    const double a0 = a[0];
    for (double& v : a) {
      v /= a0;
    }
    for (double& v : b) {
      v /= a0;
    }
  }
  convolve(nonzeroTaps(b, 0), x);
  const Taps feedback = nonzeroTaps(a, 1);
  if (!feedback.lags.empty()) {
    recurse(feedback, x);
  }
}

void applyHighpass(AdvisorColumn& x, double tau, double fs) {
  const double scale = 2.0 * tau * fs;
  const size_t n = x.size();
  double sum = 0.0;
  for (size_t start = 0; start < n; start += blockLength) {
    const size_t end = std::min(n, start + static_cast<size_t>(blockLength));
    double block = 0.0;
    for (size_t i = start; i < end; ++i) {
      block += x[i];
    }
    sum += block;
    for (size_t i = start; i < end; ++i) {
      x[i] += (2.0 * sum - x[i]) / scale;
    }
  }
}

void applyBounce(AdvisorColumn& x, double delay, double amplitude, double fs) {
  const size_t lag = bounceDelaySamples(delay, fs);
  // From the end, so every sample adds its delayed input before that is overwritten.
  for (size_t i = x.size(); i > lag; --i) {
    x[i - 1] += amplitude * x[i - 1 - lag];
  }
}

namespace {

double exponentialGain(double tau, double amplitude, double fs) {
  const double c = 1.0 + amplitude;
  const double d = 1.0 - std::exp(-1.0 / (tau * fs * c));
  return amplitude > 0.0 ? amplitude / (c - d) : amplitude / (c * (1.0 - d));
}

double exponentialRate(double tau, double amplitude, double fs) {
  return 1.0 - std::exp(-1.0 / (tau * fs * (1.0 + amplitude)));
}

} // namespace

ExponentialFilter::ExponentialFilter(double tau, double amplitude, double fs)
    : m_a(quantizeCoefficient(static_cast<double>(blockLength * stateCount) * exponentialRate(tau, amplitude, fs))),
      m_b(quantizeCoefficient(exponentialGain(tau, amplitude, fs))) {}

double ExponentialFilter::advance(double mean) {
  double& state = m_states[m_block % stateCount];
  state += m_a * ((m_previous + m_beforePrevious) / static_cast<double>(stateCount) - state);
  m_beforePrevious = m_previous;
  m_previous = mean;
  ++m_block;
  return state;
}

void ExponentialFilter::run(double* x, size_t n) {
  for (size_t start = 0; start < n; start += blockLength) {
    const size_t end = std::min(n, start + static_cast<size_t>(blockLength));
    double sum = 0.0;
    for (size_t i = start; i < end; ++i) {
      sum += x[i];
    }
    const double state = advance(sum / static_cast<double>(end - start));
    for (size_t i = start; i < end; ++i) {
      x[i] += m_b * (state - x[i]);
    }
  }
}

void applyExponential(AdvisorColumn& x, double tau, double amplitude, double fs) {
  ExponentialFilter(tau, amplitude, fs).run(x.data(), x.size());
}

void applyExponentials(AdvisorColumn& x, std::vector<ExponentialFilter> filters) {
  if (filters.size() == 1) {
    filters.front().run(x.data(), x.size());
    return;
  }
  const size_t n = x.size();
  for (size_t start = 0; start < n; start += blockLength) {
    const size_t end = std::min(n, start + static_cast<size_t>(blockLength));
    double sum = 0.0;
    for (size_t i = start; i < end; ++i) {
      sum += x[i];
    }
    const double mean = sum / static_cast<double>(end - start);
    // Each filter maps its input block to p x + q, and the block mean alike.
    double p = 1.0;
    double q = 0.0;
    for (ExponentialFilter& filter : filters) {
      const double state = filter.advance(p * mean + q);
      q += filter.gain() * (state - q);
      p -= filter.gain() * p;
    }
    for (size_t i = start; i < end; ++i) {
      x[i] = p * x[i] + q;
    }
  }
}

FilterModel exponentialModel(const ExponentialCoefficients& coefficients) {
  const double alpha = coefficients.alpha;
  const double beta = coefficients.beta;
  return {{1.0, -(1.0 - alpha)}, {beta * alpha + (1.0 - beta), -(1.0 - beta) * (1.0 - alpha)}};
}

FilterModel highpassModel(double tau, double fs) {
  const double scale = 2.0 * tau * fs;
  return {{1.0, -1.0}, {(scale + 1.0) / scale, -(scale - 1.0) / scale}};
}

FilterModel bounceModel(double delay, double amplitude, double fs) {
  const size_t lag = bounceDelaySamples(delay, fs);
  if (lag == 0) {
    return {{1.0}, {1.0 + amplitude}};
  }
  std::vector<double> a(lag + 1, 0.0);
  a.front() = 1.0;
  a.back() = amplitude;
  return {{1.0}, a};
}

FilterModel firModel(const std::vector<double>& coefficients) {
  return {{1.0}, firTaps(coefficients)};
}

} // namespace impl
} // namespace vextro
