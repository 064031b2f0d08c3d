// Points into the results, and the results to a read.

#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include <boost/thread/lock_guard.hpp>

#include <limits>

namespace vextro {
namespace impl {

// Gathers what the plan and the timestamps hold for grid index n and hands it to the results with
// the statistics. The lists are read through at(), so an index beyond the plan throws instead of
// reading stray memory.
void SweeperModuleImpl::writeSignalPoint(const std::string& path, size_t n, const EventStatisticsBase& statistics,
                                         uint32_t valueType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SweepPointValues values;
  values.setTimestamp = setTimestamps.at(n);
  values.nextTimestamp = nextTimestamps.at(n);
  values.grid = plan.grid.at(n);
  values.settling = plan.settlingTimes.at(n);
  values.bandwidth = plan.bandwidths.at(n);
  values.timeConstant = plan.timeConstants.at(n);
  // With control 2 the bandwidth can differ from point to point, so the header gets NaN instead of
  // the value of point n.
  values.headerBandwidth = bandwidthControl == 2 ? nan : plan.bandwidths.at(n);
  const bool demodRecord = valueType == VT_DEMOD_SAMPLE;
  if ((demodRecord || valueType == VT_IMPEDANCE_SAMPLE) && bandwidthControl == 0) {
    // Manual bandwidth: the demodulator's own filter.
    const SweeperDevice& d = deviceList.at(statistics.deviceIndex);
    // An impedance has no filter of its own here; the demodulator that measures its current stands
    // in, so currentDemod 3 reads demods.at(3).
    const uint64_t demod =
        demodRecord ? statistics.channelIndex : d.impedances.at(statistics.channelIndex).currentDemod;
    values.bandwidth = d.demods.at(demod).bandwidth;
    values.timeConstant = d.demods.at(demod).timeConstant;
    values.headerBandwidth = values.bandwidth;
  }
  SweepWaveSettings settings;
  settings.pointCount = plan.grid.size();
  settings.phaseUnwrap = phaseUnwrap;
  settings.sincFilter = sincFilter;
  settings.sweepMode = static_cast<uint8_t>(scanMode);
  settings.bandwidthMode = static_cast<uint8_t>(bandwidthControl);
  settings.timeBase = deviceList.empty() ? qvNode::defaultTimeBase : deviceList.front().timeBase;
  results.writePoint(path, valueType, n, statistics, values, settings, chunkNameGenerator());
}

void SweeperModuleImpl::readSpecifics(CoreNodeTree& tree) {
  if (finished()) {
    // A requested clearing of the history runs once, and before takeFinished, so the old chunks
    // are gone when the results go into the tree. The lock is held until the tree has been saved.
    boost::lock_guard<boost::mutex> lock(moduleMutex());
    if (clearHistory) {
      results.clearHistoryChunks(0);
      clearHistory = false;
    }
    results.takeFinished(tree);
    // The whole sweep is saved too, not only the reads while it ran.
    saving.saveOnRead(tree);
    return;
  }
  results.readRunning(tree, transfer());
}

} // namespace impl
} // namespace vextro
