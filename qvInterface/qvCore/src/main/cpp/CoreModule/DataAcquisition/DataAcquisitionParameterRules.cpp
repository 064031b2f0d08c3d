// What the data acquisition module does when its parameters change, on the
// module thread: buffer geometry, trigger window, grid shape, spectrum mode
// and the device.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreConnection/PollFlags.hpp"
#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"
#include "CoreModule/ModuleDevice.hpp"
#include "CoreModule/ModulePath.hpp"
#include "DemodulatorFilter.hpp"
#include "FFT/FFTWindow.hpp"
#include "Logger.hpp"
#include "NumericConversion.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

// Changes the number of timestamps and, when shrinking, keeps the newest in order. With {50, 60,
// 30, 40} and index 2 the oldest is 30; reduced to 3 entries it becomes {40, 50, 60}, and reduced
// to 1 it becomes {60}.
void resizeTimestampRing(std::vector<uint64_t>& ring, uint64_t& index, size_t entries) {
  if (ring.size() > entries) {
    // Oldest first from `index` on: the newest are [0, index), and before
    // them the end of the vector.
    const auto position = static_cast<std::ptrdiff_t>(std::min<uint64_t>(index, ring.size()));
    const auto count = static_cast<std::ptrdiff_t>(entries);
    std::vector<uint64_t> kept;
    if (count >= position) {
      kept.assign(ring.end() - (count - position), ring.end());
      kept.insert(kept.end(), ring.begin(), ring.begin() + position);
    } else {
      kept.assign(ring.begin() + (position - count), ring.begin() + position);
    }
    ring.swap(kept);
    // The kept entries now run from oldest to newest, so the oldest is at 0.
    index = 0;
  }
  // New slots get 1, the value the constructor also fills the ring with.
  ring.resize(entries, 1);
}

void DataAcquisitionModuleImpl::onChangeEnable() {
  enabled = enableParam->value() != 0;
  if (enabled) {
    resetState();
    clearFinished();
  } else {
    setFinished();
  }
}

void DataAcquisitionModuleImpl::onChangeFlags() {
  const int64_t flags = triggerParams.flags->value();
  // Loss detection is always on; the set with it runs this rule again.
  if ((flags & POLL_DETECT) == 0) {
    triggerParams.flags->set(flags | POLL_DETECT);
    // The run started by the set has already done the rest with the completed flags.
    return;
  }
  pollFlags = static_cast<uint32_t>(flags);
  if (flags & POLL_ALIGN) {
    QV_LOG(warning) << "Flag 'align' (" << POLL_ALIGN << ") is not supported by " << moduleName()
                    << " and will be ignored.";
  }
  if (flags & POLL_FILL) {
    QV_LOG(warning) << "Flag 'fill' (" << POLL_FILL << ") is not supported by " << moduleName()
                    << " and will be ignored.";
  }
}

void DataAcquisitionModuleImpl::onChangeDevice() {
  if (device.empty()) {
    return;
  }
  if (!isDeviceSerial(device)) {
    QV_THROW(QVAPIException("Device serial '" + device + "' is ill formed"));
  }
  // The family is held in a local until the time base has been read, so an exception from either
  // request leaves both old values in place.
  const DeviceFamily_enum family = getDeviceFamily(connection(), device);
  timebase = connection().getDouble(
      PlaceholderMap("device", device).replace("/$device$/system/properties/timebase"));
  deviceFamily = family;
}

void DataAcquisitionModuleImpl::onChangeEndless() {
  triggerSettings.endless = endless;
}

void DataAcquisitionModuleImpl::onChangeForceTrigger() {
  if (forceTrigger) {
    // The request outlives the parameter, which returns to 0 at once. The field is cleared before
    // the set, so a repeated run of this rule finds nothing to do.
    forceTriggerPending = true;
    forceTrigger = false;
    triggerParams.forceTrigger->set(int64_t{0});
  }
}

