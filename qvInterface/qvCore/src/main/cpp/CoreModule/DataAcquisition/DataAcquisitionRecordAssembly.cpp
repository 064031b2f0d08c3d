// The data acquisition module's processing cycle, once per buffer size: the
// triggers whose window the buffers hold are resampled into one job each for
// the FFT worker, the sample spacing is checked (in exact mode it sets the
// duration), the buffers are recycled and the work load follows the time a
// cycle takes.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"
#include "CoreModule/DataAcquisition/DataResampler.hpp"
#include "CoreNode/NodeTreeMerge.hpp"
#include "CoreNode/qvData.hpp"
#include "Logger.hpp"
#include "NumericConversion.hpp"
#include "PathSignalPair.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

namespace acquisition_assembly {

/// t + delay - margin, held within the ticks a u64 counts.
uint64_t windowStart(uint64_t trigger, int64_t delay, uint64_t margin) {
  // 128-bit signed arithmetic lets a negative delay or a large margin take the sum below zero
  // without wrapping: trigger 100, delay -50 and margin 80 give -30, which becomes 0.
  const __int128 start = static_cast<__int128>(trigger) + delay - static_cast<__int128>(margin);
  if (start < 0) {
    return 0;
  }
  const auto largest = static_cast<__int128>(std::numeric_limits<uint64_t>::max());
  return static_cast<uint64_t>(std::min(start, largest));
}

} // namespace acquisition_assembly

// Triggers are queued on every call, but the rest runs only once the buffer period is over. The
// order matters: the lowpass samples and the step check come first because they can change the
// buffers, the duration and the buffer size, then the jobs are cut from the buffers, and only then
// are the buffers shifted.
void DataAcquisitionModuleImpl::processTriggers() {
  using namespace acquisition_assembly;
  queueTriggers();
  const Clock::time_point cycleStart = Clock::now();
  if (cycleStart <= bufferEnd) {
    return;
  }
  const TriggerSettings& t = triggerSettings;
  moveLowpassSamples();
  checkSampleStep();

  // Both settings are divided by the timebase to get ticks. The margin is half the minimum buffer
  // size, so a window is taken to start that much before trigger plus delay.
  const int64_t delayTicks = truncateSaturating<int64_t>(t.delay / timebase);
  const uint64_t margin = truncateSaturating<uint64_t>(minBufferSize / timebase) >> 1;
  // The stream time bufferCount - 1 cycles ago: a window starting by then
  // is whole in the buffers, whose oldest chunk goes at the end of this cycle.
  const uint64_t received = bufferTimestamps.at(bufferIndex);
  // The search stops at the first trigger whose window starts too late, so that one and those
  // behind it stay queued for a later cycle. This relies on the queue being in time order.
  const auto late = std::find_if(triggerQueue.begin(), triggerQueue.end(), [&](const TriggerEvent& event) {
    return windowStart(event.timestamp, delayTicks, margin) > received;
  });
  auto complete = static_cast<uint64_t>(late - triggerQueue.begin());

  // Rows, history length and repetitions multiply to the rows that can be of use at all. Zero rows
  // or repetitions count as one, and the product saturates instead of wrapping to a small limit.
  const uint64_t cells =
      multiplySaturating(multiplySaturating(std::max<uint64_t>(t.gridRows, 1), historyLength),
                         std::max<uint64_t>(t.gridRepetitions, 1));
  // The load factor shrinks the limit when cycles are slow, but never below 5: 20 cells at a
  // factor of 0.5 allow 10 triggers, at 0.1 still 5.
  const uint64_t limit =
      std::max<uint64_t>(5, truncateSaturating<uint64_t>(static_cast<double>(cells) * loadFactor));
  bool previewRecord = false;
  if (complete > limit) {
    // The oldest triggers go, so the newest ones survive an overload.
    triggerQueue.erase(triggerQueue.begin(),
                       triggerQueue.begin() + static_cast<std::ptrdiff_t>(complete - limit));
    throttle.site(__LINE__, __FILE__)
        .write("Too many triggers completed in one processing cycle. Excessive triggers dropped.");
    complete = limit;
  } else if (complete == 0 && preview && rowsCompleted == 0 && gridsCompleted == 0 && !triggerQueue.empty()) {
    // The oldest trigger as far as it has arrived; it stays queued.
    previewRecord = true;
    complete = 1;
  }
  // Must come before makeJob, which takes its rows from this pool.
  rowPool.startCycle();
  for (uint64_t i = 0; i < complete; ++i) {
    // A preview leaves its trigger at the front, so the same trigger is assembled again in later
    // cycles until its window is complete.
    queueJob(makeJob(triggerQueue.front(), previewRecord), limit);
    if (!previewRecord) {
      triggerQueue.pop_front();
    }
  }

  // Only after the jobs are made, since they read the samples of the chunks that are shifted here.
  shiftBuffersOfAllNodes(bufferNodes);
  bufferStart = cycleStart;
  restartBufferPeriod();
  // The slot read above as the oldest time is overwritten with the newest one. The index then
  // moves on to the slot that is now oldest, which the next cycle compares its windows with.
  bufferTimestamps.at(bufferIndex) = lastTimestamp;
  bufferIndex = (bufferIndex + 1) % bufferTimestamps.size();
  // Publishes whether a trigger was noted since the last cycle, then clears the note for the next
  // one.
  triggerParams.triggered->set(int64_t{triggerWaiting});
  triggerWaiting = false;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cycleStart).count();
  // A cycle over 100 ms scales the load towards 50 ms: 200 ms cuts the factor to a quarter. Below
  // 50 ms it recovers by a tenth per cycle up to 1. Between the two it stays, which keeps it from
  // swinging back and forth.
  if (elapsed > 100) {
    loadFactor = std::max(0.001, loadFactor * 50.0 / static_cast<double>(elapsed));
  } else if (elapsed < 50) {
    loadFactor = std::min(1.0, loadFactor * 1.1);
  }
}

