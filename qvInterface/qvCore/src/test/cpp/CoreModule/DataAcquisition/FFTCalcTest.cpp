/*
 * Feeds hand-built jobs through the FFT step and checks lengths, bin counts, scaling, spectra and
 * the behaviour on bad requests. A job carries one row of samples and a map of named requests, and
 * the worker writes each result back into the request it came from. Most tests run the worker by
 * hand on the test thread, one queued job per run, so the result can be read as soon as the run
 * returns. The last test starts a real worker thread instead and polls the output queue.
 */
#include "CoreModule/DataAcquisition/FFTCalc.hpp"
#include "CoreModule/DataAcquisition/FFTCalcImpl.hpp"

#include "ChildExceptionSlot.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <thread>

namespace vextro {
namespace {

using impl::FFTCalcImpl;
using testing::LogCapture;

constexpr double fftTestPi = 3.141592653589793;

// One job with one row of `cols` columns holding the given signal rows.
std::shared_ptr<TriggerMetaData> fftJob(std::vector<std::vector<double>> values, size_t cols,
                                        std::map<std::string, FFTMetaData> signals, tickType timestamp = 0) {
  // The row count has to be read here, because the next line moves `values` away.
  auto row = std::make_shared<NodeTrigMetaData>(values.size(), cols);
  row->values = std::move(values);
  row->signals = std::move(signals);
  auto job = std::make_shared<TriggerMetaData>();
  job->timestamp = timestamp;
  job->nodes["/dev8/demods/0/sample"] = row;
  return job;
}

// Both indices count signal rows of the job. `imag` matters to the tests only with complexMode 1,
// where row `source` is the real part and row `imag` the imaginary part.
FFTMetaData fftRequest(int32_t window, int32_t complexMode = 0, uint64_t source = 0, uint64_t imag = 0) {
  FFTMetaData f;
  f.window = window;
  f.complexMode = complexMode;
  f.sourceIndex = source;
  f.imagIndex = imag;
  return f;
}

// `cycles` counts whole periods over the n points, so without a window the tone falls exactly on a
// bin: fftTone(512, 3) peaks at bin 3 and at its mirror 512 - 3 = 509.
std::vector<double> fftTone(size_t n, double cycles, double offset = 0.0) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = offset + std::cos(2 * fftTestPi * cycles * static_cast<double>(i) / static_cast<double>(n));
  }
  return x;
}

class FFTCalcStep : public ::testing::Test {
protected:
  // Passes one job through the queues and returns its request with the result filled in. The
  // reference points into the job that `out` keeps alive, and the next call replaces `out`, so a
  // test that needs an earlier result after another call has to copy it.
  FFTMetaData& transformed(const std::shared_ptr<TriggerMetaData>& job, const std::string& name = "x") {
    queues->pushInput(job);
    worker.run();
    out = queues->popOutput();
    EXPECT_EQ(out, job);
    return out->nodes.begin()->second->signals.at(name);
  }

  // Members are initialised in the order of declaration, and the worker takes both the slot and
  // the queues, so these have to stay above it.
  ChildExceptionSlot slot;
  std::shared_ptr<MetaDataQueues> queues = std::make_shared<MetaDataQueues>();
  FFTCalcImpl worker{&slot, queues};
  std::shared_ptr<TriggerMetaData> out;
};

