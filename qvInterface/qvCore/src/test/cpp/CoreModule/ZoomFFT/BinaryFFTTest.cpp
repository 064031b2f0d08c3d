// The zoom FFT of one demodulator against numpy.fft: every input mode on a
// 16-point record, the frequency axis, the filter response and header, the
// progressive and full-length schedule with overlap, restarts on gaps, a
// ring that wrapped while filling, and the refused modes and windows.

#include "../../CoreNode/NumpyOracle.hpp"

#include "CoreModule/ZoomFFT/BinaryFFT.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "DemodulatorFilter.hpp"
#include "FFT/FFTWindow.hpp"
#include "QVEvent.hpp"
#include "QVValueType.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// Builds a synthetic tone, packs it into events and checks the spectra that come out, mostly
// against numpy. The calls go in a fixed order: takeSamples() fills a ring, computeDueFFT()
// transforms it if enough samples are there and says whether it did, and fillSpectrumWave() then
// writes the result. Samples are numbered by a running index, so consecutive events join without a
// gap and a skipped index makes one.
constexpr double zoomTimeBase = 1e-6;
// 100 ticks of 1e-6 s are 1e-4 s between samples, a rate of 10 kHz.
constexpr uint64_t zoomSpacing = 100;
/// 1 / (16 * 1e-6 s * 100): the bin spacing of a 16-point spectrum.
constexpr double zoomResolution16 = 625.0;

/// Demodulator samples k = first ... first + count - 1 of a tone whose phase
/// turns by 2.5 rad per sample (wrapping every few samples), with a varying
/// amplitude and frequency.
std::vector<qvDemodSample> zoomToneSamples(uint64_t first, size_t count, uint64_t timestampOffset = 0) {
  std::vector<qvDemodSample> samples(count);
  for (size_t i = 0; i < count; ++i) {
    // The running index, not the position in this event, drives the tone, so split events give the
    // same samples as one long event.
    const double k = static_cast<double>(first + i);
    // Stays between 0.7 and 1.3. It never reaches zero, where the phase would be undefined, and
    // the phase step of 2.5 rad is below pi, so unwrapping recovers it.
    const double amplitude = 1.0 + 0.3 * std::cos(0.8 * k);
    // The offset moves the timestamps alone and leaves the signal as it is.
    samples[i].timestamp = 1000 + (first + i) * zoomSpacing + timestampOffset;
    samples[i].x = amplitude * std::cos(2.5 * k);
    samples[i].y = amplitude * std::sin(2.5 * k);
    samples[i].frequency = 1000.0 + 10.0 * std::sin(k);
  }
  return samples;
}

std::unique_ptr<QVEvent> zoomDemodEvent(const std::vector<qvDemodSample>& samples) {
  auto event = std::make_unique<QVEvent>();
  event->valueType = VT_DEMOD_SAMPLE;
  event->count = static_cast<uint32_t>(samples.size());
  // The value pointer aims into the event's own buffer, so the event stays in one place on the
  // heap and is handed on by unique_ptr. A copy would still point into the original.
  event->value = event->data;
  event->length = samples.size() * sizeof(qvDemodSample);
  std::memcpy(event->data, samples.data(), event->length);
  return event;
}

std::vector<double> zoomField(const std::vector<qvDemodSample>& samples, double qvDemodSample::*member) {
  std::vector<double> values;
  for (const auto& s : samples) {
    values.push_back(s.*member);
  }
  return values;
}

// The full length is 2^bit points: 4 gives 16, 6 gives 64. What is not set here keeps its default,
// and tests that need more change the returned settings.
BinaryFFTSettings zoomSettings(uint64_t bit, uint64_t mode, uint32_t window = FFT_WINDOW_RECTANGULAR) {
  BinaryFFTSettings settings;
  settings.bit = bit;
  settings.mode = mode;
  settings.window = window;
  settings.timeBase = zoomTimeBase;
  return settings;
}

// Real parts first, then imaginary parts, the order in which the numpy expressions concatenate
// theirs.
std::vector<double> zoomConcatenated(const CoreSpectrumWave& wave, const char* first, const char* second) {
  std::vector<double> values = wave.getVector(first);
  const std::vector<double>& more = wave.getVector(second);
  values.insert(values.end(), more.begin(), more.end());
  return values;
}

struct ZoomModeCase {
  uint64_t mode;
  // The complex mode drops bin 8 of the 16, leaving 15 bins symmetric about zero. The others
  // transform real input, which has 16 / 2 + 1 = 9 bins.
  size_t points;
  /// numpy's spectrum F of the 16 samples: S complex, U the unwrapped phase
  /// less its line, W the single-sided factors, f the frequencies.
  const char* spectrum;
};