void DataAcquisitionModuleImpl::onChangeFftWindow() {
  const int64_t window = fftWindowParam->value();
  // Refused before the worker can meet it; the parameter keeps what was set.
  if (window > std::numeric_limits<uint32_t>::max()) {
    QV_THROW(QVAPIException("Unknown FFT window function."));
  }
  // The window is built with a single point just to have its number checked. The new number is
  // stored only if that does not throw.
  createFFTWindow(static_cast<uint32_t>(window), 1);
  fftWindow = static_cast<uint32_t>(window);
}

void DataAcquisitionModuleImpl::onChangeSpectrumEnable() {
  if (spectrumEnabled) {
    resetStateIfRunning();
  }
}

void DataAcquisitionModuleImpl::onChangeFrequencySpan() {
  if (refreshRate > frequencySpan) {
    // Demodulators are set to deliver frequencySpan samples per second, so half of it leaves two
    // samples per refresh: a span of 10 Hz turns a refresh rate of 20 Hz into 5 Hz.
    refreshRate = frequencySpan * 0.5;
    refreshRateParam->set(refreshRate);
  }
  if (spectrumEnabled) {
    resetStateIfRunning();
  }
}

void DataAcquisitionModuleImpl::onChangeAutoBandwidth() {
  // Must run before the flag is cleared, because it does nothing without it. The parameter acts
  // once per request: it goes back to 0, and the remembered request causes the restart.
  forceSpectrumTimeConstants();
  const bool requested = autoBandwidth;
  autoBandwidth = false;
  autoBandwidthParam->set(int64_t{0});
  if (requested) {
    resetStateIfRunning();
  }
}

void DataAcquisitionModuleImpl::onChangeOverlapped() {
  continuousScheduleSet = false;
}

void DataAcquisitionModuleImpl::onChangeHysteresis() {
  triggerSettings.hysteresis = triggerParams.hysteresis->value();
  // The thresholds are derived values, so they are worked out again once the new hysteresis is
  // stored.
  triggerSettings.updateThresholds();
}

void DataAcquisitionModuleImpl::onChangeGridMode() {
  const auto mode = static_cast<uint32_t>(triggerParams.gridMode->value());
  if (mode != triggerSettings.gridMode) {
    // The known sample step is what onChangeGridCols computes the duration from, and it is not
    // carried over to another mode.
    sampleStepKnown = false;
  }
  triggerSettings.gridMode = mode;
}

// In mode 4 the duration follows the columns once the sample step is known: 1000 columns of 64
// ticks at 1 microsecond make 0.064 s. In the other modes it is only raised to its minimum. The
// cell limit comes first and may reduce the rows.
void DataAcquisitionModuleImpl::onChangeGridCols() {
  TriggerSettings& t = triggerSettings;
  limitGridCells();
  if (t.gridMode != 4) {
    checkDurationForColumns();
  } else if (sampleStepKnown) {
    t.duration = static_cast<double>(t.gridCols) * static_cast<double>(sampleStepTicks) * timebase;
    QV_LOG(status) << "Updating duration to " << t.duration << "s (" << sampleStepTicks
                   << ") due to a column size change.";
    triggerParams.duration->set(t.duration);
  }
  resetStateIfRunning();
}

void DataAcquisitionModuleImpl::onChangeGridRows() {
  limitGridCells();
  resetStateIfRunning();
}

void DataAcquisitionModuleImpl::onChangeGridDirection() {
  triggerSettings.gridDirection = static_cast<uint32_t>(triggerParams.gridDirection->value());
}

// Waterfall needs row repetition and switches it on. The field is changed before its parameter, so
// this rule, run again by the set, does not set it a second time.
void DataAcquisitionModuleImpl::onChangeWaterfall() {
  if (waterfall && !triggerSettings.rowRepetition) {
    triggerSettings.rowRepetition = true;
    rowRepetitionParam->set(int64_t{1});
  }
  resetStateIfRunning();
}

void DataAcquisitionModuleImpl::limitGridCells() {
  TriggerSettings& t = triggerSettings;
  // Rounded down so that the product stays within the limit: a limit of 1000 cells with 300
  // columns would allow 3 rows. Columns keep their value and rows give way.
  const uint64_t rows = maxGridCells / std::max<uint64_t>(t.gridCols, 1);
  if (t.gridRows > rows) {
    QV_LOG(warning) << "A grid holds at most " << maxGridCells
                    << " cells. Will change the number of grid rows to " << rows << ".";
    t.gridRows = static_cast<uint32_t>(rows);
    triggerParams.gridRows->set(static_cast<int64_t>(rows));
  }
}

