// One full-length zoom FFT (mode 0, Hann window, the plan reused) of 2^15
// and 2^20 demodulator samples: the window made, the ring read in time
// order, windowed and transformed. Beside it the plain FFTW plan of the
// same length with a ready window; bench_zoomfft_numpy.py runs
// numpy.fft.fft(s * numpy.hanning(N)) on the same samples.

#include "CoreModule/ZoomFFT/BinaryFFT.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "FFT/FFTWPlan.hpp"
#include "FFT/FFTWindow.hpp"
#include "QVEvent.hpp"
#include "QVValueType.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vextro;

constexpr uint64_t ticksPerSample = 3000;

// bench_zoomfft_numpy.py computes the same samples.
std::complex<double> sampleAt(uint64_t k) {
  const double t = static_cast<double>(k);
  return (1.0 + 0.2 * std::cos(0.01 * t)) * std::polar(1.0, 0.3 * t + 0.5 * std::sin(0.001 * t));
}

/// A BinaryFFT of 2^bit points with a full ring, set to the full length.
std::unique_ptr<BinaryFFT> fullBinaryFFT(uint64_t bit) {
  BinaryFFTSettings settings;
  settings.bit = bit;
  settings.mode = ZOOMFFT_MODE_COMPLEX;
  settings.window = FFT_WINDOW_HANN;
  settings.timeBase = 1.0 / 60e6;
  auto fft = std::make_unique<BinaryFFT>(settings);
  auto event = std::make_unique<QVEvent>();
  const uint64_t perEvent = QVEvent::maxDataSize / sizeof(qvDemodSample);
  for (uint64_t first = 0; first < fft->capacity(); first += perEvent) {
    const uint64_t count = std::min(perEvent, fft->capacity() - first);
    event->valueType = VT_DEMOD_SAMPLE;
    event->count = static_cast<uint32_t>(count);
    event->value = event->data;
    event->length = count * sizeof(qvDemodSample);
    for (uint64_t i = 0; i < count; ++i) {
      qvDemodSample s;
      s.timestamp = (first + i + 1) * ticksPerSample;
      const std::complex<double> z = sampleAt(first + i);
      s.x = z.real();
      s.y = z.imag();
      s.frequency = 1e5;
      std::memcpy(event->data + i * sizeof(qvDemodSample), &s, sizeof(s));
    }
    fft->takeSamples(*event);
  }
  // Through the progressive stages to the full length.
  while (fft->length() != fft->capacity()) {
    fft->computeDueFFT();
  }
  return fft;
}

void BM_BinaryFFTFull(benchmark::State& state) {
  const auto fft = fullBinaryFFT(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) {
    fft->doFFT();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fft->capacity()));
}
BENCHMARK(BM_BinaryFFTFull)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_PlainFFTWWithReadyWindow(benchmark::State& state) {
  const size_t n = size_t{1} << state.range(0);
  FFTWComplexToComplex plan;
  plan.setSize(n);
  std::vector<std::complex<double>> samples(n);
  std::vector<double> window(n);
  const auto hann = createFFTWindow(FFT_WINDOW_HANN, n);
  for (size_t k = 0; k < n; ++k) {
    samples[k] = sampleAt(k);
    window[k] = hann->value(k);
  }
  for (auto _ : state) {
    for (size_t k = 0; k < n; ++k) {
      plan.input[k] = window[k] * samples[k];
    }
    plan.execute();
    benchmark::DoNotOptimize(plan.output.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_PlainFFTWWithReadyWindow)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
