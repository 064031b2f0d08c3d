// Where the data acquisition module's triggers come from: the software
// trigger of the trigger node, evaluated for each of its events; a forced
// trigger; and, in continuous acquisition, triggers of its own one record
// (or, for overlapped spectra, one buffer) apart.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreTrigger/TriggerFactory.hpp"
#include "NumericConversion.hpp"
#include "QVException.hpp"

#include <algorithm>

namespace vextro {
namespace impl {

void DataAcquisitionModuleImpl::detectTriggers(const std::string& path) {
  TriggerSettings& t = triggerSettings;
  const bool isTriggerNode = path == t.nodePath;
  auto found = triggers.find(path);
  if (found == triggers.end()) {
    std::unique_ptr<qvTrigger> made;
    if (!isTriggerNode) {
      // It never evaluates: no time base to ask for, also for a stray path
      // that names no device.
      made = std::make_unique<qvTrigger>(0.0, t);
    } else {
      const double timeBase = connection().getTimeBase(path);
      try {
        made = createTrigger(t.type, eventBuffer->valueType, timeBase, t);
      } catch (const QVException&) {
        // Asked again at the next event: a record type no trigger reads.
        throttle.site(__LINE__, __FILE__)
            .write("Unknown event type " + std::to_string(eventBuffer->valueType) + " of trigger node '" +
                   path + "'. Skipped.");
        return;
      }
    }
    found = triggers.emplace(path, std::move(made)).first;
  }
  if (!isTriggerNode) {
    return;
  }
  qvTrigger& trigger = *found->second;
  trigger.evaluate(*eventBuffer, triggerQueue, maxQueuedTriggers(t), lastTimestamp);
  if (!t.findLevel || !trigger.levelFound) {
    return;
  }
  trigger.applyFoundLevel();
  triggerParams.findLevel->set(int64_t{0});
  triggerParams.level->set(t.level);
  triggerParams.hysteresis->set(t.hysteresis);
}

void DataAcquisitionModuleImpl::dropContinuousTriggers() {
  if (continuousStep == 0) {
    return;
  }
  const auto old = [this](const TriggerEvent& event) {
    return event.tag == 0 && event.timestamp <= continuousLast &&
           (continuousLast - event.timestamp) % continuousStep == 0;
  };
  triggerQueue.erase(std::remove_if(triggerQueue.begin(), triggerQueue.end(), old), triggerQueue.end());
}

void DataAcquisitionModuleImpl::queueTriggers() {
  const TriggerSettings& t = triggerSettings;
  if (forceTriggerPending.exchange(false)) {
    triggerQueue.push_back(TriggerEvent{lastTimestamp, 0});
  }
  if (t.type == TRIGGER_TYPE_CONTINUOUS) {
    if (!continuousScheduleSet) {
      // Ticks are counted from the first data after a reset, on the
      // device's time base.
      if (timebase > 0.0 && !bufferNodes.empty()) {
        const uint64_t columnTicks =
            truncateSaturating<uint64_t>(t.duration / (static_cast<double>(t.gridCols) * timebase) + 0.5);
        uint64_t stepColumns = t.gridCols;
        if (spectrumEnabled && overlapped) {
          stepColumns = std::max<uint64_t>(
              1,
              truncateSaturating<uint64_t>(bufferSize / (static_cast<double>(columnTicks) * timebase) + 0.5));
        }
        dropContinuousTriggers();
        continuousStep = std::max<uint64_t>(1, multiplySaturating(columnTicks, stepColumns));
        continuousScheduleSet = true;
        continuousLast = lastTimestamp;
      }
    } else {
      const uint64_t limit =
          multiplySaturating(2, std::max(truncateSaturating<uint64_t>(bufferSize / t.duration),
                                         static_cast<uint64_t>(bufferCount)));
      // Written so that neither a step near 2^64 nor a stream time that went
      // back makes the loop run away.
      while (continuousLast < lastTimestamp && lastTimestamp - continuousLast > continuousStep) {
        while (triggerQueue.size() > limit) {
          triggerQueue.pop_front();
        }
        continuousLast += continuousStep;
        triggerQueue.push_back(TriggerEvent{continuousLast, 0});
      }
    }
  }
  if (!triggerWaiting && !triggerQueue.empty()) {
    triggerWaiting = true;
    triggerParams.triggered->set(int64_t{1});
  }
}

} // namespace impl
} // namespace vextro