TEST_F(FFTCalcStep, RealAndComplexRowsOfAGrid) {
  const std::vector<double> ones(512, 1.0);
  const std::vector<double> y = fftTone(512, 3);
  FFTMetaData& real = transformed(fftJob({ones, y}, 512, {{"x", fftRequest(1)}}));
  // 512 columns are already a power of two, so all are used, and a real input gives 512 / 2 + 1 =
  // 257 bins. The scale is 1 / (512 * 0.5), as this window averages about one half.
  EXPECT_EQ(real.fftLength, 512u);
  EXPECT_EQ(real.binCount, 257u);
  EXPECT_EQ(real.decimation, 1u);
  EXPECT_DOUBLE_EQ(real.amplitudeScale, 1.0 / 256);
  EXPECT_DOUBLE_EQ(real.nenbw, 1.5);
  ASSERT_EQ(real.spectrum.size(), 257u);
  // A constant 1 gives the window's sum at DC.
  double windowSum = 0;
  // The divisor is 511, not 512, so the window is zero at both ends. The sum is 255.5, slightly
  // less than the 256 behind amplitudeScale.
  for (size_t i = 0; i < 512; ++i) {
    windowSum += 0.5 - 0.5 * std::cos(2 * fftTestPi * static_cast<double>(i) / 511);
  }
  EXPECT_NEAR(real.spectrum[0].real(), windowSum, 1e-9);

  FFTMetaData& pair = transformed(fftJob({ones, y}, 512, {{"xiy", fftRequest(0, 1, 0, 1)}}), "xiy");
  EXPECT_EQ(pair.fftLength, 512u);
  // For a complex input binCount is one less than the number of stored values, so the two must not
  // be used interchangeably.
  EXPECT_EQ(pair.binCount, 511u);
  EXPECT_DOUBLE_EQ(pair.amplitudeScale, 1.0 / 512);
  ASSERT_EQ(pair.spectrum.size(), 512u);
  // The constant real part adds up to 512 at DC. The tone is the imaginary part, so its 512 / 2 =
  // 256 shows up as imaginary values in bins 3 and 509.
  EXPECT_NEAR(pair.spectrum[0].real(), 512.0, 1e-9);
  EXPECT_NEAR(pair.spectrum[3].imag(), 256.0, 1e-9);
  EXPECT_NEAR(pair.spectrum[509].imag(), 256.0, 1e-9);
}

TEST_F(FFTCalcStep, OnlyThePowerOfTwoPrefixIsTransformed) {
  std::vector<double> x = fftTone(600, 7);
  // This is a copy and not a reference, since the second call below replaces the job the result
  // lives in.
  const FFTMetaData first512 =
      transformed(fftJob({std::vector<double>(x.begin(), x.begin() + 512)}, 512, {{"x", fftRequest(3)}}));
  // The largest power of two within 600 columns is 512. The huge values behind it would change
  // every comparison below if one of them were read.
  for (size_t i = 512; i < 600; ++i) {
    x[i] = 1e6;
  }
  const FFTMetaData& all = transformed(fftJob({x}, 600, {{"x", fftRequest(3)}}));
  EXPECT_EQ(all.fftLength, 512u);
  EXPECT_EQ(all.binCount, 257u);
  EXPECT_EQ(all.spectrum, first512.spectrum);
}

TEST_F(FFTCalcStep, PreviewRowsTransformTheirSamples) {
  struct Case {
    uint64_t sampleCount;
    uint64_t n;
    uint64_t decimation;
  };
  // The points used are the largest power of two within both sampleCount and the 512 columns, and
  // at least 1. With 100 samples that is 64, and the decimation is 512 / 64 = 8. With 5000 samples
  // the columns are the limit.
  for (const Case& c :
       {Case{100, 64, 8}, Case{512, 512, 1}, Case{5000, 512, 1}, Case{1, 1, 512}, Case{0, 1, 512}}) {
    auto job = fftJob({fftTone(512, 2)}, 512, {{"x", fftRequest(1)}});
    job->nodes.begin()->second->preview = true;
    job->nodes.begin()->second->sampleCount = c.sampleCount;
    const FFTMetaData& f = transformed(job);
    SCOPED_TRACE("sampleCount " + std::to_string(c.sampleCount));
    EXPECT_EQ(f.fftLength, c.n);
    EXPECT_EQ(f.decimation, c.decimation);
    // binCount follows the 512 columns of the row even when fewer points are transformed, while
    // the spectrum holds only n / 2 + 1 values, 33 for 64 points.
    EXPECT_EQ(f.binCount, 257u);
    ASSERT_EQ(f.spectrum.size(), c.n / 2 + 1);
    EXPECT_EQ(std::isnan(f.spectrum[0].real()), c.n < 2);
  }
}

