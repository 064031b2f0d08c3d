// The scope module's run step: one polled event per step, a scope block
// into the assembler of its path, then the progress, saving and a pending
// read.

#include "CoreModule/Scope/ScopeModuleImpl.hpp"

#include "CoreNode/qvScopeWave.hpp"
#include "Logger.hpp"
#include "PathSignalPair.hpp"
#include "QVException.hpp"
#include "ScopeWaveRecords.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <thread>

namespace vextro {
namespace impl {

namespace scope_run_step {

// An event without elements is refused because processEvent reads a record from its data
// unconditionally.
bool isScopeEvent(const QVEvent& event) {
  return (event.valueType == VT_SCOPE_WAVE_OLD || event.valueType == VT_SCOPE_WAVE ||
          event.valueType == VT_SCOPE_WAVE_EX) &&
         event.count != 0;
}

} // namespace scope_run_step

// Requests are handled before polling, so the block is processed under the new settings. Saving
// precedes the hand-over, which moves results out of m_results. Values that updateProgress changes
// are published at the start of the next step.
void ScopeModuleImpl::run() {
  m_tracker->update();
  handleRequests();
  publishValues();
  connection().pollEventRaw(*m_eventBuffer, 0);
  if (!scope_run_step::isScopeEvent(*m_eventBuffer)) {
    // Only a step without a scope block pauses; while blocks arrive the next poll follows at once.
    // Once finished, scope events are still polled but dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } else if (!finished()) {
    processEvent();
  }
  updateProgress();
  m_saving.saveIfRequested(m_results);
  handOverResults();
}

// Each flag is cleared before its parameter is set, so one raised during the set is kept for the
// next step.
void ScopeModuleImpl::publishValues() {
  if (m_values.recordsChanged) {
    m_values.recordsChanged = false;
    m_recordsParam->setDirect(m_values.records);
  }
  if (m_values.errorChanged) {
    m_values.errorChanged = false;
    m_errorParam->setDirect(m_values.error);
  }
}

// Below API level 2 the record's own times are replaced by a running estimate for the device. With
// no estimate known, the wave keeps the times it was decoded with.
qvScopeWave ScopeModuleImpl::oldRecordWave(const QVEvent& event, const std::string& path) {
  qvScopeWave wave(*reinterpret_cast<const ScopeWaveOldRecord*>(event.data), event.length, false);
  if (connection().apiLevel() >= 2) {
    return wave;
  }
  const std::string device = extractDeviceFromPath(path);
  const auto found = m_approximateTimestamps.find(device);
  if (found == m_approximateTimestamps.end()) {
    QV_LOG(warning) << "Unknown approximate TS for device " << device;
    return wave;
  }
  // All three times are equal, so the trigger has zero distance from the first sample. The
  // increment afterwards gives the device's next wave a different, later timestamp.
  wave.timestamp = found->second;
  wave.firstsampletimestamp = found->second;
  wave.triggertimestamp = found->second;
  ++found->second;
  return wave;
}

// Decodes the event by its record type and feeds it to the assembler of its path. The decoded wave
// can view the samples inside m_eventBuffer, so addBlock has to copy what it needs before the next
// poll overwrites them. The path is lowercased first because it is the key of both the result and
// the assembler map.
void ScopeModuleImpl::processEvent() {
  const QVEvent& event = *m_eventBuffer;
  const std::string path = boost::algorithm::to_lower_copy(std::string(event.path));
  qvScopeWave wave;
  if (event.valueType == VT_SCOPE_WAVE_OLD) {
    wave = oldRecordWave(event, path);
  } else {
    const double timeBase = connection().getTimeBase(path);
    if (event.valueType == VT_SCOPE_WAVE) {
      wave =
          qvScopeWave(*reinterpret_cast<const ScopeWaveRecord*>(event.data), event.length, false, timeBase);
    } else {
      wave = qvScopeWave(*reinterpret_cast<const QVScopeWaveEx*>(event.data), event.length, false, timeBase);
    }
  }
  const std::shared_ptr<ScopeNode> node = getResultNode(path);
  ScopeSegmentAssembler& assembler = getAssembler(path, node);
  std::exception_ptr failure;
  try {
    // True means that the block closed a segment, including one ignored as incomplete.
    if (assembler.addBlock(wave)) {
      m_restartParam->set(int64_t{0});
    }
  } catch (const QVAPIException&) {
    failure = std::current_exception();
  }
  // A window type without a window: raised once by the next API call; the
  // stream goes on and a defined window makes spectra again. Stored after
  // the handler has ended, so the caller alone holds the exception.
  if (failure && !m_windowFailureStored) {
    m_windowFailureStored = true;
    storeFailure(std::move(failure));
  }
  // The node stays empty until a processor has appended its first record, and then there is no
  // timestamp to take.
  if (!node->empty()) {
    m_lastResultTimestamp = node->lastTimestamp();
  }
}

// Creates the node on the first block of a path; later blocks find the same one, so records
// accumulate until they are handed over.
std::shared_ptr<ScopeNode> ScopeModuleImpl::getResultNode(const std::string& path) {
  auto entry = m_results.find(path);
  if (entry == m_results.end()) {
    auto node = std::make_shared<ScopeNode>(true);
    node->setTimeBase(connection().getTimeBase(path));
    node->setMultiChunk(true);
    entry = m_results.emplace(path, node).first;
  }
  return ScopeNode::sameType(entry->second);
}

// One assembler per path, kept between events because a segment may span several blocks and its
// position must survive from one to the next. Its processor receives m_values by reference.
ScopeSegmentAssembler& ScopeModuleImpl::getAssembler(const std::string& path,
                                                     const std::shared_ptr<ScopeNode>& node) {
  auto entry = m_assemblers.find(path);
  if (entry == m_assemblers.end()) {
    entry = m_assemblers
                .emplace(path, ScopeSegmentAssembler(
                                   createScopeProcessor(m_values, node, m_tracker, chunkNameGenerator())))
                .first;
  }
  return entry->second;
}

// Progress is the mean over the paths and the record count the highest of them: paths at 1.0 and
// 0.5 with 3 and 5 records report 0.75 and 5. The change flag is raised only on a new count, so
// publishValues does not repeat itself.
void ScopeModuleImpl::updateProgress() {
  double progress = 0.0;
  int64_t records = 0;
  for (const auto& entry : m_assemblers) {
    progress += entry.second.processor().progress();
    records = std::max(records, entry.second.processor().recordCount());
  }
  m_progress = m_assemblers.empty() ? 0.0 : progress / static_cast<double>(m_assemblers.size());
  if (records != m_values.records) {
    m_values.records = records;
    m_values.recordsChanged = true;
  }
}

// Fills m_transferTree when a read is pending. A finished module gives away the whole tree; a
// running one moves out the records it no longer needs and copies those it keeps working on.
void ScopeModuleImpl::handOverResults() {
  serveHandOver(resultTransfer(), [this] {
    m_saving.saveOnRead(m_results);
    m_transferTree.clear();
    if (finished()) {
      m_transferTree.swap(m_results);
      return;
    }
    for (const auto& [path, node] : m_results) {
      const size_t count = node->chunkCount();
      if (count == 0) {
        continue;
      }
      // A record still being filled stays; so does the last complete one
      // when it is to be replaced by the next shot.
      const bool complete = (node->lastChunkHeader()->flags & ChunkHeader::flagFinished) != 0;
      // With four records and the last unfinished, three are moved and one stays. If the last is
      // complete and not to be replaced, all four are moved.
      const size_t keep = complete ? (m_values.lastReplace ? 1 : 0) : 1;
      qvNode::Ptr_t target = node->createEmpty();
      if (count > keep) {
        node->transfer(target, count - keep);
      }
      // After the transfer the node holds just the kept records; the reader gets them as copies,
      // so assembly can go on in the originals.
      node->copyTo(target, node->chunkCount());
      m_transferTree.emplace(path, target);
    }
  });
}

// Counterpart of handOverResults: both go through resultTransfer(), so a read gets its data from
// m_transferTree, filled by a run step, and does not touch m_results itself.
void ScopeModuleImpl::readSpecifics(CoreNodeTree& tree) {
  waitForHandOver(resultTransfer(), tree, m_transferTree, lockedRequestTexts("read", moduleName()));
}

} // namespace impl
} // namespace vextro
