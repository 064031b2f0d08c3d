/*
 * Turns a subscribed path, signal name and list of suffixes into the description that the
 * acquisition works from. The pattern of the path selects a table that gives the sample index and
 * complex mode; the suffixes are then consumed front to back for FFT, filter, power, average and
 * deviation. A subscription that cannot be described is logged and yields null. Later steps fetch
 * the description from the subscription, collect the indices it needs without duplicates, and
 * translate an index into its position in that collection.
 */
#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"

#include "CoreNode/StreamPathPatterns.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/join.hpp>

#include <algorithm>
#include <charconv>
#include <deque>
#include <limits>
#include <map>

namespace vextro {
namespace impl {

namespace acquisition_signals {

using SignalTable = std::map<std::string, uint64_t>;

// The trigger bits of demodulator and impedance samples.
const SignalTable::value_type triggerBits[] = {
    {"trigout1", 106},        {"trigout2", 107},        {"trigout3", 104},        {"trigout4", 105},
    {"trigin1", 102},         {"trigin2", 103},         {"trigin3", 100},         {"trigin4", 101},
    {"trigdio0", 100},        {"trigdio1", 101},        {"trigdemod1phase", 108}, {"trigdemod2phase", 109},
    {"trigdemod4phase", 108}, {"trigdemod8phase", 109}, {"trigawgtrig1", 110},    {"trigawgtrig2", 111},
    {"trigawgtrig3", 112},    {"trigawgtrig4", 113},    {"trigawgmarker1", 114},  {"trigawgmarker2", 115},
    {"trigawgmarker3", 116},  {"trigawgmarker4", 117},  {"trigawgseq", 118},
};

// Works on its own copy of the table; insert leaves a name that is already present unchanged. The
// bit list must stay defined above the tables that use it, because objects at namespace scope in
// one file are initialized in order of definition.
SignalTable withTriggerBits(SignalTable table) {
  table.insert(std::begin(triggerBits), std::end(triggerBits));
  return table;
}

// Several names may share an index: theta and df both read 3, x and xiy both read 0. The complex
// mode set in lookUp tells them apart.
const SignalTable demodSignals = withTriggerBits({
    {"x", 0},
    {"y", 1},
    {"r", 2},
    {"theta", 3},
    {"df", 3},
    {"frequency", 4},
    {"phase", 5},
    {"auxin0", 6},
    {"auxin1", 7},
    {"dio", 8},
    {"trigger", 9},
    {"xiy", 0},
});

const SignalTable impedanceSignals = withTriggerBits({
    {"realz", 0},
    {"imagz", 1},
    {"absz", 2},
    {"phasez", 3},
    {"frequency", 4},
    {"param0", 6},
    {"param1", 7},
    {"drive", 10},
    {"bias", 11},
    {"z", 0},
});

// Indices hold only within one kind of node: trigin1 is 102 here and for demodulators, but 100 in
// the trigger stream. Here trigin1 and triginlyr3 are two names for the same index.
const SignalTable counterSignals = {
    {"value", 0},          {"trigin1", 102},      {"trigin2", 103},      {"trigin3", 100},
    {"trigin4", 101},      {"triginlyr1", 100},   {"triginlyr2", 101},   {"triginlyr3", 102},
    {"triginlyr4", 103},   {"triginlyr5", 104},   {"triginlyr6", 105},   {"triginlyr7", 106},
    {"triginlyr8", 107},   {"trigawgtrig1", 110}, {"trigawgtrig2", 111}, {"trigawgtrig3", 112},
    {"trigawgtrig4", 113}, {"trigawgseq", 118},
};

const SignalTable triggerStreamSignals = {
    {"trigin1", 100},      {"trigin2", 101},      {"trigin3", 102},      {"trigin4", 103},
    {"trigin5", 104},      {"trigin6", 105},      {"trigin7", 106},      {"trigin8", 107},
    {"trigawgtrig1", 110}, {"trigawgtrig2", 111}, {"trigawgtrig3", 112}, {"trigawgtrig4", 113},
    {"trigmiss1", 120},    {"trigmiss2", 121},    {"trigmiss3", 122},    {"trigmiss4", 123},
    {"trigmiss5", 124},    {"trigmiss6", 125},    {"trigmiss7", 126},    {"trigmiss8", 127},
};

const SignalTable auxInSignals = {{"auxin0", 0}, {"auxin1", 1}};

/// A refused subscription: its line in the log, and no description.
std::shared_ptr<DataAcquisitionModuleSigInfo> refuse(const std::string& message) {
  QV_LOG(error) << message;
  return nullptr;
}

std::shared_ptr<DataAcquisitionModuleSigInfo> unknownSignal(const char* kind, const std::string& name) {
  return refuse(std::string("Unknown or not supported ") + kind + " signal '" + name + "'. Ignored.");
}

/// The description of a known name of a node kind: index and complex mode.
std::shared_ptr<DataAcquisitionModuleSigInfo> lookUp(const SignalTable& table, const char* kind,
                                                     const std::string& name) {
  const auto found = table.find(name);
  if (found == table.end()) {
    return unknownSignal(kind, name);
  }
  auto info = std::make_shared<DataAcquisitionModuleSigInfo>(name);
  info->signalIndex = found->second;
  // Names not listed here keep the default mode of the description.
  if (name == "theta" || name == "phasez") {
    info->complexMode = SIGNAL_ANGLE;
  } else if (name == "df") {
    info->complexMode = SIGNAL_PHASE_DERIVATIVE;
  } else if (name == "xiy" || name == "z") {
    // The pair takes its real part from the table's index 0 and its imaginary part from 1, which
    // are x and y of a demodulator or realz and imagz of an impedance.
    info->complexMode = SIGNAL_COMPLEX_PAIR;
    info->imagIndex = 1;
  }
  return info;
}

/// The signal's index and mode by the kind of its node.
std::shared_ptr<DataAcquisitionModuleSigInfo> describeSource(const PathSignalPair& pair) {
  const std::string& name = pair.signal;
  if (isStreamPath(StreamPath::demodSamplePattern, pair.path)) {
    uint64_t demodulator = 0;
    // The pattern has already matched, so only the number is of interest. One too large for 64
    // bits arrives as the largest value and is refused by the range check as well.
    isDemodSamplePath(pair.path, demodulator);
    if (demodulator > maxDemodulatorIndex) {
      return refuse("Demodulator number of '" + pair.path + "' out of range. Ignored.");
    }
    return lookUp(demodSignals, "demod", name);
  }
  if (isStreamPath(StreamPath::impedanceSamplePattern, pair.path)) {
    if (name.empty()) {
      return refuse("Node level subscription is not supported for impedance. Ignored.");
    }
    return lookUp(impedanceSignals, "impedance", name);
  }
  if (isStreamPath(StreamPath::auxInSamplePattern, pair.path)) {
    if (name.empty()) {
      return refuse("Node level subscription is not supported for auxins. Ignored.");
    }
    return lookUp(auxInSignals, "auxin", name);
  }
  if (isStreamPath(StreamPath::counterSamplePattern, pair.path)) {
    return lookUp(counterSignals, "counter", name);
  }
  if (isStreamPath(StreamPath::triggerStreamPattern, pair.path)) {
    return lookUp(triggerStreamSignals, "trigger", name);
  }
  // A path of no known kind has no table, so its name is accepted unchecked and the index keeps
  // its default.
  return std::make_shared<DataAcquisitionModuleSigInfo>(name);
}

} // namespace acquisition_signals

// Throws both when the subscription carries no description and when it carries one of another
// type, since the cast yields null in either case. The reference points into the object held by
// the subscription and must not outlive it.
const DataAcquisitionModuleSigInfo& DataAcquisitionModuleSigInfo::get(const SignalSubscription& signal) {
  const auto* info = dynamic_cast<const DataAcquisitionModuleSigInfo*>(signal.info.get());
  if (info == nullptr) {
    QV_THROW(QVException("Signal info missing - check subscription."));
  }
  return *info;
}

// Adds each index once and keeps the order of first use: after x has given {0}, xiy adds only 1
// and the list becomes {0, 1}.
void DataAcquisitionModuleSigInfo::addSignalIndices(std::vector<uint64_t>& items) const {
  const auto add = [&items](uint64_t index) {
    if (std::find(items.begin(), items.end(), index) == items.end()) {
      items.push_back(index);
    }
  };
  add(signalIndex);
  if (complexMode == SIGNAL_COMPLEX_PAIR) {
    add(imagIndex);
  }
}

// Suffixes must come in the order fft with its selector, filter, pwr, then avg or std. For example
// fft, abs, pwr, avg is accepted, while avg, pwr leaves pwr over and is refused. Callers must
// expect null.
std::shared_ptr<DataAcquisitionModuleSigInfo> describeSignal(const PathSignalPair& pair) {
  using acquisition_signals::refuse;
  auto info = acquisition_signals::describeSource(pair);
  if (!info) {
    return nullptr;
  }
  const bool demodComplexPair =
      isStreamPath(StreamPath::demodSamplePattern, pair.path) && pair.signal == "xiy";
  std::deque<std::string> words = pair.suffixes;
  // Removes the front word only if it matches, so the order of the calls below is the order the
  // suffixes must have, and whatever is left at the end was not understood.
  const auto take = [&words](const char* word) {
    if (!words.empty() && words.front() == word) {
      words.pop_front();
      return true;
    }
    return false;
  };
  if (take("fft")) {
    const int32_t selector = words.empty() ? 0 : complexSelectorFromName(words.front());
    // Zero stands for a missing or unknown selector, so no FFT operation may have the value 0.
    if (selector == 0) {
      return refuse("The signal selector 'fft' must be followed by a complex selector, "
                    "one of 'real', 'imag', 'abs', or 'phase'. Signal ignored.");
    }
    words.pop_front();
    info->isFft = true;
    info->fftOperation = selector;
  }
  if (take("filter")) {
    // The range test relies on the real, imag and abs operations being numbered together, with
    // phase outside them.
    if (!demodComplexPair || info->fftOperation < FFT_OPERATION_REAL ||
        info->fftOperation > FFT_OPERATION_ABS) {
      return refuse("The signal selector 'filter' can only be applied to 'abs', 'real', "
                    "or 'imag' complex selector of demodulator FFT(X+iY). Signal ignored.");
    }
    // Replaces the selector read before, so real, imag and abs followed by filter all give the
    // same operation.
    info->fftOperation = FFT_OPERATION_FILTER;
  }
  info->isPower = take("pwr");
  info->isAverage = take("avg");
  // Average excludes deviation: with avg, std the second word stays in the list and the signal is
  // refused below.
  info->isStdDev = !info->isAverage && take("std");
  if (info->fftOperation == FFT_OPERATION_FILTER && (info->isPower || info->isAverage || info->isStdDev)) {
    return refuse("No further operations can be applied to the filter output. Signal ignored.");
  }
  if (!words.empty()) {
    QV_LOG(warning) << "Unsupported signal extensions '" << boost::algorithm::join(words, ".")
                    << "'. Signal ignored.";
    return nullptr;
  }
  return info;
}

// Gives the position in the list, not the index itself: looking up 1 in {4, 0, 1} gives 2. An
// unknown index falls back to 0, also for an empty list, so callers must have an element before
// they use the result.
uint64_t findSignalIndex(const std::vector<uint64_t>& indices, uint64_t index) {
  const auto found = std::find(indices.begin(), indices.end(), index);
  if (found == indices.end()) {
    QV_LOG(error) << "Unknown signal index, using first registered signal.";
    return 0;
  }
  return static_cast<uint64_t>(found - indices.begin());
}

bool isDemodSamplePath(const std::string& path, uint64_t& index) {
  std::string prefix;
  std::string digits;
  if (!matchDemodSamplePath(path, prefix, digits)) {
    return false;
  }
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // On failure from_chars leaves the index as it was. The largest value marks a number out of
  // range while the path still counts as a demodulator path.
  if (parsed.ec != std::errc()) {
    index = std::numeric_limits<uint64_t>::max();
  }
  return true;
}

int32_t complexSelectorFromName(const std::string& name) {
  static const std::map<std::string, int32_t> selectors = {{"real", FFT_OPERATION_REAL},
                                                           {"imag", FFT_OPERATION_IMAG},
                                                           {"abs", FFT_OPERATION_ABS},
                                                           {"phase", FFT_OPERATION_PHASE}};
  const auto found = selectors.find(name);
  return found == selectors.end() ? 0 : found->second;
}

} // namespace impl
} // namespace vextro
