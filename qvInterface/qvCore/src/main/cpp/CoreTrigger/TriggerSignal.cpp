/*
 * Translates a stream path and signal name into what a trigger works with: signalIndexFromNode()
 * gives the index of the signal to decide on, hwTriggerIndexFromNode() the bit mask of a hardware
 * trigger. Both lowercase the names, let nodeKind() classify the path and then look up the signal
 * among those of that kind. Whatever finds no match ends in refuse(), which throws with the path
 * and signal as the caller wrote them.
 */
#include "CoreTrigger/TriggerSignal.hpp"

#include "CoreNode/StreamPathPatterns.hpp"
#include "CoreTrigger/TriggerSettings.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <map>
#include <string>

namespace vextro {

namespace {

enum class NodeKind { demod, impedance, auxin, counter, triggerStream, other };

using MaskTable = std::map<std::string, uint64_t>;

// Marks a name without a match, so it must differ from all the signal indices.
constexpr unsigned unknownSignal = ~0u;

// Expects a path already in lower case, as both callers pass it; the first matching pattern
// decides.
NodeKind nodeKind(const std::string& path) {
  if (isStreamPath(StreamPath::demodSamplePattern, path)) {
    return NodeKind::demod;
  }
  if (isStreamPath(StreamPath::impedanceSamplePattern, path)) {
    return NodeKind::impedance;
  }
  if (isStreamPath(StreamPath::auxInSamplePattern, path)) {
    return NodeKind::auxin;
  }
  if (isStreamPath(StreamPath::counterSamplePattern, path)) {
    return NodeKind::counter;
  }
  if (isStreamPath(StreamPath::triggerStreamPattern, path)) {
    return NodeKind::triggerStream;
  }
  return NodeKind::other;
}

/// prefix1 .. prefixN with masks first, 2 * first, ...
MaskTable& addSeries(MaskTable& table, const std::string& prefix, unsigned n, uint64_t first) {
  for (unsigned i = 0; i < n; ++i) {
    table[prefix + std::to_string(i + 1)] = first << i;
  }
  return table;
}

// Several names may stand for the same bit: trigin3 and trigdio0 both give 1.
MaskTable demodMasks() {
  MaskTable table = {{"trigin3", 1},           {"trigdio0", 1},          {"trigin4", 2},   {"trigdio1", 2},
                     {"trigin1", 4},           {"trigin2", 8},           {"trigout3", 16}, {"trigout4", 32},
                     {"trigout1", 64},         {"trigout2", 128},        {"trigdemod4phase", 256},
                     {"trigdemod1phase", 256}, {"trigdemod8phase", 512}, {"trigdemod2phase", 512}};
  // Gives 1024, 2048, 4096 and 8192; the marker series follows on from 16384 to 131072.
  addSeries(table, "trigawgtrig", 4, 1024);
  return addSeries(table, "trigawgmarker", 4, 16384);
}

MaskTable counterMasks() {
  MaskTable table = {{"trigin3", 1}, {"trigin4", 2}, {"trigin1", 4}, {"trigin2", 8}};
  addSeries(table, "trigawgtrig", 4, 1024);
  // These masks run from 1 to 128 and overlap the ones above, so triginlyr1 and trigin3 are both
  // 1.
  return addSeries(table, "triginlyr", 8, 1);
}

// The three series each start at bit 0, so trigin1, trigawgtrig1 and trigmiss1 share mask 1; the
// mask alone does not tell which was meant.
MaskTable triggerStreamMasks() {
  MaskTable table;
  addSeries(table, "trigin", 8, 1);
  addSeries(table, "trigawgtrig", 4, 1);
  return addSeries(table, "trigmiss", 8, 1);
}

// The tables are filled during static initialization, so hwTriggerIndexFromNode() must not be
// called from static initializers elsewhere that may run earlier.
const MaskTable demodMaskTable = demodMasks();
const MaskTable counterMaskTable = counterMasks();
const MaskTable triggerStreamMaskTable = triggerStreamMasks();

// Being noreturn matters to hwTriggerIndexFromNode(): past its switch the table pointer is set.
[[noreturn]] void refuse(const char* text, const PathSignalPair& pair) {
  QV_THROW(QVAPIException(text + pair.toString() + "."));
}

// Demodulator and impedance names are accepted for either kind of path. Note that "phasez" selects
// theta while "phase" selects the phase field, and that "freq" and "trig" match as prefixes.
unsigned demodOrImpedanceIndex(const std::string& signal) {
  if (signal == "x" || signal == "realz") {
    return TRIGGER_SIGNAL_X;
  }
  if (signal == "y" || signal == "imagz") {
    return TRIGGER_SIGNAL_Y;
  }
  if (signal == "r" || signal == "absz") {
    return TRIGGER_SIGNAL_R;
  }
  if (signal == "theta" || signal == "angle" || signal == "phasez") {
    return TRIGGER_SIGNAL_THETA;
  }
  if (boost::starts_with(signal, "freq")) {
    return TRIGGER_SIGNAL_FREQUENCY;
  }
  if (signal == "phase") {
    return TRIGGER_SIGNAL_PHASE;
  }
  if (signal == "auxin0" || signal == "param0") {
    return TRIGGER_SIGNAL_AUX0;
  }
  if (signal == "auxin1" || signal == "param1") {
    return TRIGGER_SIGNAL_AUX1;
  }
  if (signal == "dio") {
    return TRIGGER_SIGNAL_DIO;
  }
  if (boost::starts_with(signal, "trig")) {
    return TRIGGER_SIGNAL_HW;
  }
  return unknownSignal;
}

} // namespace

unsigned signalIndexFromNode(const PathSignalPair& pair) {
  constexpr const char* illegal = "Illegal source path/signal for trigger: ";
  const std::string signal = boost::algorithm::to_lower_copy(pair.signal);
  unsigned index = unknownSignal;
  switch (nodeKind(boost::algorithm::to_lower_copy(pair.path))) {
  case NodeKind::demod:
  case NodeKind::impedance:
    index = demodOrImpedanceIndex(signal);
    break;
  case NodeKind::auxin:
    if (signal == "auxin0") {
      index = TRIGGER_SIGNAL_AUX0;
    } else if (signal == "auxin1") {
      index = TRIGGER_SIGNAL_AUX1;
    }
    break;
  case NodeKind::counter:
    if (signal == "value") {
      index = TRIGGER_SIGNAL_COUNTER;
    } else if (boost::starts_with(signal, "trig")) {
      index = TRIGGER_SIGNAL_HW;
    }
    break;
  case NodeKind::triggerStream:
    // The signal name is not looked at, so even an empty one is accepted.
    index = TRIGGER_SIGNAL_HW;
    break;
  case NodeKind::other:
    break;
  }
  if (index == unknownSignal) {
    refuse(illegal, pair);
  }
  return index;
}

uint64_t hwTriggerIndexFromNode(const PathSignalPair& pair) {
  constexpr const char* illegal = "Illegal source path/signal for HW trigger: ";
  const MaskTable* table = nullptr;
  switch (nodeKind(boost::algorithm::to_lower_copy(pair.path))) {
  case NodeKind::demod:
    table = &demodMaskTable;
    break;
  case NodeKind::counter:
    table = &counterMaskTable;
    break;
  case NodeKind::triggerStream:
    table = &triggerStreamMaskTable;
    break;
  default:
    refuse(illegal, pair);
  }
  // The whole name must match here, so a name that signalIndexFromNode() accepts for its "trig"
  // prefix alone can still be refused.
  const auto found = table->find(boost::algorithm::to_lower_copy(pair.signal));
  if (found == table->end()) {
    refuse(illegal, pair);
  }
  return found->second;
}

} // namespace vextro
