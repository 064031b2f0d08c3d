/*
 * Computes the spectra of acquisition jobs. Each run() call takes at most one job from the input
 * queue, transforms the signals of its rows in place and passes the job to the output queue.
 * transform() picks length, window and plan for a signal, fills the FFT input and stores the
 * spectrum with its scaling figures. Buffers, plans and windows are kept per signal name, so later
 * jobs can reuse them.
 */
#include "CoreModule/DataAcquisition/FFTCalcImpl.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace vextro {
namespace impl {

namespace {

constexpr double fftPi = 3.141592653589793;
constexpr double fftNaN = std::numeric_limits<double>::quiet_NaN();

/// The largest power of two not above n; 1 below 2.
uint64_t powerOfTwoFloor(uint64_t n) {
  // The index of the highest set bit gives the power: 1000 has 54 leading zeros, so the shift is 9
  // and the result 512. Small n is handled apart because the builtin is undefined for 0.
  return n < 2 ? 1 : uint64_t(1) << (63 - __builtin_clzll(n));
}

void fillNaN(FFTMetaData& signal, size_t size) {
  signal.spectrum.assign(size, std::complex<double>(fftNaN, fftNaN));
}

/// input[i] = w(i) * (u(i) - line(i)), u the unwrapped phase: steps beyond
/// pi turn by 2 pi; the line runs through the first and last point.
void windowUnwrappedPhase(const std::vector<double>& x, const FFTWindow& window, size_t n, double* input) {
  double turns = 0.0;
  input[0] = x[0];
  for (size_t i = 1; i < n; ++i) {
    // Steps are taken between the raw phases, while turns adds up the corrections: from 3.0 to
    // -3.0 the step is -6, so 2 pi is added and the point becomes about 3.283.
    const double step = x[i] - x[i - 1];
    if (step < -fftPi) {
      turns += 2.0 * fftPi;
    } else if (step > fftPi) {
      turns -= 2.0 * fftPi;
    }
    input[i] = x[i] + turns;
  }
  // Saved before the last loop overwrites input[0]. The slope divides by n - 1, so the caller must
  // pass at least 2 points.
  const double first = input[0];
  const double slope = (input[n - 1] - first) / static_cast<double>(n - 1);
  for (size_t i = 0; i < n; ++i) {
    input[i] = window.value(i) * (input[i] - static_cast<double>(i) * slope - first);
  }
}

} // namespace

FFTCalcImpl::FFTCalcImpl(ChildExceptionSlot* workerContext, std::shared_ptr<MetaDataQueues> queues)
    : QVBaseImpl("FFTCalc", workerContext), m_queues(std::move(queues)) {
  if (!m_queues) {
    QV_THROW(QVInternalException("FFT worker without job queues."));
  }
}

FFTCalcImpl::~FFTCalcImpl() = default;

void FFTCalcImpl::onStart() {}

void FFTCalcImpl::run() {
  MetaDataQueues::Job job = m_queues->popInput();
  if (!job) {
    // The pause keeps repeated calls from spinning while the queue is empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  process(*job);
  // The job is passed on even if some of its signals were skipped, so the receiving side still
  // gets it.
  m_queues->pushOutput(std::move(job));
}

void FFTCalcImpl::process(TriggerMetaData& job) {
  for (auto& node : job.nodes) {
    if (!node.second) {
      continue;
    }
    NodeTrigMetaData& row = *node.second;
    for (auto& entry : row.signals) {
      transform(row, entry.first, entry.second);
    }
  }
}

void FFTCalcImpl::transform(const NodeTrigMetaData& row, const std::string& name, FFTMetaData& signal) {
  std::shared_ptr<RawFFT>& raw = m_rawFFTs[name];
  if (!raw) {
    raw = std::make_shared<RawFFT>();
  }
  const bool complexPair = signal.complexMode == 1;
  const uint64_t columns = powerOfTwoFloor(row.timestamps.size());
  uint64_t n = columns;
  if (row.preview) {
    // Never more points than the row has columns, whatever the count says.
    n = std::min(powerOfTwoFloor(row.sampleCount), columns);
    // A preview uses only the part of the row filled so far: 1024 columns with 300 samples give n
    // = 256 and a decimation of 4.
    signal.decimation = columns / n;
  }
  signal.fftLength = n;
  // Counted from the full row, not from n, so a preview reports the same number of bins as the
  // final row: for 1024 columns 513, or 1023 for a complex pair.
  signal.binCount = complexPair ? columns - 1 : columns / 2 + 1;
  // Both indices are checked for real signals too, so imagIndex must name an existing row even
  // where its values are not used.
  if (signal.sourceIndex >= row.values.size() || signal.imagIndex >= row.values.size()) {
    QV_LOG(error) << "Source signal index out of bounds. Skipped FFT calculation.";
    return;
  }
  // A real input has a symmetric spectrum, so n / 2 + 1 bins hold all of it; a complex pair needs
  // all n.
  const size_t outputSize = complexPair ? n : n / 2 + 1;
  // No window of 0 or 1 points: its coefficients would divide by 0.
  if (n < 2) {
    fillNaN(signal, outputSize);
    return;
  }
  const std::vector<double>& x = row.values[signal.sourceIndex];
  const std::vector<double>& y = row.values[signal.imagIndex];
  if (x.size() < n || y.size() < n) {
    QV_LOG(error) << "Signal rows of " << name << " are shorter than the grid. Skipped FFT calculation.";
    return;
  }
  std::shared_ptr<const FFTWindow> window;
  try {
    window = raw->windows.get(static_cast<uint32_t>(signal.window), n);
  } catch (const QVAPIException& e) {
    QV_LOG(error) << e.what();
    fillNaN(signal, outputSize);
    return;
  }
  FFTWBase& plan = complexPair ? static_cast<FFTWBase&>(raw->complexFFT) : raw->realFFT;
  // Must come before the input is filled, as the buffers get their size here. A size of 0
  // afterwards means that there is no plan.
  plan.setSize(n);
  if (plan.size() == 0) {
    QV_LOG(error) << "No FFT plan for " << n << " points of " << name << ". Spectrum set to NaN.";
    fillNaN(signal, outputSize);
    return;
  }
  if (complexPair) {
    FFTWComplexVector& input = raw->complexFFT.input;
    for (size_t i = 0; i < n; ++i) {
      const double w = window->value(i);
      input[i] = std::complex<double>(w * x[i], w * y[i]);
    }
  } else if (signal.complexMode == 2 || signal.complexMode == 3) {
    windowUnwrappedPhase(x, *window, n, raw->realFFT.input());
  } else {
    window->apply(x.data(), raw->realFFT.input(), n);
  }
  plan.execute();
  const FFTWComplexVector& output = complexPair ? raw->complexFFT.output : raw->realFFT.output();
  signal.spectrum.assign(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(outputSize));
  // The spectrum is stored unscaled. This factor undoes the growth with n and the window's
  // attenuation: 1024 points and a coherent gain of 0.5 give 2 / 1024.
  signal.amplitudeScale = (1.0 / window->coherentGain()) / static_cast<double>(n);
  signal.nenbw = window->nenbw();
}

} // namespace impl
} // namespace vextro