// Mode 0 lists bins 9..15 (the negative frequencies), then 0..7.
const ZoomModeCase zoomModeCases[] = {
    {ZOOMFFT_MODE_COMPLEX, 15, "np.fft.fft(S)[np.r_[9:16, 0:8]] / 16"},
    {ZOOMFFT_MODE_AMPLITUDE, 9, "np.fft.rfft(np.abs(S)) / 16 * W"},
    {ZOOMFFT_MODE_PHASE, 9, "np.fft.rfft(U) / 16 * W"},
    {ZOOMFFT_MODE_FREQUENCY, 9, "np.fft.rfft(f) / 16 * W"},
    {ZOOMFFT_MODE_DEVIATION, 9, "np.fft.rfft(U) / 16 * W * np.arange(9) * 625.0"},
};

TEST(BinaryFFT, EveryModeMatchesNumpy) {
  const std::vector<qvDemodSample> samples = zoomToneSamples(0, 16);
  for (const ZoomModeCase& c : zoomModeCases) {
    BinaryFFT fft(zoomSettings(4, c.mode));
    fft.takeSamples(*zoomDemodEvent(samples));
    ASSERT_TRUE(fft.computeDueFFT());
    // Made for 16 points; filling it sets samplecount to the number the mode really yields, 15 or
    // 9.
    CoreSpectrumWave wave(SPECTRUM_RESULT_ZOOMFFT, 16);
    fft.fillSpectrumWave(wave);
    ASSERT_EQ(wave.samplecount, c.points);
    // The lambdas name the intermediate results, innermost last. The phase p loses the straight
    // line through its first and last value, so U is 0 at both ends. W leaves bin 0 alone and
    // doubles bins 1 to 8, the last one included.
    const std::string expression =
        std::string("(lambda S, f, W: (lambda U: (lambda F: np.concatenate([F.real, F.imag]))(") + c.spectrum +
        "))((lambda p: p - np.arange(16) * (p[-1] - p[0]) / 15 - p[0])(np.unwrap(np.angle(S)))))"
        "(a[0] + 1j * a[1], a[2], np.r_[1, np.full(8, 2.0)])";
    const std::vector<double> expected = numpyEvaluate(
        expression, {zoomField(samples, &qvDemodSample::x), zoomField(samples, &qvDemodSample::y),
                     zoomField(samples, &qvDemodSample::frequency)});
    // The tolerance follows the largest value, because bins close to zero hold mostly rounding
    // error and would fail a tolerance relative to themselves.
    double peak = 0.0;
    for (const double v : expected) {
      peak = std::max(peak, std::abs(v));
    }
    expectNear(zoomConcatenated(wave, "x", "y"), expected, 1e-12 * peak);
    const auto& x = wave.getVector("x");
    const auto& y = wave.getVector("y");
    const auto& r = wave.getVector("r");
    const auto& grid = wave.getVector("grid");
    // The complex axis runs from -7 * 625 = -4375 Hz to 4375 Hz, the others from 0 to 8 * 625 =
    // 5000 Hz.
    const double lowest = c.mode == ZOOMFFT_MODE_COMPLEX ? -7.0 : 0.0;
    for (size_t i = 0; i < c.points; ++i) {
      EXPECT_DOUBLE_EQ(r[i], std::hypot(x[i], y[i]));
      EXPECT_DOUBLE_EQ(grid[i], (lowest + static_cast<double>(i)) * zoomResolution16) << "mode " << c.mode;
    }
    // This mode multiplies each bin by its frequency, which is 0 for the first one, so the result
    // is exactly zero.
    if (c.mode == ZOOMFFT_MODE_DEVIATION) {
      EXPECT_EQ(r[0], 0.0);
    }
  }
}

