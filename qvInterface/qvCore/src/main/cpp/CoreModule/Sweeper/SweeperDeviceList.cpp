// The sweeper's device list, the limits its devices share, the channels
// the user subscribed and the interpretation of the grid node.

#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include "CoreModule/ModulePath.hpp"
#include "Logger.hpp"
#include "PathSignalPair.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>

namespace vextro {
namespace impl {

namespace {

// Letters, digits and slashes only; an empty node fails too.
const boost::regex validGridNode("^[a-z0-9\\/]+$", boost::regex::icase);
// Group 1 is the trigger number, from which onChangeGridNode derives the trigger mask.
const boost::regex awgTriggerGridNode("^awgs/[0-9]/sweep/awgtrigs/([0-3])$", boost::regex::icase);
const boost::regex demodSignal("(\\/dev[0-9]+\\/demods\\/([0-9]+)\\/)sample$", boost::regex::icase);
const boost::regex boxcarSignal("(\\/dev[0-9]+\\/boxcars\\/([0-9]+)\\/)sample$", boost::regex::icase);
const boost::regex impedanceSignal("(\\/dev[0-9]+\\/imps\\/([0-9]+)\\/)sample$", boost::regex::icase);

const double twoToMinus48 = std::ldexp(1.0, -48);

// An empty list yields no tokens, where boost::split alone would give one empty token. Empty parts
// inside a list are kept: "dev1,,dev2" gives three tokens.
std::vector<std::string> splitDeviceList(const std::string& list) {
  std::vector<std::string> tokens;
  if (!list.empty()) {
    boost::split(tokens, list, [](char c) { return c == ','; });
  }
  return tokens;
}

/// The signal channel a path names (kind and number), if any.
struct SignalChannel {
  enum Kind { none, demod, impedance, boxcar } kind = none;
  std::string number;
};

// The number stays text here, because the pattern puts no limit on its digits; callers convert it
// and handle a failure.
SignalChannel signalChannel(const std::string& path) {
  boost::smatch match;
  if (boost::regex_match(path, match, boxcarSignal)) {
    return {SignalChannel::boxcar, match[2]};
  }
  if (boost::regex_match(path, match, impedanceSignal)) {
    return {SignalChannel::impedance, match[2]};
  }
  if (boost::regex_match(path, match, demodSignal)) {
    return {SignalChannel::demod, match[2]};
  }
  return {};
}

/// The channel number, or false when it is beyond what a device can have.
bool channelIndex(const SignalChannel& channel, const std::string& path, uint64_t& index) {
  // The conversion reports an overflow instead of throwing. The upper bound matters because
  // markSubscribed grows a vector up to this index.
  if (boost::conversion::try_lexical_convert(channel.number, index) &&
      index < SweeperModuleImpl::maxChannelIndex) {
    return true;
  }
  QV_LOG(warning) << "Channel number of node '" << path << "' out of range; the channel is not tracked.";
  return false;
}

std::string orderPath(const std::string& serial, uint64_t demod) {
  return "/" + serial + "/demods/" + std::to_string(demod) + "/order";
}

} // namespace

// Grows the list so that the index exists: marking channel 3 in an empty list makes four entries
// and sets only the last. The index must have passed channelIndex first.
template <class Channel>
void SweeperModuleImpl::markSubscribed(std::vector<Channel>& channels, uint64_t index) {
  if (channels.size() <= index) {
    channels.resize(index + 1);
  }
  channels[index].subscribed = true;
}

// Adds newly named devices to the list, then reads the properties of every device again and works
// out the limits they share. Devices already listed keep their entries and thus their subscribed
// channels.
void SweeperModuleImpl::onChangeDeviceList() {
  QV_LOG(debug) << "Device list change: " << device;
  std::vector<std::string> tokens = splitDeviceList(device);
  // Checked before the list is touched, so a bad serial leaves the known devices as they were.
  if (!isValidDeviceSerials(tokens)) {
    QV_THROW(QVAPIException("One or more device serials in device list '" + device + "' is ill formed"));
  }
  for (std::string& token : tokens) {
    // Stored trimmed: the serial builds every node path of the device.
    boost::trim(token);
    if (findDevice(token) == deviceList.end()) {
      deviceList.emplace_back(token);
    }
  }

  negativeFrequency = true;
  // Turns true once a device has delivered all its limits. Until then values are taken over as
  // they are; afterwards each device can only narrow the range, so maxima of 5 MHz and 50 MHz
  // combine to 5 MHz.
  bool combine = false;
  for (SweeperDevice& d : deviceList) {
    const std::string prefix = "/" + d.serial + "/";
    d.timeBase = connection().getTimeBase(prefix);
    // The step is twice the clock rate, the inverse of the time base, divided by 2^48: a time base
    // of 1e-8 s gives about 7.1e-7 Hz.
    d.frequencyResolution = 2.0 / d.timeBase * twoToMinus48;
    const std::vector<uint8_t> type = connection().getByte(prefix + "features/devtype");
    d.deviceFamily = static_cast<int32_t>(deviceFamilyFromString(std::string(type.begin(), type.end())));
    if (d.deviceFamily == DEVICE_FAMILY_TARVO) {
      d.setWithEcho = true;
    } else if (d.deviceFamily == DEVICE_FAMILY_SIREL) {
      // For this family the step follows from the sample clock and replaces the value derived from
      // the time base.
      d.frequencyResolution = 2.0 * connection().getDouble(prefix + "raw/system/sampleclk") * twoToMinus48;
    }
    try {
      const double minFreq = connection().getDouble(prefix + "system/properties/minfreq");
      minFrequency = combine ? std::max(minFrequency, minFreq) : minFreq;
      const double maxFreq = connection().getDouble(prefix + "system/properties/maxfreq");
      maxFrequency = combine ? std::min(maxFrequency, maxFreq) : maxFreq;
      const bool negative = connection().getInt(prefix + "system/properties/negativeFreq") != 0;
      negativeFrequency = combine ? negativeFrequency && negative : negative;
      const double minTc = connection().getDouble(prefix + "system/properties/mintimeconstant");
      minTimeConstant = combine ? std::max(minTimeConstant, minTc) : minTc;
      combine = true;
    } catch (const QVException& e) {
      QV_LOG(warning)
          << e.what()
          << " This warning is most likely triggered due an outdated Corvane Data Server version.";
    }
    QV_LOG(debug) << "Frequency resolution (" << d.serial << "): " << d.frequencyResolution << "Hz";
  }
  // The sweep must not run past what the slowest device can reach, and the parameter is updated so
  // that the user sees the reduced stop value.
  if (maxFrequency < stop) {
    stop = maxFrequency;
    stopParam->set(stop);
  }
  QV_LOG(debug) << "Max frequency: " << maxFrequency << "Hz, min timeconstant: " << minTimeConstant << "s";
}

// Records which channel of which device the user subscribed, adding the device to the list if
// needed. Each path returns true, so a node that can't be tracked is still subscribed.
bool SweeperModuleImpl::onSubscribe(const PathSignalPair& node, bool internal,
                                    std::shared_ptr<ModuleSigInfo>&) {
  if (internal) {
    return true;
  }
  const std::string serial = extractDeviceFromPath(node.path);
  if (serial.empty()) {
    // Such a node has no device to add to the list.
    QV_LOG(warning) << "Subscribed node '" << node.path
                    << "' names no device; the device list stays as it is.";
    return true;
  }
  auto found = findDevice(serial);
  if (found == deviceList.end()) {
    QV_LOG(warning) << "Tried to subscribe a node '" << node.path << "' of device '" << serial
                    << "' which is not found in the active device list. Will add it";
    // The serial is appended to the device string and the whole list processed again, which also
    // fetches the new device's properties and limits.
    std::vector<std::string> tokens = splitDeviceList(device);
    tokens.push_back(serial);
    device = boost::algorithm::join(tokens, ",");
    deviceParam->set(device);
    onChangeDeviceList();
    // The earlier iterator marks the end of the old list and is invalid after the list has grown,
    // so the device is looked up again.
    found = findDevice(serial);
  }
  const SignalChannel channel = signalChannel(node.path);
  uint64_t index = 0;
  if (channel.kind == SignalChannel::none || !channelIndex(channel, node.path, index)) {
    return true;
  }
  switch (channel.kind) {
  case SignalChannel::boxcar:
    markSubscribed(found->boxcars, index);
    break;
  case SignalChannel::impedance:
    markSubscribed(found->impedances, index);
    break;
  // Only demodulators get here, as the none kind has already returned.
  default: {
    markSubscribed(found->demods, index);
    // Order changes of the demodulator reach the module.
    const std::string path = orderPath(found->serial, index);
    handleSubscribe(path, true);
    break;
  }
  }
  return true;
}

// Undoes onSubscribe for one node or, given "*", for all devices. The channel vectors keep their
// size; only the flags are cleared.
void SweeperModuleImpl::onUnsubscribe(const PathSignalPair& node, const std::shared_ptr<ModuleSigInfo>&,
                                      bool internal) {
  // The wildcard is handled ahead of the internal test, so it clears the flags whoever asks for
  // it.
  if (node.toString() == "*") {
    for (SweeperDevice& d : deviceList) {
      d.hasControlledDemod = false;
      for (auto& demod : d.demods) {
        demod.subscribed = false;
      }
      for (auto& impedance : d.impedances) {
        impedance.subscribed = false;
      }
      for (auto& boxcar : d.boxcars) {
        boxcar.subscribed = false;
      }
      d.gridPath.clear();
    }
    return;
  }
  if (internal) {
    return;
  }
  const std::string serial = extractDeviceFromPath(node.path);
  const auto found = findDevice(serial);
  if (found == deviceList.end()) {
    if (serial.empty()) {
      QV_LOG(error) << "Tried to unsubscribe a node '" << node.path
                    << "', but was not able to extract the device serial.";
    } else {
      QV_LOG(error) << "Tried to unsubscribe a node '" << node.path << "' of device '" << serial
                    << "' which is not found in the active device list.";
    }
    return;
  }
  const std::string deviceSerial = found->serial;
  const SignalChannel channel = signalChannel(node.path);
  uint64_t index = 0;
  if (channel.kind != SignalChannel::none && boost::conversion::try_lexical_convert(channel.number, index)) {
    const auto clear = [index](auto& channels) {
      // A number that was never subscribed may lie beyond the vector, and is then ignored.
      if (index < channels.size()) {
        channels[index].subscribed = false;
      }
    };
    if (channel.kind == SignalChannel::boxcar) {
      clear(found->boxcars);
    } else if (channel.kind == SignalChannel::impedance) {
      clear(found->impedances);
    } else {
      clear(found->demods);
      // Ends the internal subscription to the order node that onSubscribe made along with the
      // demodulator.
      handleUnsubscribe(orderPath(deviceSerial, index), true);
    }
  }
  handleUnsubscribe("/" + deviceSerial + "/" + gridNode, true);
}

// Takes the grid node apart into device and relative node, then derives from it how the sweep sets
// its points. A device named in the node replaces the device parameter.
void SweeperModuleImpl::onChangeGridNode() {
  const std::string serial = extractDeviceFromPath(gridNode);
  if (!serial.empty()) {
    deviceParam->set(serial);
  }
  // The patterns below describe nodes relative to the device, so the prefix has to go first.
  gridNode = stripDevicePrefix(gridNode);
  if (!boost::regex_match(gridNode, validGridNode)) {
    QV_THROW(QVAPINotFoundException(gridNodeParam->value()));
  }
  gridIsFrequency = isFrequencyGridNode(gridNode);
  boost::smatch match;
  awgTriggerGrid = boost::regex_match(gridNode, match, awgTriggerGridNode);
  if (awgTriggerGrid) {
    // Stepping through AWG triggers works only under AWG control, so it is switched on here and
    // shown in its parameter; fast mode is ruled out.
    if (!awgControl) {
      awgControl = true;
      awgControlParam->set(int64_t{1});
    }
    fastMode = false;
    // Triggers 0 to 3 map to bits 10 to 13: "awgs/0/sweep/awgtrigs/2" gives 1 << 12, or 4096.
    awgTriggerMask = 1u << (std::stoul(match[1]) + 10);
  } else {
    // The same bit as trigger 0.
    awgTriggerMask = 1024;
  }
  // Comes last so that a restart sees the new node, mode and mask together.
  resetStateIfRunning();
}

} // namespace impl
} // namespace vextro
