#pragma once
// The thread of a background saver: takes save jobs from its queue in
// arrival order and writes each through its save dispatcher (SaveInterface)
// without holding the queue lock. Only nodes under /dev<digits>/ (any case)
// are written; module parameters in a result tree never become files.
//
// A failed job is logged at error level and dropped; the saver goes on and
// keeps the first failure until the owner takes it (takeFailure). At stop
// the jobs still queued are written for at most stopDrainTime; each one left
// over is logged as discarded, as is every job still queued when the saver
// is destroyed.

#include "CoreNode/CoreNodeTree.hpp"
#include "QVBaseImpl.hpp"
#include "ResultFiles/FileFormatProperties.hpp"
#include "Save/SaveInterface.hpp"

#include <boost/thread/mutex.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>

namespace vextro {
namespace impl {

struct SaveJob {
  std::string fileName;
  FileFormatProperties properties;
  CoreNodeTree tree;
  std::string moduleName;
  std::string deviceType;
};

class SaveBackgroundImpl : public QVBaseImpl {
public:
  /// Beyond this many queued jobs an automatic save (mode 2) drops the oldest.
  static constexpr size_t maxQueuedAutosaves = 20;
  /// How long a stop keeps writing queued jobs.
  static constexpr std::chrono::seconds stopDrainTime{5};

  SaveBackgroundImpl(const std::string& threadName, ChildExceptionSlot* workerContext, const std::string& sessionName);
  ~SaveBackgroundImpl() override;

  void onStart() override;
  void run() override;
  void onExit() override;

  /// Queues the chunks of every node of `tree`, moved out of it (the nodes
  /// stay, empty); the caller owns `tree` for the call. Returns the queue length.
  uint64_t save(CoreNodeTree& tree, const std::string& fileName, const FileFormatProperties& properties);
  /// Queues copies of the nodes of `tree` (only the selected chunks in save
  /// mode 1); in mode 2 with more than maxQueuedAutosaves jobs queued, the
  /// oldest job is dropped first, with a warning. Returns the queue length.
  uint64_t saveNode(const CoreNodeTree& tree, const std::string& fileName, const FileFormatProperties& properties,
                    const std::string& moduleName, const std::string& deviceType);
  /// Jobs queued plus the job being written.
  uint64_t queuedCount() const;
  /// The first failure since the last call, or null; clears it.
  std::exception_ptr takeFailure();

  /// Writes the front job; returns the number of jobs left in the queue
  /// (0 also when the queue was empty).
  size_t processNextJob();

private:
  void write(SaveJob& job);
  void logDiscarded(const SaveJob& job, const char* when) const;

  mutable boost::mutex m_jobMutex;
  std::deque<SaveJob> m_jobs;
  uint64_t m_pendingCount = 0;
  std::exception_ptr m_failure;
  SaveInterface m_dispatcher;
};

} // namespace impl
} // namespace vextro
