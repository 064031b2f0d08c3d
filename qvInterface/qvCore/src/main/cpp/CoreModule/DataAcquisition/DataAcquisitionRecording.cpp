// The data acquisition module's intake: one streamed event per run step
// into the buffer of its path, the stream time, and the demodulator settings
// the module follows for the signals it records.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreConnection/EventNode.hpp"
#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"
#include "CoreNode/StreamPathPatterns.hpp"
#include "Logger.hpp"
#include "NumericConversion.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/regex.hpp>
#include <boost/thread/lock_guard.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>

namespace vextro {
namespace impl {

namespace acquisition_recording {

// The setting nodes of a demodulator that the module subscribes itself.
const boost::regex demodulatorSetting("/(dev[0-9]+)/demods/([0-9]+)/(rate|order|timeconstant)",
                                      boost::regex::icase);

// Compares with a relative tolerance: for a reference of 1000 a deviation up to about 1e-9 counts
// as equal, while for 0 any other finite value differs. Two NaNs count as equal because the
// comparison below is false for them.
bool differs(double value, double reference) {
  if (std::isnan(value) != std::isnan(reference) || std::isfinite(value) != std::isfinite(reference)) {
    return true;
  }
  return std::fabs(value - reference) > 1e-12 * std::fabs(reference);
}

/// The last value of a setting event, whatever its value type.
double settingValue(const QVEvent& event, QVAPIVersion_enum apiLevel) {
  // A temporary node decodes the event, so integer and floating-point settings both come out as a
  // double.
  qvNode::Ptr_t value = createEventNode(event.valueType, apiLevel);
  value->resize(1);
  value->appendData(event);
  return value->lastValue();
}

/// A demodulator number that does not fit 64 bits counts as the largest.
uint64_t demodulatorNumber(const std::string& digits) {
  uint64_t number = 0;
  // The largest number lies beyond the end of any demodulator list, so the caller's index check
  // rejects it.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc()) {
    return std::numeric_limits<uint64_t>::max();
  }
  return number;
}

} // namespace acquisition_recording

// Polls one event and sorts it by path: into an existing buffer, into a new one if a user
// subscribed it, or to the settings tracking if the module subscribed it itself. The reference is
// bound before the poll and sees the data that the poll writes.
void DataAcquisitionModuleImpl::recordData() {
  const QVEvent& event = *eventBuffer;
  connection().pollEventRaw(*eventBuffer, 500);
  // Without data the method ends here, so trigger detection is skipped as well.
  if (event.valueType == VT_NONE || event.count == 0) {
    return;
  }
  // The path field may be filled to its end without a terminator, hence the bounded length. Lower
  // case is needed to match the keys of the maps.
  const std::string path =
      boost::to_lower_copy(std::string(event.path, ::strnlen(event.path, sizeof(event.path))), std::locale());
  const auto buffered = bufferNodes.find(path);
  if (buffered != bufferNodes.end()) {
    buffered->second->appendData(event);
    noteStreamTime(*buffered->second, event.valueType);
  } else {
    const auto subscribed = subscriptions().find(path);
    if (subscribed == subscriptions().end() ||
        !(subscribed->second.anyUser || subscribed->second.anyInternal)) {
      throttle.site(__LINE__, __FILE__).write("Found not subscribed node '" + path + "'.");
    } else {
      const SubscribedNode& node = subscribed->second;
      if (node.anyUser) {
        // The buffers are empty only before the first user node, so the lowpass node is added once
        // per measurement.
        if (bufferNodes.empty() && !device.empty()) {
          // Receives the filtered signal of a tracking trigger.
          addNode(lowpassPath(), VT_DOUBLE_TS, false);
        }
        addNode(path, event.valueType, true);
      }
      // The trigger node is subscribed internally too, but it carries samples and not a setting.
      if (node.anyInternal && path != triggerSettings.nodePath) {
        trackDemodulatorSetting(path, event);
      }
    }
  }
  if (triggerSettings.type != TRIGGER_TYPE_CONTINUOUS) {
    detectTriggers(path);
  }
}

// Creates the buffer of a path at its first event, with one chunk for each of the buffer cycles.
// With append false the current event is left out, as for the lowpass node, where it belongs to
// another path.
void DataAcquisitionModuleImpl::addNode(const std::string& path, uint32_t valueType, bool append) {
  qvNode::Ptr_t node;
  try {
    node = createEventNode(valueType, connection().apiLevel());
  } catch (const QVException&) {
    // No buffer is created, so each further event of the path comes here again; the throttle
    // limits the messages.
    throttle.site(__LINE__, __FILE__)
        .write("Unknown event type " + std::to_string(valueType) + " of node '" + path + "'. Skipped.");
    return;
  }
  if (valueType == VT_DOUBLE_TS && isEquisampledStream(path)) {
    node->setEquisampled(true);
  }
  node->setTimeBase(connection().getTimeBase(path));
  node->resize(static_cast<size_t>(bufferCount));
  node->setLossDetection((pollFlags & POLL_DETECT) != 0);
  if (append) {
    node->appendData(*eventBuffer);
    noteStreamTime(*node, valueType);
  }
  bufferNodes.emplace(path, node);
}

// Timestamped nodes move the stream time on, and nodes without timestamps are given the time
// reached so far. On the one device family singled out here, only demodulator and impedance
// samples move it. processTriggers compares the trigger windows with this time.
void DataAcquisitionModuleImpl::noteStreamTime(qvNode& node, uint32_t valueType) {
  if (!node.timestamped()) {
    node.setLastSampleTimestamp(lastTimestamp);
  } else if (deviceFamily != DEVICE_FAMILY_TARVO || valueType == VT_DEMOD_SAMPLE ||
             valueType == VT_IMPEDANCE_SAMPLE) {
    lastTimestamp = node.lastTimestamp();
  }
}

// Follows rate, order and time constant of a demodulator. A new rate sets the frequency span,
// while a new order or time constant is stored and restarts the acquisition if spectra are
// subscribed. Other paths are ignored.
void DataAcquisitionModuleImpl::trackDemodulatorSetting(const std::string& path, const QVEvent& event) {
  using namespace acquisition_recording;
  boost::smatch match;
  if (!boost::regex_match(path, match, demodulatorSetting)) {
    return;
  }
  std::vector<DemodFilterState>& demodulators = demodSettings[match[1].str()];
  const uint64_t index = demodulatorNumber(match[2].str());
  // Null for a demodulator that is not in the list; its settings are then not stored.
  DemodFilterState* state = index < demodulators.size() ? &demodulators[index] : nullptr;
  const double value = settingValue(event, connection().apiLevel());
  const std::string restarting = "Received update for '" + path + "' - restarting.";
  // The plain comparison works because recordData has already lowered the path; the expression
  // itself would accept upper case too.
  if (match[3] == "rate") {
    QV_LOG(status) << restarting;
    if (state == nullptr || !state->settingsSubscribed || !spectrumEnabled) {
      return;
    }
    QV_LOG(status) << "Detected sampling rate change on subscribed demodulator " << path << ": " << value
                   << " Hz";
    // An update that repeats the current span must not throw away the running measurement.
    if (differs(value, frequencySpan)) {
      boost::lock_guard<boost::mutex> lock(moduleMutex());
      frequencySpan = value;
      frequencySpanParam->set(value);
      resetState();
    }
    return;
  }
  if (state != nullptr) {
    if (match[3] == "order") {
      state->filterOrder = truncateSaturating<uint64_t>(value);
    } else {
      state->timeConstant = value;
    }
  }
  // Spectra being measured were made for the old filter.
  size_t spectra = 0;
  for (const auto& node : subscriptions()) {
    for (const auto& signal : node.second.signals) {
      // The break counts a node once however many spectra it has. With no spectra the count stays
      // 0 and nothing is reset.
      if (signal.second.state != 0 && DataAcquisitionModuleSigInfo::get(signal.second).isFft) {
        ++spectra;
        break;
      }
    }
  }
  for (size_t i = 0; i < spectra; ++i) {
    QV_LOG(status) << restarting;
    resetState();
  }
}

} // namespace impl
} // namespace vextro
