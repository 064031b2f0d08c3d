#pragma once
// The save engine module ("saveEngine"): writes a stream of recorded data
// to disk while recording goes on. Producers hand it node trees with the
// streaming transitions of the data (addData) and the node paths to save
// (setPaths); its thread cuts the data at the transitions and appends each
// piece to the files of the format the transition chose, one sequence
// directory per recording segment:
//
//   save directory / session name / stream_<sequence %03d> / files
//
// Read-only parameters: "savedbytes" (bytes the current writer reports),
// "queuedchunks" (chunks waiting), "fileformat" (the format at
// construction), "directory" (the current sequence directory).
//
// A failing write (any standard exception) loses its batch, is logged at
// error level (repeats within 5 s are counted and reported with the next
// message) and the engine goes on. SXM (format 3) cannot be streamed and is
// refused as a failure. When the queue runs empty the engine's files are
// flushed to disk, outside the data lock.

#include "CSVInterface/CSVInterface.hpp"
#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreNode/StreamingTransition.hpp"
#include "HDF5Interface/HDF5FileCreator.hpp"
#include "MATInterface/MATInterfaceWrapper.hpp"
#include "ZViewInterface/ZViewInterface.hpp"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

class SaveEngineImpl : public CoreBaseImpl {
public:
  /// Steps without new data after which the parked buffers are freed.
  static constexpr uint64_t idleStepsBeforeClear = 200;
  /// Repeated failures within this time are counted, not logged.
  static constexpr std::chrono::seconds errorLogInterval{5};

  /// Connects as every module does (CoreBaseImpl); the engine directory is
  /// the base directory joined with `sessionName`.
  SaveEngineImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                 const std::string& baseDirectory, const std::string& sessionName);

  /// The node paths the next batches save (exact paths).
  void setPaths(const std::vector<std::string>& paths);
  /// Moves every chunk of the nodes of `tree` into the engine's queue as one
  /// batch with the transitions of that data, and hands emptied buffers
  /// parked by the engine to `recycleTarget`. Returns the chunks now queued
  /// per node.
  uint64_t addData(CoreNodeTree& tree, const StreamingTransitions_t& transitions, CoreNodeTree& recycleTarget);

  void onStart() override;
  void run() override;
  double progress() override;
  void resetState() override;
  bool changedSince(uint64_t& lastSeen) override;

private:
  /// Writes one piece; returns the byte count of the writer used.
  /// Chunks of the first node of every queued batch.
  uint64_t incomingChunks() const;
  uint64_t saveTree(const CoreNodeTree& tree, const FileFormatProperties& settings, bool pathsChanged);
  /// Moves the engine to `directory` (a new base directory); true when it changed.
  bool updateDirectory(const std::string& directory);
  void saveBatch(const StreamingTransitions_t& transitions, bool pathsChanged);
  void logFailure(const std::string& text);
  /// fsync of the files of the directory written last.
  void syncFiles() const;
  std::string sequencePath() const;

  /// The data of one addData call with its transitions.
  struct Batch {
    CoreNodeTree tree;
    StreamingTransitions_t transitions;
  };

  CoreNodeTree m_workingTree;
  /// One batch per addData call, each written in a step of its own.
  std::deque<Batch> m_incoming;
  CoreNodeTree m_recyclerTree;
  std::string m_saveDirectory;
  std::string m_engineDirectory;
  int64_t m_savedBytes = 0;
  int64_t m_queuedChunks = 0;
  int64_t m_initialFileFormat = 0;
  std::vector<std::string> m_pendingPaths;
  std::vector<std::string> m_currentPaths;
  boost::mutex m_pathsMutex;
  boost::mutex m_dataMutex;
  int32_t m_fileFormat = 0;
  CSVInterface m_csv;
  MATInterfaceWrapper m_mat;
  ZViewInterface m_zview;
  HDF5FileCreator::Ptr_t m_hdf5;
  bool m_newFilePending = false;
  bool m_started = false;
  std::string m_directory;
  std::string m_writtenDirectory;
  uint64_t m_lastBytes = 0;
  uint64_t m_idleSteps = 0;
  uint64_t m_sequence = 0;
  std::atomic<uint64_t> m_changeCounter{0};
  uint64_t m_suppressedErrors = 0;
  std::chrono::steady_clock::time_point m_lastErrorLog;
  bool m_errorLogged = false;
  std::shared_ptr<ModuleParamInt> m_savedBytesParam;
  std::shared_ptr<ModuleParamInt> m_queuedChunksParam;
  std::shared_ptr<ModuleParamInt> m_fileFormatParam;
  std::shared_ptr<ModuleParamString> m_directoryParam;
};

} // namespace impl
} // namespace vextro