// Fits the buffers to the requested window in a fixed order: minimum duration, buffer length,
// number of buffers, and last the window itself. Taking minBufferSize as 0.02 s, a refresh rate of
// 5 Hz gives buffers of 0.2 s; delay -0.1 s and duration 1 s then need ceil(1.12 / 0.2) = 6, so 7
// buffers are kept.
void DataAcquisitionModuleImpl::updateBufferSize() {
  TriggerSettings& t = triggerSettings;
  checkDurationForColumns();
  if (refreshRate > 0.0) {
    bufferSize = std::max(minBufferSize, 1.0 / refreshRate);
    bufferSizeParam->set(bufferSize);
  }
  // In floating point, so no window overflows the count; NaN takes the most.
  const double needed = std::ceil((std::fabs(t.delay) + t.duration + minBufferSize) / bufferSize);
  // At least 2, because the timestamp ring has one entry less than there are buffers and must not
  // be empty.
  const int64_t count = needed < static_cast<double>(maxBufferCount)
                            ? std::max<int64_t>(2, static_cast<int64_t>(needed) + 1)
                            : maxBufferCount;
  if (count != bufferCount) {
    bufferCount = count;
    bufferCountParam->set(count);
    resizeBufferRing();
  }
  // Has an effect mainly when the count was capped: the window is then cut to what the buffers can
  // hold.
  readjustDelayAndDuration();
  continuousScheduleSet = false;
  restartBufferPeriod();
  QV_LOG(status) << "Updated the Data Acquisition Module buffer size automatically to " << bufferSize
                 << "s in order to match the requested recording time.";
}

// Keeps the window within the span held by all buffers but one, less minBufferSize. The duration
// is preserved where possible and the delay gives way: with a span of 3.9 s, delay 2 and duration
// 3 become 0.9 and 3, while delay 2 and duration 10 become 0 and 3.9.
void DataAcquisitionModuleImpl::readjustDelayAndDuration() {
  TriggerSettings& t = triggerSettings;
  const double span = static_cast<double>(bufferCount - 1) * bufferSize - minBufferSize;
  if (t.delay < -span) {
    t.delay = -span;
    triggerParams.delay->set(t.delay);
  }
  if (t.delay + t.duration > span) {
    QV_LOG(status) << "Readjustment of duration " << span << " " << t.delay + t.duration;
    t.duration = std::min(t.duration, span);
    t.delay = std::min(span - t.duration, t.delay);
    // Both fields are final before either parameter is set, since the rules of these parameters
    // read both.
    triggerParams.delay->set(t.delay);
    triggerParams.duration->set(t.duration);
  }
}

// Raises the duration to one time base tick per column, for example 0.001 s for 1000 columns at 1
// microsecond, and tells whether it did.
bool DataAcquisitionModuleImpl::checkDurationForColumns() {
  TriggerSettings& t = triggerSettings;
  const double minimum = static_cast<double>(t.gridCols) * timebase;
  if (!(minimum > t.duration)) {
    return false;
  }
  QV_LOG(warning)
      << "Duration must not be smaller or equal to zero and must be at least the device time base "
         "times the number of grid columns. Will change it to "
      << minimum;
  // The field goes first: setting the parameter runs updateBufferSize, which calls this method
  // again and must find the minimum met.
  t.duration = minimum;
  triggerParams.duration->set(minimum);
  return true;
}

// Expects bufferCount to hold the new value already, for both the nodes and the ring are sized
// from it.
void DataAcquisitionModuleImpl::resizeBufferRing() {
  for (auto& entry : bufferNodes) {
    entry.second->resize(static_cast<size_t>(bufferCount));
  }
  resizeTimestampRing(bufferTimestamps, bufferIndex, static_cast<size_t>(bufferCount - 1));
  continuousScheduleSet = false;
}