TEST_F(FFTCalcStep, RowsBelowTwoColumnsGiveNaN) {
  // An empty row and a row of one column end alike: length 1 and a single NaN value, so readers
  // still find one bin.
  for (size_t cols : {0, 1}) {
    const FFTMetaData& f =
        transformed(fftJob({std::vector<double>(cols, 1.0)}, cols, {{"x", fftRequest(1)}}));
    EXPECT_EQ(f.fftLength, 1u);
    ASSERT_EQ(f.spectrum.size(), 1u);
    EXPECT_TRUE(std::isnan(f.spectrum[0].real()));
  }
}

TEST_F(FFTCalcStep, PhaseIsUnwrappedAndLessItsLine) {
  // A ramp of 0.9 rad per column wrapped into (-pi, pi]: after unwrapping it
  // is a straight line, which the line removal takes out entirely.
  std::vector<double> ramp(256);
  for (size_t i = 0; i < ramp.size(); ++i) {
    // Column 4, for example, is 3.6 rad and is stored as 3.6 - 2 pi, about -2.68. Without
    // unwrapping, such jumps would leave energy in many bins.
    ramp[i] = std::remainder(0.9 * static_cast<double>(i), 2 * fftTestPi);
  }
  for (int32_t mode : {2, 3}) {
    const FFTMetaData& f = transformed(fftJob({ramp}, 256, {{"theta", fftRequest(0, mode)}}), "theta");
    ASSERT_EQ(f.spectrum.size(), 129u);
    for (const auto& v : f.spectrum) {
      EXPECT_NEAR(std::abs(v), 0.0, 1e-9);
    }
  }
}

TEST_F(FFTCalcStep, BadSourceIndexSkipsOnlyThatSignal) {
  LogCapture log(logging::error);
  // The row has signals 0 and 1 only, so the imaginary index 2 is the first one out of range.
  FFTMetaData bad = fftRequest(1, 1, 0, 2);
  // The map sorts "bad" before "x", so a walk in map order meets the faulty request first and has
  // to carry on after it.
  auto job = fftJob({fftTone(64, 1), fftTone(64, 2)}, 64, {{"bad", bad}, {"x", fftRequest(1)}});
  const FFTMetaData& x = transformed(job);
  EXPECT_EQ(x.spectrum.size(), 33u);
  const FFTMetaData& skipped = out->nodes.begin()->second->signals.at("bad");
  EXPECT_TRUE(skipped.spectrum.empty());
  EXPECT_EQ(skipped.amplitudeScale, 1.0);
  EXPECT_EQ(log.count("Source signal index out of bounds. Skipped FFT calculation."), 1u);
}

TEST_F(FFTCalcStep, UnknownWindowGivesNaNAndTheWorkerGoesOn) {
  LogCapture log(logging::error);
  // Each of these numbers is refused, yet the spectrum still gets its full 64 / 2 + 1 = 33 values,
  // so its size alone does not tell a failed transform from a good one.
  for (int32_t window : {4, 15, -1}) {
    const FFTMetaData& f = transformed(fftJob({fftTone(64, 1)}, 64, {{"x", fftRequest(window)}}));
    ASSERT_EQ(f.spectrum.size(), 33u);
    for (const auto& v : f.spectrum) {
      EXPECT_TRUE(std::isnan(v.real()) && std::isnan(v.imag()));
    }
  }
  EXPECT_EQ(log.count("Unknown FFT window function."), 3u);
  // The same worker handles this job after three failures, which shows that they leave it usable.
  const FFTMetaData& f = transformed(fftJob({fftTone(64, 1)}, 64, {{"x", fftRequest(16)}}));
  EXPECT_FALSE(std::isnan(f.spectrum[0].real()));
  EXPECT_DOUBLE_EQ(f.nenbw, 1.08197671);
}