TEST(BinaryFFT, HeaderAndFilterResponseDescribeTheSpectrum) {
  BinaryFFTSettings settings = zoomSettings(4, ZOOMFFT_MODE_COMPLEX, FFT_WINDOW_HANN);
  // Puts the grid at absolute frequencies, shifted by the centre; the response check below has to
  // subtract it again.
  settings.absolute = true;
  settings.timeConstant = 1e-3;
  settings.filterOrder = 3;
  settings.overlap = 0.25;
  BinaryFFT fft(settings);
  const std::vector<qvDemodSample> samples = zoomToneSamples(0, 16);
  fft.takeSamples(*zoomDemodEvent(samples));
  ASSERT_TRUE(fft.computeDueFFT());
  CoreSpectrumWave wave(SPECTRUM_RESULT_ZOOMFFT, 16);
  fft.fillSpectrumWave(wave);
  // The centre is the frequency of the last sample, not a mean, although the frequency varies over
  // the record.
  const double centre = samples.back().frequency;
  EXPECT_EQ(wave.flags, 12);
  EXPECT_EQ(wave.sampleformat, 1);
  EXPECT_EQ(wave.spectrummode, 0);
  EXPECT_EQ(wave.window, FFT_WINDOW_HANN);
  EXPECT_EQ(wave.center, centre);
  EXPECT_DOUBLE_EQ(wave.rate, 1e4);
  EXPECT_DOUBLE_EQ(wave.resolution, zoomResolution16);
  // The equivalent noise bandwidth of a Hann window is 1.5 bins.
  EXPECT_EQ(wave.nenbw, 1.5);
  EXPECT_EQ(wave.overlap, 0.25);
  EXPECT_EQ(wave.timestamp, samples.back().timestamp);
  DemodulatorFilter filter;
  filter.setOrder(3);
  EXPECT_DOUBLE_EQ(wave.bandwidth, filter.tcToBwNEBW(1e-3));
  const auto& grid = wave.getVector("grid");
  const auto& response = wave.getVector("filter");
  for (size_t i = 0; i < wave.samplecount; ++i) {
    const double omegaTau = 2.0 * M_PI * (grid[i] - centre) * 1e-3;
    // The amplitude response of three equal low-pass stages, hence the exponent -3/2. At the top
    // bin, 4375 Hz off the centre, omegaTau is about 27.5 and the response about 4.8e-5, which
    // makes the rejection below about 86.4 dB.
    EXPECT_NEAR(response[i], std::pow(1.0 + omegaTau * omegaTau, -1.5), 1e-14) << i;
  }
  EXPECT_DOUBLE_EQ(wave.aliasingreject, -20.0 * std::log10(response.back()));
}

TEST(BinaryFFT, ZeroTimeConstantPassesEverything) {
  BinaryFFT fft(zoomSettings(4, ZOOMFFT_MODE_AMPLITUDE));
  fft.takeSamples(*zoomDemodEvent(zoomToneSamples(0, 16)));
  ASSERT_TRUE(fft.computeDueFFT());
  CoreSpectrumWave wave(SPECTRUM_RESULT_ZOOMFFT, 16);
  fft.fillSpectrumWave(wave);
  for (const double value : wave.getVector("filter")) {
    EXPECT_EQ(value, 1.0);
  }
  // -20 * log10(1) = 0: without attenuation at the edge nothing is rejected.
  EXPECT_EQ(wave.aliasingreject, 0.0);
  EXPECT_EQ(wave.flags, 8);
}

/// Feeds `events` events of `size` samples; the FFT length after each
/// (0: none computed), negative when final.
std::vector<int64_t> zoomScheduleOf(BinaryFFT& fft, size_t events, size_t size, uint64_t& next) {
  std::vector<int64_t> lengths;
  for (size_t e = 0; e < events; ++e) {
    fft.takeSamples(*zoomDemodEvent(zoomToneSamples(next, size)));
    // `next` carries over to the following call, so a test can continue the stream or add to it to
    // leave a gap.
    next += size;
    // At most one spectrum is asked for per event, and length() and final() are looked at only
    // after this call.
    const bool computed = fft.computeDueFFT();
    const auto length = static_cast<int64_t>(fft.length());
    lengths.push_back(!computed ? 0 : fft.final() ? -length : length);
  }
  return lengths;
}

TEST(BinaryFFT, SpectraGrowThenRepeatAfterTheNewSamplesOfOneLoop) {
  struct ScheduleCase {
    double overlap;
    std::vector<int64_t> lengths;
  };
  // Events of 8 samples, 2^6 points: 16 and 32 points on the way, then one
  // loop per 64 new samples, or per 16 with overlap 0.75.
  const ScheduleCase cases[] = {
      {0.0, {0, 16, 0, 32, 0, 0, 0, -64, 0, 0, 0, 0, 0, 0, 0, -64}},
      {0.75, {0, 16, 0, 32, 0, 0, 0, -64, 0, -64, 0, -64, 0, -64, 0, -64}},
  };
  for (const ScheduleCase& c : cases) {
    BinaryFFTSettings settings = zoomSettings(6, ZOOMFFT_MODE_COMPLEX);
    settings.overlap = c.overlap;
    BinaryFFT fft(settings);
    uint64_t next = 0;
    // 48 samples give no spectrum, as the lengths double from 16 to 64. An overlap of 0.75 keeps
    // 48 of 64 samples, so 16 new ones, two events, are enough for the next loop.
    EXPECT_EQ(zoomScheduleOf(fft, c.lengths.size(), 8, next), c.lengths) << c.overlap;
  }
}