void DataAcquisitionModuleImpl::restartBufferPeriod() {
  // Cut to whole microseconds: 0.25 s gives 250000 microseconds, then 250000000 ns. The end is
  // counted from the start of the period, not from the present time.
  const auto nanoseconds = truncateSaturating<int64_t>(bufferSize * 1e6) * 1000;
  bufferEnd =
      bufferStart + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

void DataAcquisitionModuleImpl::adjustColumnsForFft() {
  bool frequencyDomain = false;
  for (const auto& node : subscriptions()) {
    for (const auto& signal : node.second.signals) {
      if (signal.second.state != 0) {
        // The lookup stands first in the expression, so it runs for each active signal and throws
        // for one without a description, even after an FFT signal was found.
        frequencyDomain = DataAcquisitionModuleSigInfo::get(signal.second).isFft || frequencyDomain;
      }
    }
  }
  TriggerSettings& t = triggerSettings;
  if (!frequencyDomain) {
    return;
  }
  // Takes the largest power of two that fits, but at least 4: 1000 columns become 512, 1024 stay,
  // and 3 become 4. The doubling is compared in 64 bits so that it cannot overflow.
  uint32_t columns = 4;
  while (2 * uint64_t{columns} <= t.gridCols) {
    columns *= 2;
  }
  if (columns != t.gridCols) {
    t.gridCols = columns;
    triggerParams.gridCols->set(int64_t{columns});
    QV_LOG(status) << "Found frequency domain signal. Will change column size to " << columns << ".";
  }
}

// Applies the given action to each demodulator whose settings are subscribed. The handler encloses
// both loops, so the first QVAPIException ends the pass: demodulators after it are not set, and
// the caller sees only the warning in the log.
template <class Forcing> void DataAcquisitionModuleImpl::forEachUsedDemodulator(Forcing force) {
  try {
    for (const auto& [serial, demodulators] : demodSettings) {
      PlaceholderMap placeholders("device", serial);
      for (uint64_t index = 0; index < demodulators.size(); ++index) {
        if (demodulators[index].settingsSubscribed) {
          placeholders.set("demod", index);
          force(placeholders, demodulators[index]);
        }
      }
    }
  } catch (const QVAPIException&) {
    QV_LOG(warning) << "Failed to force device nodes for spectrum operation.";
  }
}

void DataAcquisitionModuleImpl::forceSpectrumRates() {
  if (!spectrumEnabled) {
    return;
  }
  // The spectrum of a complex signal is as wide as its sample rate, so the wanted span is used
  // directly as the rate.
  forEachUsedDemodulator([this](const PlaceholderMap& placeholders, const DemodFilterState&) {
    connection().setDouble(placeholders.replace("/$device$/demods/$demod$/rate"), frequencySpan);
  });
}

void DataAcquisitionModuleImpl::forceSpectrumTimeConstants() {
  if (!spectrumEnabled || !autoBandwidth) {
    return;
  }
  forEachUsedDemodulator([this](const PlaceholderMap& placeholders, const DemodFilterState& state) {
    const uint64_t order = state.filterOrder;
    // An order of 0 would divide by zero in the exponent below, so such a demodulator is left as
    // it is.
    if (order == 0) {
      return;
    }
    DemodulatorFilter filter;
    filter.setOrder(order);
    // A filter of order n falls by about 6n dB per octave, so 40 / (6n) octaves bring 40 dB. The
    // bandwidth is placed so that this point lies at a quarter of the span: order 4 and 1000 Hz
    // give 1000 / (4 * 3.17), about 78.7 Hz, and 40 dB near 250 Hz.
    const double bandwidth = frequencySpan / (4.0 * std::pow(2.0, 40.0 / (6.0 * static_cast<double>(order))));
    const double timeConstant = filter.bw3dBToTc(bandwidth);
    connection().setDouble(placeholders.replace("/$device$/demods/$demod$/timeconstant"), timeConstant);
    QV_LOG(status) << "Forcing tc " << timeConstant << "s, order " << order << ", rate " << frequencySpan
                   << "Hz.";
  });
}

} // namespace impl
} // namespace vextro