// Appends what the triggers have filtered since the last cycle to the newest chunk of the lowpass
// node. It has to run before the jobs are made, or their rows would lack these samples.
void DataAcquisitionModuleImpl::moveLowpassSamples() {
  qvData<CoreDouble>::DataPtr_t lowpass;
  if (!device.empty()) {
    const auto node = bufferNodes.find(lowpassPath());
    if (node != bufferNodes.end()) {
      lowpass = qvData<CoreDouble>::sameType(node->second);
    }
  }
  for (auto& entry : triggers) {
    std::vector<CoreDouble>& samples = entry.second->lowpassSamples;
    if (lowpass && !samples.empty()) {
      auto& chunk = lowpass->lastDataChunk()->samples;
      chunk.insert(chunk.end(), samples.begin(), samples.end());
    }
    // Without a node to take them they would pile up.
    samples.clear();
  }
}

// Takes the smallest sample spacing of the buffered nodes. The lowpass node is left out because
// the module fills it itself and it says nothing about the streamed rate.
void DataAcquisitionModuleImpl::checkSampleStep() {
  TriggerSettings& t = triggerSettings;
  bool any = false;
  uint64_t step = std::numeric_limits<uint64_t>::max();
  for (const auto& [path, node] : bufferNodes) {
    if (!boost::algorithm::iends_with(path, "lowpass")) {
      any = true;
      step = std::min(step, node->lastChunkMinDelta());
    }
  }
  if (!any) {
    return;
  }
  // A spacing of 0 from a single node makes the minimum 0. The last known step is kept then, and a
  // later cycle decides.
  if (step == 0) {
    QV_LOG(status) << "Rate change detected.";
    return;
  }
  // Without this check the rows would be restarted in every cycle.
  if (sampleStepKnown && step == sampleStepTicks) {
    return;
  }
  sampleStepKnown = true;
  sampleStepTicks = step;
  if (t.gridMode != 4) {
    return;
  }
  // One column per sample: 100 columns at a step of 1000 ticks and a timebase of 1 µs give 0.1 s.
  t.duration = static_cast<double>(multiplySaturating(t.gridCols, step)) * timebase;
  QV_LOG(status) << "Updating duration to " << t.duration << "s (" << step << ")"
                 << " to get samples on grid.";
  triggerParams.duration->set(t.duration);
  // Rows begun with the old duration do not fit the new one, and the buffers have to be sized for
  // the new window.
  restartRows();
  updateBufferSize();
}

