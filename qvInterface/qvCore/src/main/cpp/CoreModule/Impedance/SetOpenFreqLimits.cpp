/*
 * Replaces the device's frequency limits with those of an open measurement for as long as the
 * object lives. The constructor saves the current limits first and then writes the new ones; the
 * destructor writes the saved ones back. Values are read from one branch of the device tree and
 * written to another, with table and index choosing the node in both. A failure halfway through
 * the constructor is undone there.
 */
#include "CoreModule/Impedance/SetOpenFreqLimits.hpp"

#include "CoreConnection/CoreConnection.hpp"
#include "Logger.hpp"

#include <array>

namespace vextro {

namespace {

// Limits of the open measurement, {range in A, frequency in Hz} per index.
const std::array<FreqLimit, kFreqLimitEntries> kOpenLimits4T = {
    {{0.01, 10e6}, {0.001, 300e3}, {0.00001, 2000}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
// Has one non-zero entry more than the 4T table. The loops in the constructor count on 3 and 4
// such entries.
const std::array<FreqLimit, kFreqLimitEntries> kOpenLimits2T = {
    {{0.01, 10e6}, {0.001, 300e3}, {0.0001, 50000}, {0.00001, 2000}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};

// Two tables with a frequency and a range per entry.
constexpr size_t kLimitNodes = 4 * kFreqLimitEntries;

} // namespace

SetOpenFreqLimits::SetOpenFreqLimits(const std::string& device, CoreConnection& connection)
    : m_connection(connection), m_placeholders("device", device) {
  // Must precede the first write, or the open limits themselves would be saved. If reading throws,
  // nothing has been changed yet.
  savePreviousLimits();

  // The order the device expects: the non-zero 4T and 2T entries first,
  // then the rest of both tables.
  LimitNode order[kLimitNodes];
  size_t n = 0;
  // Queues the two nodes of an entry, the frequency before the range.
  const auto add = [&](bool twoTerminal, size_t index) {
    order[n++] = {twoTerminal, index, false};
    order[n++] = {twoTerminal, index, true};
  };
  for (size_t i = 0; i < 3; ++i) {
    add(false, i);
  }
  for (size_t i = 0; i < 4; ++i) {
    add(true, i);
  }
  // The 4T table is one entry behind after the loops above. This catches it up, so that the rest
  // can go in pairs.
  add(false, 3);
  for (size_t i = 4; i < kFreqLimitEntries; ++i) {
    add(false, i);
    add(true, i);
  }

  // Counts the completed writes. If the sixth one throws, it is 5, and just the nodes 0 to 4 are
  // put back.
  size_t written = 0;
  try {
    for (; written < kLimitNodes; ++written) {
      const LimitNode& node = order[written];
      const FreqLimit& limit = (node.twoTerminal ? kOpenLimits2T : kOpenLimits4T)[node.index];
      m_connection.setDouble(path("raw/impedance/calib", node), node.range ? limit.range : limit.freq);
    }
  } catch (...) {
    // The destructor will not run: undo what was changed here.
    writeSavedLimits(order, written);
    throw;
  }
  QV_LOG(debug) << "SetOpenFreqLimits: Successfully set frequency limits for open measurement.";
}

// Restores entry by entry, without the special order of the constructor. Failed writes are caught
// in writeSavedLimits and do not leave the destructor.
SetOpenFreqLimits::~SetOpenFreqLimits() {
  LimitNode order[kLimitNodes];
  size_t n = 0;
  for (size_t i = 0; i < kFreqLimitEntries; ++i) {
    for (bool twoTerminal : {false, true}) {
      order[n++] = {twoTerminal, i, false};
      order[n++] = {twoTerminal, i, true};
    }
  }
  writeSavedLimits(order, kLimitNodes);
}

// Entries are appended in index order, so position i of each saved list belongs to index i on the
// device.
void SetOpenFreqLimits::savePreviousLimits() {
  for (size_t i = 0; i < kFreqLimitEntries; ++i) {
    for (bool twoTerminal : {false, true}) {
      FreqLimit limit;
      limit.freq = m_connection.getDouble(path("system/impedance", {twoTerminal, i, false}));
      limit.range = m_connection.getDouble(path("system/impedance", {twoTerminal, i, true}));
      (twoTerminal ? m_saved.freqLimit2T : m_saved.freqLimit4T).push_back(limit);
    }
  }
}

// Writes the saved values to the first `count` nodes, in the order given. The constructor passes
// the part it had written, the destructor all nodes.
void SetOpenFreqLimits::writeSavedLimits(const LimitNode* nodes, size_t count) {
  bool failed = false;
  for (size_t k = 0; k < count; ++k) {
    const LimitNode& node = nodes[k];
    const FreqLimit& limit = (node.twoTerminal ? m_saved.freqLimit2T : m_saved.freqLimit4T)[node.index];
    // One broken node must not keep the others at the open limits.
    try {
      m_connection.setDouble(path("raw/impedance/calib", node), node.range ? limit.range : limit.freq);
    } catch (...) {
      failed = true;
    }
  }
  if (failed) {
    QV_LOG(warning) << "SetOpenFreqLimits: Could not restore original Frequency Limits to nodes.";
  } else {
    QV_LOG(debug) << "SetOpenFreqLimits: Restored original Frequency limits.";
  }
}

// Sets the index in the shared placeholders on each call, which is why it can't be const. For
// branch "raw/impedance/calib", 2T, index 1 and the range, the path ends in
// "raw/impedance/calib/freqlimit2T/1/range".
std::string SetOpenFreqLimits::path(const char* branch, const LimitNode& node) {
  m_placeholders.set("index", node.index);
  return m_placeholders.replace(std::string("/$device$/") + branch + "/freqlimit" + (node.twoTerminal ? "2T" : "4T") +
                                "/$index$/" + (node.range ? "range" : "freq"));
}

} // namespace vextro
