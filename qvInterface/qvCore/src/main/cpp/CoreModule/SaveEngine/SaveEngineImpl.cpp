/*
 * Writes streamed data to disk in steps, decoupled from the threads that deliver it. addData()
 * queues batches under m_dataMutex and setPaths() leaves a path list under m_pathsMutex; each
 * run() step takes the new paths and at most one batch into m_workingTree, then saves it outside
 * both locks. saveBatch() cuts a batch where recording starts or stops, and saveTree() picks the
 * writer for the format and decides whether a new numbered sequence directory begins. Used chunks
 * go through m_recyclerTree back to the caller of addData().
 */
#include "CoreModule/SaveEngine/SaveEngineImpl.hpp"

#include "CoreNode/NodeTreeMerge.hpp"
#include "ExceptionReport.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "ResultFiles/SaveDirectories.hpp"
#include "ResultFiles/SaveNaming.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vextro {
namespace impl {

// These out-of-class definitions give the constants storage before C++17, where binding one to a
// reference, as the duration comparison in logFailure() does, needs it.
constexpr uint64_t SaveEngineImpl::idleStepsBeforeClear;
constexpr std::chrono::seconds SaveEngineImpl::errorLogInterval;

namespace {

namespace fs = boost::filesystem;

constexpr char streamName[] = "stream";

// Best effort: a path that cannot be opened is skipped without an error. A directory needs
// O_DIRECTORY in the flags, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
void fsyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace

// The engine directory is built from m_saveDirectory and the writers from m_engineDirectory.
// Members are initialised in the order of their declaration, so the header has to keep that order.
SaveEngineImpl::SaveEngineImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                               uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName)
    : CoreBaseImpl("saveEngine", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      m_saveDirectory(this->baseDirectory()), m_engineDirectory((fs::path(m_saveDirectory) / sessionName).string()),
      m_csv("Valtor Instruments AG", "Corvane Data Structure", m_engineDirectory, streamName, 0, "", false),
      m_mat(m_engineDirectory, streamName, 0), m_zview(m_engineDirectory, streamName, 0, true),
      m_hdf5(boost::make_shared<HDF5FileCreator>(m_engineDirectory, streamName, 0, 0, false, "", "")),
      m_directory(m_engineDirectory) {
  constexpr int32_t readOnly = ModuleParamBase::flagReadOnly;
  bindInt64ParamNoCallback(m_savedBytesParam, "savedbytes", m_savedBytes, {}, readOnly);
  bindInt64ParamNoCallback(m_queuedChunksParam, "queuedchunks", m_queuedChunks, {}, readOnly);
  bindInt64ParamNoCallback(m_fileFormatParam, "fileformat", m_initialFileFormat, {}, readOnly);
  bindStringParamNoCallback(m_directoryParam, "directory", m_directory, m_directory, readOnly);
}

// Only leaves the list for the next run() step, which takes it over between two batches. An empty
// list counts as nothing new there, so it does not clear the current paths.
void SaveEngineImpl::setPaths(const std::vector<std::string>& paths) {
  boost::lock_guard<boost::mutex> lock(m_pathsMutex);
  m_pendingPaths = paths;
}

// Returns the chunks still waiting, this batch included, but not those run() has already taken.
// The first node's chunk count stands for the whole tree, here and in the other transfers.
uint64_t SaveEngineImpl::addData(CoreNodeTree& tree, const StreamingTransitions_t& transitions,
                                 CoreNodeTree& recycleTarget) {
  Batch batch;
  transferNodesInto(tree, batch.tree, chunkCountOfFirstNode(tree));
  batch.transitions = transitions;
  boost::lock_guard<boost::mutex> lock(m_dataMutex);
  m_incoming.push_back(std::move(batch));
  // Chunks that run() has finished with go back to the caller for reuse.
  if (chunkCountOfFirstNode(m_recyclerTree) != 0) {
    transferAndClearNodesInto(m_recyclerTree, recycleTarget, chunkCountOfFirstNode(m_recyclerTree));
  }
  return incomingChunks();
}

uint64_t SaveEngineImpl::incomingChunks() const {
  uint64_t chunks = 0;
  for (const Batch& batch : m_incoming) {
    chunks += chunkCountOfFirstNode(batch.tree);
  }
  return chunks;
}

void SaveEngineImpl::onStart() { setPriority(0); }

double SaveEngineImpl::progress() { return 0.0; }

void SaveEngineImpl::resetState() {}

// The counter rises at most once per run() step, however many parameters changed in it.
bool SaveEngineImpl::changedSince(uint64_t& lastSeen) { return checkChangedSince(lastSeen, m_changeCounter); }

std::string SaveEngineImpl::sequencePath() const {
  return (fs::path(m_engineDirectory) / sequenceDirectoryName(streamName, m_sequence)).string();
}

void SaveEngineImpl::run() {
  handleRequests();
  bool pathsChanged = false;
  {
    boost::lock_guard<boost::mutex> lock(m_pathsMutex);
    if (!m_pendingPaths.empty()) {
      // The first list ever set is not a change, since no data was written under another one.
      pathsChanged = !m_currentPaths.empty() && m_currentPaths != m_pendingPaths;
      m_currentPaths = std::move(m_pendingPaths);
      // A moved-from vector has no guaranteed content; the test above relies on it being empty.
      m_pendingPaths.clear();
    }
  }
  StreamingTransitions_t transitions;
  bool changed = false;
  bool drained = false;
  {
    boost::lock_guard<boost::mutex> lock(m_dataMutex);
    if (!m_incoming.empty()) {
      // The previous batch stays in m_workingTree until the next one arrives. It is recycled only
      // while the recycler holds fewer than two chunks, which bounds the memory kept if nobody
      // collects them.
      if (chunkCountOfFirstNode(m_workingTree) != 0 && chunkCountOfFirstNode(m_recyclerTree) < 2) {
        transferAndClearNodesInto(m_workingTree, m_recyclerTree, chunkCountOfFirstNode(m_workingTree));
      } else {
        m_workingTree.clear();
      }
      Batch& batch = m_incoming.front();
      transferNodesInto(batch.tree, m_workingTree, chunkCountOfFirstNode(batch.tree));
      transitions = std::move(batch.transitions);
      m_incoming.pop_front();
    }
    if (m_idleSteps == idleStepsBeforeClear) {
      QV_LOG(debug) << "SaveEngine: Long idle time -> recycler clear.";
      m_recyclerTree.clear();
      m_workingTree.clear();
    }
    // The batch in m_workingTree still counts as queued after it is written, until another batch
    // or the idle clear removes it.
    const int64_t queued = static_cast<int64_t>(incomingChunks() + chunkCountOfFirstNode(m_workingTree));
    if (queued != m_queuedChunks) {
      m_queuedChunksParam->set(queued);
      changed = true;
      // Set only when the count changes to zero, so the sync below runs once and not on each idle
      // step.
      drained = queued == 0;
    }
  }
  // Runs after m_dataMutex is released, so that a slow disk does not block addData().
  if (drained) {
    QV_LOG(debug) << "Syncing all recorded data to disk";
    syncFiles();
    QV_LOG(debug) << "Syncing done";
  }
  // No transitions means there is nothing to save in this step. The early return also keeps
  // saveBatch() from calling front() and back() on an empty list.
  if (transitions.empty()) {
    if (changed) {
      ++m_changeCounter;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The counter stops one past the threshold, so the equality test for the clear holds for one
    // step of an idle stretch. Saving a batch sets it back to 0.
    if (m_idleSteps <= idleStepsBeforeClear) {
      ++m_idleSteps;
    }
    return;
  }
  saveBatch(transitions, pathsChanged);
  m_idleSteps = 0;

  const std::string directory = sequencePath();
  // The directory is published only when the batch ends with a recording start; otherwise the
  // parameter keeps its last value.
  if (directory != m_directory && transitions.back().startsRecording) {
    m_directoryParam->set(directory);
    changed = true;
  }
  if (static_cast<int64_t>(m_lastBytes) != m_savedBytes) {
    m_savedBytesParam->set(static_cast<int64_t>(m_lastBytes));
    changed = true;
  }
  if (changed) {
    ++m_changeCounter;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SaveEngineImpl::saveBatch(const StreamingTransitions_t& transitions, bool pathsChanged) {
  // One entry per stretch of recording: the first transition's properties, then those of each
  // later start. Transitions of continue, stop, start give two entries, matched by index to the
  // pieces of the split.
  std::vector<FileFormatProperties> settings{transitions.front().properties};
  for (size_t i = 1; i < transitions.size(); ++i) {
    if (transitions[i].startsRecording) {
      settings.push_back(transitions[i].properties);
    }
  }
  const StreamingTransition& last = transitions.back();
  try {
    // Recording runs on to the end of the batch, so nothing is split: the subscribed nodes are
    // written whole with the latest settings. Paths missing from the tree are passed over.
    if (last.startsRecording && last.continuesRecording) {
      CoreNodeTree selected;
      for (const std::string& path : m_currentPaths) {
        const auto found = m_workingTree.find(path);
        if (found != m_workingTree.end()) {
          selected.insert(*found);
        }
      }
      m_lastBytes = saveTree(selected, settings.back(), pathsChanged);
      m_newFilePending = false;
      m_started = true;
      return;
    }
    std::vector<CoreNodeTree> pieces;
    splitNodesInto(m_workingTree, pieces, m_currentPaths, transitions);
    // Neither starting nor continuing means the stream stops here. The sequence is then closed,
    // with its structure written for CSV, and m_newFilePending makes the next save open a new one.
    const bool streamEnds = !last.startsRecording && !last.continuesRecording;
    for (size_t i = 0; i < pieces.size() && i < settings.size(); ++i) {
      m_lastBytes = saveTree(pieces[i], settings[i], pathsChanged && i == 0);
      m_started = true;
      const bool closeSequence = settings.size() != 1 || streamEnds;
      if (closeSequence && m_fileFormat == 1) {
        m_csv.writeStructure();
      }
      m_newFilePending = closeSequence;
    }
  } catch (const QVException& e) {
    // A failure ends this batch, leaving its remaining pieces unwritten, but not the engine: run()
    // goes on with the next batch.
    logFailure(formatExceptionReport(e));
  } catch (const std::exception& e) {
    logFailure("std::exception: " + boost::diagnostic_information(e));
  }
}

void SaveEngineImpl::logFailure(const std::string& text) {
  const auto now = std::chrono::steady_clock::now();
  // Logs at most one failure per errorLogInterval, whatever its text. Of five failures within the
  // interval the first is logged and four are counted; the next one after it carries "(+4
  // similar)".
  if (m_errorLogged && now - m_lastErrorLog < errorLogInterval) {
    ++m_suppressedErrors;
    return;
  }
  QV_LOG(error) << "SaveEngine: " << text
                << (m_suppressedErrors != 0 ? " (+" + std::to_string(m_suppressedErrors) + " similar)" : "");
  m_errorLogged = true;
  m_lastErrorLog = now;
  m_suppressedErrors = 0;
}

bool SaveEngineImpl::updateDirectory(const std::string& directory) {
  bool changed = false;
  if (directory != m_saveDirectory) {
    m_saveDirectory = directory;
    m_engineDirectory = (fs::path(m_saveDirectory) / sessionName()).string();
    m_csv.setDirectory(m_engineDirectory);
    m_mat.setDirectory(m_engineDirectory);
    m_hdf5->setDirectory(m_engineDirectory);
    changed = true;
  }
  // Checked on every save, so a directory removed while the engine runs is created again.
  if (!fs::exists(m_engineDirectory)) {
    createDirectories(m_engineDirectory);
  }
  return changed;
}

uint64_t SaveEngineImpl::saveTree(const CoreNodeTree& tree, const FileFormatProperties& settings, bool pathsChanged) {
  // Both checks come before any member changes, so a refused format leaves the current sequence as
  // it was.
  if (settings.fileFormat == 3) {
    QV_THROW(QVAPIException("SXM files cannot be written while streaming."));
  }
  if (settings.fileFormat < 0 || settings.fileFormat > 4) {
    QV_THROW(QVAPIException((boost::format("Invalid file format: %d.") % settings.fileFormat).str()));
  }
  // m_fileFormat still holds the previous save's format here: the CSV sequence that ends gets its
  // structure before the sequence number moves on.
  if (m_fileFormat == 1 && pathsChanged) {
    m_csv.writeStructure();
  }
  const bool formatChanged = settings.fileFormat != m_fileFormat;
  m_fileFormat = settings.fileFormat;
  const bool directoryChanged = updateDirectory(settings.directory);
  const std::string& separator = m_csv.separator();
  // Must be evaluated before setSeparator() replaces the old value. A changed separator starts a
  // new sequence whatever the format, while an empty old one does not count as a change.
  const bool newSequence = separator.empty() || separator == settings.csvSeparator
                               ? formatChanged || pathsChanged || directoryChanged || m_newFilePending
                               : true;
  m_csv.setSeparator(settings.csvSeparator);
  // The very first save keeps the initial number, although format or directory may differ from the
  // defaults. Later, a change from ";" to "," takes sequence 4 to 5.
  if (m_started && newSequence) {
    ++m_sequence;
  }
  m_csv.setSequence(m_sequence);
  m_mat.startTree(m_sequence);
  m_hdf5->setDirectoryIndex(m_sequence);

  switch (m_fileFormat) {
  case 0:
    m_writtenDirectory = sequencePath();
    m_mat.save(tree);
    return m_mat.byteCount();
  case 1:
    m_writtenDirectory = sequencePath();
    m_csv.save(tree, settings.csvLocale);
    return m_csv.bytesWritten();
  case 2:
    // ZView output stays in the directory of sequence 0 whatever m_sequence is, so the path to
    // sync is built with 0.
    m_writtenDirectory = (fs::path(m_engineDirectory) / sequenceDirectoryName(streamName, 0)).string();
    m_zview.save(tree);
    return m_zview.bytesWritten();
  default:
    m_writtenDirectory = sequencePath();
    m_hdf5->save(tree);
    return m_hdf5->streamingFolderSize();
  }
}

// Covers the regular files of the directory written last, without descending into subdirectories.
// The directory itself is synced at the end, because syncing a file does not guarantee that its
// directory entry is on disk.
void SaveEngineImpl::syncFiles() const {
  boost::system::error_code error;
  if (m_writtenDirectory.empty() || !fs::is_directory(m_writtenDirectory, error)) {
    return;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(m_writtenDirectory, error)) {
    if (fs::is_regular_file(entry.path(), error)) {
      fsyncPath(entry.path().string(), O_RDONLY);
    }
  }
  fsyncPath(m_writtenDirectory, O_RDONLY | O_DIRECTORY);
}

} // namespace impl
} // namespace vextro
