// Noise waveforms: randomGauss and randomUniform draw from the shared
// engine, so every call gives new noise and a compilation that never
// reseeds it repeats its noise; the older rand runs a generator of its own,
// seeded alike for every call.

#include "Waveform/NumericArguments.hpp"
#include "Waveform/RandomEngine.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace vextro {

namespace {

/// How often a long noise run asks whether the compilation is cancelled.
constexpr uint32_t cancelQueryInterval = 65536;

// One 64-bit output scaled into [0, 1]; the conversion to double may round
// the largest outputs up to 1.
class EngineUniform {
public:
  explicit EngineUniform(std::mt19937_64& engine) : m_engine(engine) {}
  double operator()() { return static_cast<double>(m_engine()) * 0x1p-64; }

private:
  std::mt19937_64& m_engine;
};

// Lehmer's minimal standard generator, two outputs to a draw.
class MinimalStandardUniform {
public:
  double operator()() {
    const uint64_t g1 = next();
    const uint64_t g2 = next();
    return (static_cast<double>(g2 - 1) * 2147483646.0 + static_cast<double>(g1 - 1)) / 4.6116860098374533e18;
  }

private:
  uint64_t next() { return m_state = m_state * 16807 % 2147483647; }

  uint64_t m_state = 1;
};

// The polar method: each accepted pair of uniform draws gives two normal
// values, the second kept for the next sample.
template <class Uniform> class PolarGauss {
public:
  explicit PolarGauss(Uniform& uniform) : m_uniform(uniform) {}

  double operator()() {
    if (m_saved) {
      m_saved = false;
      return m_value;
    }
    double x;
    double y;
    double r2;
    do {
      const double u1 = m_uniform();
      const double u2 = m_uniform();
      x = u1 + u1 - 1;
      y = u2 + u2 - 1;
      r2 = x * x + y * y;
    } while (r2 > 1 || r2 == 0);
    const double m = std::sqrt(std::log(r2) * (-2) / r2);
    m_value = x * m;
    m_saved = true;
    return y * m;
  }

private:
  Uniform& m_uniform;
  bool m_saved = false;
  double m_value = 0;
};

// True at the samples where the query is due and answers to stop.
bool noiseCancelled(const std::shared_ptr<CancelCallback>& cancel, uint32_t i) {
  return cancel && i % cancelQueryInterval == 0 && cancel->cancel();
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
  std::vector<double> samples(length);
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  uint32_t made = 0;
  if (length != 0) {
    RandomEngineLock lock;
    EngineUniform uniform(lock.engine());
    PolarGauss<EngineUniform> gaussian(uniform);
    for (; made < length && !noiseCancelled(cancel, made); ++made) {
      samples[made] = (gaussian() * deviation + mean) * amplitude;
    }
  }
  samples.resize(made);
  return Signal(std::move(samples), 1);
}

Signal WaveformGenerator::rand(const Arguments& arguments) {
  checkArgumentCount("rand", arguments, {3, 4});
  NumericArguments in(*this, arguments, "rand", arguments.size() == 4);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  const double mean = in.number("mean");
  const double deviation = in.number("standard deviation");
  std::vector<double> samples(length);
  MinimalStandardUniform uniform;
  PolarGauss<MinimalStandardUniform> gaussian(uniform);
  for (double& sample : samples) {
    sample = (gaussian() * deviation + mean) * amplitude;
  }
  return Signal(std::move(samples), 1);
}

Signal WaveformGenerator::randomUniform(const Arguments& arguments) {
  checkArgumentCount("randomUniform", arguments, {1, 2});
  NumericArguments in(*this, arguments, "randomUniform", arguments.size() == 2);
  const uint32_t length = in.length();
  const double amplitude = in.amplitude();
  std::vector<double> samples(length);
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  uint32_t made = 0;
  if (length != 0) {
    RandomEngineLock lock;
    EngineUniform uniform(lock.engine());
    for (; made < length && !noiseCancelled(cancel, made); ++made) {
      samples[made] = uniform() * (amplitude + amplitude) - amplitude;
    }
  }
  samples.resize(made);
  return Signal(std::move(samples), 1);
}

} // namespace vextro