TEST_F(FFTCalcStep, WithoutAPlanTheSpectrumIsNaNUntilALaterJobPlans) {
  LogCapture log(logging::error);
  // 256 points exceed this limit, so no plan can be made for the next job.
  setFFTWPlanLengthLimit(128);
  const FFTMetaData& refused = transformed(fftJob({fftTone(256, 1)}, 256, {{"x", fftRequest(1)}}));
  ASSERT_EQ(refused.spectrum.size(), 129u);
  for (const auto& v : refused.spectrum) {
    EXPECT_TRUE(std::isnan(v.real()) && std::isnan(v.imag()));
  }
  EXPECT_EQ(log.count("No FFT plan for 256 points of x. Spectrum set to NaN."), 1u);
  // The limit is set outside the worker and has to be lifted here. The next job has the same
  // length, so a refusal must not be remembered for that length.
  setFFTWPlanLengthLimit(SIZE_MAX);
  const FFTMetaData& planned = transformed(fftJob({fftTone(256, 1)}, 256, {{"x", fftRequest(1)}}));
  for (const auto& v : planned.spectrum) {
    EXPECT_FALSE(std::isnan(v.real()));
  }
  // A real cosine of amplitude 1 is split evenly between bin 1 and its mirror, hence 0.5. The
  // tolerance covers the small gap between the window's true sum and its nominal scale.
  EXPECT_NEAR(std::abs(planned.spectrum[1]) * planned.amplitudeScale, 0.5, 0.01);
}

TEST_F(FFTCalcStep, JobsComeBackInOrderAndPlainJobsUnchanged) {
  std::vector<std::shared_ptr<TriggerMetaData>> jobs;
  for (tickType t = 1; t <= 4; ++t) {
    // Odd timestamps give jobs without requests and even ones a job to transform, so both kinds
    // alternate in the queue.
    jobs.push_back(t % 2 ? fftJob({{1.0, 2.0, 3.0, 4.0}}, 4, {}, t)
                         : fftJob({fftTone(8, 1)}, 8, {{"x", fftRequest(1)}}, t));
    queues->pushInput(jobs.back());
  }
  // A null job takes up a run as well, so five runs are needed for four jobs, and it must not
  // upset the worker.
  queues->pushInput(nullptr);
  for (size_t i = 0; i < 5; ++i) {
    worker.run();
  }
  for (const auto& job : jobs) {
    EXPECT_EQ(queues->popOutput(), job);
  }
  EXPECT_EQ(queues->popOutput(), nullptr);
  EXPECT_EQ(jobs[0]->nodes.begin()->second->values, (std::vector<std::vector<double>>{{1.0, 2.0, 3.0, 4.0}}));
  EXPECT_TRUE(jobs[0]->nodes.begin()->second->signals.empty());
}

TEST(FFTCalcThread, WorkerThreadTransformsQueuedJobs) {
  ChildExceptionSlot slot;
  auto queues = std::make_shared<MetaDataQueues>();
  FFTCalc worker(&slot, queues);
  worker.start();
  constexpr size_t jobCount = 20;
  for (size_t i = 0; i < jobCount; ++i) {
    queues->pushInput(fftJob({fftTone(256, static_cast<double>(i))}, 256, {{"x", fftRequest(1)}}, i));
  }
  std::vector<std::shared_ptr<TriggerMetaData>> done;
  // The deadline turns a stuck worker into a failed count below instead of a test that hangs. An
  // empty output queue yields null, so the loop sleeps briefly and asks again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.size() < jobCount && std::chrono::steady_clock::now() < deadline) {
    if (auto job = queues->popOutput()) {
      done.push_back(job);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  worker.stop();
  // stop() is followed by a wait for the thread to end, so the exception check at the bottom
  // covers its whole run.
  while (!worker.isFinished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(done.size(), jobCount);
  for (size_t i = 0; i < jobCount; ++i) {
    EXPECT_EQ(done[i]->timestamp, i);
    EXPECT_EQ(done[i]->nodes.begin()->second->signals.at("x").spectrum.size(), 129u);
  }
  EXPECT_FALSE(worker.exceptionOccurred());
}

} // namespace
} // namespace vextro