TEST(BinaryFFT, GapRestartsTheSpectrumAtSixteenPoints) {
  BinaryFFT fft(zoomSettings(6, ZOOMFFT_MODE_COMPLEX));
  uint64_t next = 0;
  EXPECT_EQ(zoomScheduleOf(fft, 4, 8, next), (std::vector<int64_t>{0, 16, 0, 32}));
  // Five samples are left out, so the next timestamp comes 600 ticks after the last one instead of
  // 100.
  next += 5;
  EXPECT_EQ(zoomScheduleOf(fft, 1, 8, next), (std::vector<int64_t>{0}));
  // Only the event after the gap is left; the 32 samples before it are gone.
  EXPECT_EQ(fft.ringSize(), 8u);
  EXPECT_EQ(zoomScheduleOf(fft, 3, 8, next), (std::vector<int64_t>{16, 0, 32}));
  // Another spacing restarts too; the spacing is then measured anew.
  fft.takeSamples(*zoomDemodEvent(zoomToneSamples(next, 8, 50)));
  EXPECT_EQ(fft.ringSize(), 8u);
}

TEST(BinaryFFT, RestartEmptiesTheRing) {
  BinaryFFT fft(zoomSettings(4, ZOOMFFT_MODE_COMPLEX));
  uint64_t next = 0;
  EXPECT_EQ(zoomScheduleOf(fft, 1, 16, next), (std::vector<int64_t>{-16}));
  fft.restart();
  // The next loop would be due after 16 new samples anyway, so the empty ring is what shows that
  // the restart worked.
  EXPECT_EQ(fft.ringSize(), 0u);
  // After a restart the first event measures the spacing; continuous again.
  EXPECT_EQ(zoomScheduleOf(fft, 1, 16, next), (std::vector<int64_t>{-16}));
}

TEST(BinaryFFT, WrappedRingGivesTheOldestSamplesInTimeOrder) {
  // 40 samples into a ring of 32: it holds samples 8 ... 39, the oldest first
  // at the write index, and the first stage takes samples 8 ... 23.
  BinaryFFT fft(zoomSettings(5, ZOOMFFT_MODE_COMPLEX));
  const std::vector<qvDemodSample> samples = zoomToneSamples(0, 40);
  fft.takeSamples(*zoomDemodEvent(samples));
  ASSERT_TRUE(fft.computeDueFFT());
  // Although the ring is full with 32 samples, the first spectrum is still the 16-point stage.
  ASSERT_EQ(fft.length(), 16u);
  CoreSpectrumWave wave(SPECTRUM_RESULT_ZOOMFFT, 32);
  fft.fillSpectrumWave(wave);
  const std::vector<qvDemodSample> oldest(samples.begin() + 8, samples.begin() + 24);
  expectNear(zoomConcatenated(wave, "x", "y"),
             numpyEvaluate("(lambda F: np.concatenate([F.real, F.imag]))(np.fft.fft(a[0] + 1j * a[1])"
                           "[np.r_[9:16, 0:8]] / 16)",
                           {zoomField(oldest, &qvDemodSample::x), zoomField(oldest, &qvDemodSample::y)}),
             1e-12);
}

TEST(BinaryFFT, UnknownModesAndWindowsAreRefused) {
  struct RefusedCase {
    uint64_t mode;
    uint32_t window;
    const char* message;
  };
  const RefusedCase cases[] = {
      {5, FFT_WINDOW_HANN, "Illegal mode setting for zoom FFT."},
      {0, 4, "Unknown FFT window function."},
  };
  for (const RefusedCase& c : cases) {
    BinaryFFT fft(zoomSettings(4, c.mode, c.window));
    // Constructing and feeding accept the bad setting; the refusal comes from computeDueFFT(). The
    // full 16 samples are needed so that a spectrum is due at all.
    fft.takeSamples(*zoomDemodEvent(zoomToneSamples(0, 16)));
    EXPECT_EQ(thrownMessage([&] { fft.computeDueFFT(); }), c.message);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
