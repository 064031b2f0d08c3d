#include "CoreModule/PrecompensationAdvisor/PrecompFilterStages.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vextro {
namespace impl {

namespace {

/// Samples per pass of a feed-forward tap: small enough for the cache.
constexpr size_t convolutionBlock = 2048;
/// Feedback lags from here on are run vectorised, a block of the smallest
/// lag at a time.
constexpr size_t blockedRecursionLag = 8;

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

// y_i = sum b_k x_(i-k), a cache-sized block of outputs at a time; every
// output sums its taps in lag order.
void convolve(const Taps& taps, const std::vector<double>& x, std::vector<double>& y) {
  const size_t n = x.size();
  for (size_t start = 0; start < n; start += convolutionBlock) {
    const size_t end = std::min(n, start + convolutionBlock);
    for (size_t t = 0; t < taps.lags.size(); ++t) {
      const size_t lag = taps.lags[t];
      if (lag >= end) {
        break;
      }
      const size_t from = std::max(start, lag);
      const double w = taps.weights[t];
      double* out = y.data() + from;
      const double* in = x.data() + (from - lag);
      for (size_t i = 0; i < end - from; ++i) {
        out[i] += w * in[i];
      }
    }
  }
}

// y_i -= sum a_k y_(i-k) for lags of at least blockedRecursionLag: the
// outputs of one block of the smallest lag depend only on earlier blocks.
void recurseBlocked(const Taps& taps, std::vector<double>& y) {
  const size_t n = y.size();
  const size_t step = taps.lags.front();
  for (size_t start = 0; start < n; start += step) {
    const size_t end = std::min(n, start + step);
    for (size_t t = 0; t < taps.lags.size(); ++t) {
      const size_t lag = taps.lags[t];
      if (lag >= end) {
        break;
      }
      const size_t from = std::max(start, lag);
      const double w = taps.weights[t];
      double* out = y.data() + from;
      const double* in = y.data() + (from - lag);
      for (size_t i = 0; i < end - from; ++i) {
        out[i] -= w * in[i];
      }
    }
  }
}

// y_i -= sum a_k y_(i-k), one output after the other; four partial sums
// keep the multiplications of one output independent.
void recurseScalar(const Taps& taps, std::vector<double>& y) {
  const size_t n = y.size();
  const size_t count = taps.lags.size();
  const size_t* lags = taps.lags.data();
  const double* w = taps.weights.data();
  const size_t head = std::min(n, taps.lags.back());
  for (size_t i = 0; i < head; ++i) {
    double sum = 0.0;
    for (size_t t = 0; t < count && lags[t] <= i; ++t) {
      sum += w[t] * y[i - lags[t]];
    }
    y[i] -= sum;
  }
  if (count == 1) {
    const size_t lag = lags[0];
    const double weight = w[0];
    for (size_t i = head; i < n; ++i) {
      y[i] -= weight * y[i - lag];
    }
    return;
  }
  for (size_t i = head; i < n; ++i) {
    const double* past = y.data() + i;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    size_t t = 0;
    for (; t + 4 <= count; t += 4) {
      s0 += w[t] * past[-static_cast<ptrdiff_t>(lags[t])];
      s1 += w[t + 1] * past[-static_cast<ptrdiff_t>(lags[t + 1])];
      s2 += w[t + 2] * past[-static_cast<ptrdiff_t>(lags[t + 2])];
      s3 += w[t + 3] * past[-static_cast<ptrdiff_t>(lags[t + 3])];
    }
    for (; t < count; ++t) {
      s0 += w[t] * past[-static_cast<ptrdiff_t>(lags[t])];
    }
    y[i] -= (s0 + s1) + (s2 + s3);
  }
}

} // namespace

void applyFilter(std::vector<double> a, std::vector<double> b, std::vector<double>& x) {
  if (!a.empty() && a[0] != 0.0 && a[0] != 1.0) {
    const double a0 = a[0];
    for (double& v : a) {
      v /= a0;
    }
    for (double& v : b) {
      v /= a0;
    }
  }
  std::vector<double> y(x.size(), 0.0);
  convolve(nonzeroTaps(b, 0), x, y);
  const Taps feedback = nonzeroTaps(a, 1);
  if (!feedback.lags.empty()) {
    if (feedback.lags.front() >= blockedRecursionLag) {
      recurseBlocked(feedback, y);
    } else {
      recurseScalar(feedback, y);
    }
  }
  x.swap(y);
}

void applyHighpass(std::vector<double>& x, double tau, double fs) {
  const double scale = 2.0 * tau * fs;
  const size_t n = x.size();
  double sum = 0.0;
  for (size_t start = 0; start < n; start += precompBlockLength) {
    const size_t end = std::min(n, start + static_cast<size_t>(precompBlockLength));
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

void applyBounce(std::vector<double>& x, double delay, double amplitude, double fs) {
  const size_t lag = bounceDelaySamples(delay, fs);
  // From the end, so every sample adds its delayed input before that is overwritten.
  for (size_t i = x.size(); i > lag; --i) {
    x[i - 1] += amplitude * x[i - 1 - lag];
  }
}

void applyExponential(std::vector<double>& x, double tau, double amplitude, double fs) {
  const double c = 1.0 + amplitude;
  const double d = 1.0 - std::exp(-1.0 / (tau * fs * c));
  const double k = amplitude > 0.0 ? amplitude / (c - d) : amplitude / (c * (1.0 - d));
  const double a = quantizeCoefficient(static_cast<double>(precompBlockLength * precompStateCount) * d);
  const double b = quantizeCoefficient(k);
  const size_t n = x.size();
  double states[precompStateCount] = {0.0, 0.0};
  // Means of the two blocks before the current one.
  double previous = 0.0;
  double beforePrevious = 0.0;
  size_t block = 0;
  for (size_t start = 0; start < n; start += precompBlockLength, ++block) {
    const size_t end = std::min(n, start + static_cast<size_t>(precompBlockLength));
    double sum = 0.0;
    for (size_t i = start; i < end; ++i) {
      sum += x[i];
    }
    const double mean = sum / static_cast<double>(end - start);
    double& state = states[block % precompStateCount];
    state += a * ((previous + beforePrevious) / static_cast<double>(precompStateCount) - state);
    for (size_t i = start; i < end; ++i) {
      x[i] += b * (state - x[i]);
    }
    beforePrevious = previous;
    previous = mean;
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