// Builds one row per buffered node that is also subscribed, all on the same time grid, so that
// columns of different nodes match. The spectra a user subscribed are added to the row as requests
// for the FFT worker.
std::shared_ptr<TriggerMetaData> DataAcquisitionModuleImpl::makeJob(const TriggerEvent& trigger,
                                                                    bool previewRecord) {
  const TriggerSettings& t = triggerSettings;
  const ResampleGrid grid = resampleGrid(trigger.timestamp, t.delay, t.duration, timebase, t.gridCols,
                                         static_cast<int32_t>(t.gridMode));
  auto job = std::make_shared<TriggerMetaData>();
  job->timestamp = trigger.timestamp;
  job->triggerValue = trigger.tag;
  job->gridStep = grid.gridStep;
  // The delay in units of columns: -0.1 s in a 1 s window of 100 columns gives -10. A duration of
  // 0 would divide by zero.
  job->delayColumns = t.duration > 0.0 ? t.delay / t.duration * static_cast<double>(t.gridCols) : 0.0;
  for (const auto& [path, node] : bufferNodes) {
    const auto subscribed = subscriptions().find(path);
    if (subscribed == subscriptions().end()) {
      continue;
    }
    const std::vector<uint64_t>& indices = subscribed->second.items;
    std::shared_ptr<NodeTrigMetaData> row = rowPool.take(indices.size(), t.gridCols);
    double frequency = 0.0;
    // The resampler fills the row while it visits the node. The frequency is handed in here and
    // read below as the centre of the spectra, so accept must run first.
    DataResampler resampler(*row, indices, grid.gridOrigin, grid.gridStep, t.gridCols,
                            static_cast<int32_t>(t.gridMode), frequency, previewRecord);
    node->accept(resampler);
    for (const auto& entry : subscribed->second.signals) {
      if ((entry.second.state & SignalSubscription::user) == 0) {
        continue;
      }
      const DataAcquisitionModuleSigInfo& info = DataAcquisitionModuleSigInfo::get(entry.second);
      // Several subscribed signals can share a name; the first one makes the request and the
      // others find it there.
      if (!info.isFft || row->signals.count(info.signalName) != 0) {
        continue;
      }
      FFTMetaData& request = row->signals[info.signalName];
      request.timebase = node->timeBase();
      request.gridStep = grid.gridStep;
      // The request holds the position within the resampled indices, not the signal's own index,
      // because the row contains just the subscribed signals.
      request.sourceIndex = findSignalIndex(indices, info.signalIndex);
      request.imagIndex =
          info.complexMode == SIGNAL_COMPLEX_PAIR ? findSignalIndex(indices, info.imagIndex) : 0;
      request.complexMode = info.complexMode;
      request.window = static_cast<int32_t>(fftWindow);
      uint64_t demodulator = 0;
      if (isDemodSamplePath(path, demodulator)) {
        const std::vector<DemodFilterState>& demodulators = demodSettings[extractDeviceFromPath(path)];
        // A demodulator beyond the known ones leaves the filter fields of the request at their
        // initial values.
        if (demodulator < demodulators.size()) {
          request.filterTimeConstant = demodulators[demodulator].timeConstant;
          request.filterOrder = demodulators[demodulator].filterOrder;
        }
      }
      request.centerFrequency = frequency;
    }
    job->nodes.emplace(path, std::move(row));
  }
  return job;
}

// Adds a job and makes room by dropping the oldest ones: with a limit of 5 and 5 jobs waiting, one
// goes. The limit must be at least 1, or the loop would pop from an empty queue; processTriggers
// passes 5 or more.
void DataAcquisitionModuleImpl::queueJob(std::shared_ptr<TriggerMetaData> job, uint64_t limit) {
  bool dropped = false;
  {
    std::lock_guard<std::mutex> lock(fftQueues->inputMutex);
    while (fftQueues->input.size() >= limit) {
      fftQueues->input.pop_front();
      dropped = true;
    }
    fftQueues->input.push_back(std::move(job));
  }
  // Written after the lock is released, so that the queue is not held during logging.
  if (dropped) {
    throttle.site(__LINE__, __FILE__)
        .write("Too many triggers accumulated on processing queue. Excessive triggers dropped.");
  }
}

} // namespace impl
} // namespace vextro
