/*
 * Shifts a run of equally spaced samples by a fraction of a sample and applies scaling and offset
 * on the way. Output j is the input's value at position j + x, read from a straight line or from a
 * monotone cubic through the neighbouring samples. Both entry points first try a plain copy; only
 * when that declines do they build an interval evaluator, which one shared loop then calls for
 * each output. The cubic needs its slopes computed beforehand, into a buffer the caller provides.
 * Callers keep |x| below 1 and count at most n.
 */
#include "CoreModule/Scope/ScopeResampling.hpp"

#include <cmath>
#include <cstdint>

namespace vextro {

namespace scope_resampling {

// Zero has no sign here, so a flat step next to a rising one counts as different.
bool sameSign(float a, float b) {
  return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f);
}

float sign(float a) {
  return a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f);
}

// Slope at an end sample from the difference next to it (da) and the one
// after (db).
float endSlope(float da, float db) {
  // Extrapolates the slope, then limits it to keep the curve from overshooting. da = 2, db = 1
  // gives 2.5; da = 1, db = 4 gives -0.5, against the direction of da, so 0; da = 2, db = -8 gives
  // 7, cut to 6.
  float s = (3.0f * da - db) * 0.5f;
  if (sign(s) != sign(da)) {
    return 0.0f;
  }
  if (sign(da) != sign(db) && std::fabs(s) > std::fabs(3.0f * da)) {
    return 3.0f * da;
  }
  return s;
}

// Needs n >= 2, which copyUnshifted ensures by handling shorter input itself. Differences are per
// sample, as the spacing is 1.
template <class S> void pchipSlopes(const S* in, size_t n, std::vector<float>& m) {
  m.resize(n);
  auto delta = [in](size_t k) { return static_cast<float>(in[k + 1]) - static_cast<float>(in[k]); };
  if (n == 2) {
    // No second difference: the straight line.
    m[0] = m[1] = delta(0);
    return;
  }
  float previous = delta(0);
  for (size_t k = 1; k + 1 < n; ++k) {
    const float next = delta(k);
    // The harmonic mean leans to the smaller step: 1 and 3 give 1.5. At a peak, a valley or a flat
    // step the slope is 0, which prevents overshoot and also keeps zero out of the divisions.
    m[k] = sameSign(previous, next) ? 2.0f / (1.0f / previous + 1.0f / next) : 0.0f;
    previous = next;
  }
  m[0] = endSlope(delta(0), delta(1));
  // The same formula seen from the far end, so the differences go in reverse order.
  m[n - 1] = endSlope(delta(n - 2), delta(n - 3));
}

// Values on interval k at t = k + u.
template <class S> struct LinearInterval {
  const S* in;
  float operator()(size_t k, float u) const {
    const float i0 = static_cast<float>(in[k]);
    return i0 + u * (static_cast<float>(in[k + 1]) - i0);
  }
};

// Cubic Hermite polynomial in nested form: it gives in[k] at u = 0 and in[k + 1] at u = 1, with
// slopes m[k] and m[k + 1] there. Neighbouring intervals share a slope, so the curve has no kinks.
template <class S> struct PchipInterval {
  const S* in;
  const float* m;
  float operator()(size_t k, float u) const {
    const float i0 = static_cast<float>(in[k]);
    const float d = static_cast<float>(in[k + 1]) - i0;
    const float m0 = m[k];
    const float m1 = m[k + 1];
    return i0 + u * (m0 + u * ((3.0f * d - 2.0f * m0 - m1) + u * (m0 + m1 - 2.0f * d)));
  }
};

// x > 0: sample j lies on interval j (the last one on interval n - 2);
// x < 0: on interval j - 1 (the first one on interval 0).
template <class Interval>
void shifted(const Interval& at, size_t n, size_t count, float x, float a, float b, float* out) {
  // The last sample has no right neighbour. For n = count = 5, samples 0 to 3 use their own
  // interval and sample 4 continues interval 3 at u = 1 + x, slightly past its end. With count < n
  // every sample has a neighbour.
  if (x > 0.0f) {
    const size_t inner = count < n ? count : n - 1;
    for (size_t j = 0; j < inner; ++j) {
      out[j] = at(j, x) * a + b;
    }
    if (count == n) {
      out[n - 1] = at(n - 2, 1.0f + x) * a + b;
    }
  } else {
    // Sample 0 has no left neighbour, so interval 0 is extended to the negative u = x. The others
    // lie on the interval before them: x = -0.25 reads it at u = 0.75.
    if (count > 0) {
      out[0] = at(0, x) * a + b;
    }
    const float u = 1.0f + x;
    for (size_t j = 1; j < count; ++j) {
      out[j] = at(j - 1, u) * a + b;
    }
  }
}

// Without a shift, or with nothing to interpolate between, the samples as
// they are; false (nothing written) otherwise.
template <class S>
bool copyUnshifted(const S* in, size_t n, size_t count, float x, float a, float b, float* out) {
  if (x != 0.0f && n >= 2) {
    return false;
  }
  for (size_t j = 0; j < count; ++j) {
    out[j] = static_cast<float>(in[j]) * a + b;
  }
  return true;
}

} // namespace scope_resampling

template <class S>
void resampleLinear(const S* in, size_t n, size_t count, float x, float scaling, float offset, float* out) {
  using namespace scope_resampling;
  if (!copyUnshifted(in, n, count, x, scaling, offset, out)) {
    shifted(LinearInterval<S>{in}, n, count, x, scaling, offset, out);
  }
}

template <class S>
void resamplePchip(const S* in, size_t n, size_t count, float x, float scaling, float offset, float* out,
                   std::vector<float>& slopes) {
  using namespace scope_resampling;
  if (!copyUnshifted(in, n, count, x, scaling, offset, out)) {
    pchipSlopes(in, n, slopes);
    shifted(PchipInterval<S>{in, slopes.data()}, n, count, x, scaling, offset, out);
  }
}

// The templates are defined in this source file, so the sample types used elsewhere have to be
// instantiated here to link.
template void resampleLinear<int16_t>(const int16_t*, size_t, size_t, float, float, float, float*);
template void resampleLinear<int32_t>(const int32_t*, size_t, size_t, float, float, float, float*);
template void resampleLinear<float>(const float*, size_t, size_t, float, float, float, float*);
template void resamplePchip<int16_t>(const int16_t*, size_t, size_t, float, float, float, float*,
                                     std::vector<float>&);
template void resamplePchip<int32_t>(const int32_t*, size_t, size_t, float, float, float, float*,
                                     std::vector<float>&);
template void resamplePchip<float>(const float*, size_t, size_t, float, float, float, float*,
                                   std::vector<float>&);

} // namespace vextro
