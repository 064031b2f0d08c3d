// Noise waveforms: randomGauss and randomUniform draw from the shared
// engine, so every call gives new noise and a compilation that never
// reseeds it repeats its noise; the older rand runs a generator of its own,
// seeded alike for every call.

#include "SampleStorage.hpp"
#include "Waveform/NumericArguments.hpp"
#include "Waveform/RandomEngine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace vextro {

namespace {

/// How often a long noise run asks whether the compilation is cancelled.
constexpr uint32_t cancelQueryInterval = 65536;
/// Samples made at a time: an even number, so that no saved value of the
/// polar method is left over at a block's end, and a divisor of the query
/// interval, so that every query falls on a block's start.
constexpr size_t blockSamples = 2048;
constexpr size_t blockPairs = blockSamples / 2;

// Uniform draws from the shared engine: one 64-bit output scaled into
// [0, 1] each; the conversion to double may round the largest outputs up
// to 1.
class EngineUniforms {
public:
  explicit EngineUniforms(MersenneTwister64& engine) : m_engine(engine) {}

  /// At most blockSamples draws.
  void fill(double* out, size_t count) {
    m_engine.fill(m_words.data(), count);
    for (size_t i = 0; i < count; ++i) {
      // The two halves convert exactly and the sum rounds once, as the
      // whole output's conversion does, but without the branch on its sign
      // bit that a direct conversion takes and mispredicts half the time.
      const uint64_t x = m_words[i];
      out[i] = static_cast<double>(x >> 32) * 0x1p-32 + static_cast<double>(x & 0xFFFFFFFFu) * 0x1p-64;
    }
  }

private:
  MersenneTwister64& m_engine;
  std::array<uint64_t, blockSamples> m_words;
};

// Lehmer's minimal standard generator, two outputs to a draw.
class MinimalStandardUniforms {
public:
  void fill(double* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const uint64_t g1 = next();
      const uint64_t g2 = next();
      out[i] =
          (static_cast<double>(g2 - 1) * 2147483646.0 + static_cast<double>(g1 - 1)) / 4.6116860098374533e18;
    }
  }

private:
  uint64_t next() { return m_state = m_state * 16807 % 2147483647; }

  uint64_t m_state = 1;
};

// The polar method: each accepted pair of uniform draws gives two normal
// values, y m and then x m. A block draws the pairs it still lacks all at
// once, keeps those inside the unit circle in their order and transforms
// them together, which takes exactly the draws of one pair after the other.
template <class Uniforms> class PolarGauss {
public:
  explicit PolarGauss(Uniforms& uniforms) : m_uniforms(uniforms) {}

  /// The next `count` (at most blockSamples) values into `out`.
  void fill(double* out, size_t count) {
    const size_t pairs = (count + 1) / 2;
    size_t kept = 0;
    while (kept < pairs) {
      const size_t drawn = pairs - kept;
      m_uniforms.fill(m_draws.data(), drawn + drawn);
      for (size_t k = 0; k < drawn; ++k) {
        const double u1 = m_draws[k + k];
        const double u2 = m_draws[k + k + 1];
        const double x = u1 + u1 - 1;
        const double y = u2 + u2 - 1;
        const double r2 = x * x + y * y;
        m_x[kept] = x;
        m_y[kept] = y;
        m_r2[kept] = r2;
        kept += r2 <= 1 && r2 != 0 ? 1 : 0;
      }
    }
    for (size_t j = 0; j < pairs; ++j) {
      m_m[j] = std::log(m_r2[j]);
    }
    for (size_t j = 0; j < pairs; ++j) {
      m_m[j] = std::sqrt(m_m[j] * (-2) / m_r2[j]);
    }
    const size_t whole = count / 2;
    for (size_t j = 0; j < whole; ++j) {
      out[j + j] = m_y[j] * m_m[j];
      out[j + j + 1] = m_x[j] * m_m[j];
    }
    // An odd count ends on the first value of a pair.
    if (count % 2 != 0) {
      out[count - 1] = m_y[whole] * m_m[whole];
    }
  }

private:
  Uniforms& m_uniforms;
  std::array<double, blockSamples> m_draws;
  std::array<double, blockPairs> m_x;
  std::array<double, blockPairs> m_y;
  std::array<double, blockPairs> m_r2;
  std::array<double, blockPairs> m_m;
};

// Noise of `length` samples, one block after the other, each block's values
// v made by `make` and stored as `scale`(v); stops at a query of `cancel`
// that answers to stop.
template <class Make, class Scale>
HugePageVector<double> noise(uint32_t length, const std::shared_ptr<CancelCallback>& cancel, Make make,
                          Scale scale) {
  HugePageVector<double> samples = reservedSamples<HugePageVector<double>>(length);
  std::array<double, blockSamples> block;
  while (samples.size() < length) {
    if (cancel && samples.size() % cancelQueryInterval == 0 && cancel->cancel()) {
      break;
    }
    const size_t count = std::min<size_t>(blockSamples, length - samples.size());
    make(block.data(), count);
    for (size_t i = 0; i < count; ++i) {
      block[i] = scale(block[i]);
    }
    samples.insert(samples.end(), block.begin(), block.begin() + count);
  }
  return samples;
}

} // namespace

Signal WaveformGenerator::randomGauss(const Arguments& arguments) {
  checkArgumentCount("randomGauss", arguments, {3, 4});
  NumericArguments in(*this, arguments, "randomGauss", arguments.size() == 4);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double mean = in.number("mean");
  const double deviation = in.number("standard deviation");
  // Plain samples, not appended one by one: every marker of noise is 0.
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  HugePageVector<double> samples;
  if (length != 0) {
    RandomEngineLock lock;
    EngineUniforms uniforms(lock.engine());
    PolarGauss<EngineUniforms> gaussian(uniforms);
    samples = noise(
        length, cancel, [&gaussian](double* out, size_t count) { gaussian.fill(out, count); },
        [deviation, mean, amplitude](double g) { return (g * deviation + mean) * amplitude; });
  }
  return Signal(std::move(samples), 1);
}

Signal WaveformGenerator::rand(const Arguments& arguments) {
  checkArgumentCount("rand", arguments, {3, 4});
  NumericArguments in(*this, arguments, "rand", arguments.size() == 4);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double mean = in.number("mean");
  const double deviation = in.number("standard deviation");
  MinimalStandardUniforms uniforms;
  PolarGauss<MinimalStandardUniforms> gaussian(uniforms);
  HugePageVector<double> samples = noise(
      length, nullptr, [&gaussian](double* out, size_t count) { gaussian.fill(out, count); },
      [deviation, mean, amplitude](double g) { return (g * deviation + mean) * amplitude; });
  return Signal(std::move(samples), 1);
}

Signal WaveformGenerator::randomUniform(const Arguments& arguments) {
  checkArgumentCount("randomUniform", arguments, {1, 2});
  NumericArguments in(*this, arguments, "randomUniform", arguments.size() == 2);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  HugePageVector<double> samples;
  if (length != 0) {
    RandomEngineLock lock;
    EngineUniforms uniforms(lock.engine());
    samples = noise(
        length, cancel, [&uniforms](double* out, size_t count) { uniforms.fill(out, count); },
        [amplitude](double u) { return u * (amplitude + amplitude) - amplitude; });
  }
  return Signal(std::move(samples), 1);
}

} // namespace vextro
