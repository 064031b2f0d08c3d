/*
 * Queues save jobs and writes them one at a time. save and saveNode add jobs under m_jobMutex, run
 * takes them off the front, and onExit spends a limited time on what is left before it discards
 * the rest. m_pendingCount covers the waiting jobs and the one being written, so it falls to zero
 * only when the last write has ended.
 */
#include "Save/SaveBackgroundImpl.hpp"

#include "ExceptionReport.hpp"
#include "Logger.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/regex.hpp>
#include <boost/thread/lock_guard.hpp>

#include <thread>
#include <utility>

namespace vextro {
namespace impl {

constexpr size_t SaveBackgroundImpl::maxQueuedAutosaves;
constexpr std::chrono::seconds SaveBackgroundImpl::stopDrainTime;

namespace {

/// Device data only: module parameters in a result tree are no result files.
CoreNodeTree deviceNodes(CoreNodeTree&& tree) {
  // The path must start with a device and go on below it: /dev12/demods and /DEV12/demods are
  // kept, while /devices/x and /save/dev12/x are not. Being static, the expression is compiled
  // only once.
  static const boost::regex devicePath("^/dev[0-9]+/", boost::regex::icase);
  CoreNodeTree kept;
  for (auto& entry : tree) {
    if (boost::regex_search(entry.first, devicePath)) {
      kept.emplace(entry.first, std::move(entry.second));
    }
  }
  return kept;
}

} // namespace

SaveBackgroundImpl::SaveBackgroundImpl(const std::string& threadName, ChildExceptionSlot* workerContext,
                                       const std::string& sessionName)
    : QVBaseImpl(threadName, workerContext), m_dispatcher(sessionName) {}

SaveBackgroundImpl::~SaveBackgroundImpl() {
  // An exception that left a destructor would end the program, so a failing log call is swallowed.
  try {
    for (const SaveJob& job : m_jobs) {
      logDiscarded(job, "destroyed");
    }
  } catch (...) {
  }
}

void SaveBackgroundImpl::onStart() {}

void SaveBackgroundImpl::run() {
  // Zero means that the queue was empty or that its last job has just been written. Either way the
  // pause keeps an idle loop from using up a processor.
  if (processNextJob() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void SaveBackgroundImpl::onExit() {
  const auto deadline = std::chrono::steady_clock::now() + stopDrainTime;
  // The time is checked between jobs only, so a write that has begun is finished even past the
  // deadline.
  while (queuedCount() != 0 && std::chrono::steady_clock::now() < deadline) {
    processNextJob();
  }
  boost::lock_guard<boost::mutex> lock(m_jobMutex);
  for (const SaveJob& job : m_jobs) {
    logDiscarded(job, "stopped");
  }
  // Discarded jobs never reach the decrement in processNextJob, so they are taken off the count
  // here.
  m_pendingCount -= m_jobs.size();
  m_jobs.clear();
}

void SaveBackgroundImpl::logDiscarded(const SaveJob& job, const char* when) const {
  QV_LOG(error) << "Save of '" << job.fileName << "' with " << job.tree.size()
                << " node(s) discarded: the background saver was " << when << " before writing it.";
}

// Moves all chunks into new nodes owned by the job, which avoids a copy and leaves the caller's
// nodes in place for new data. Returns the number of waiting jobs, this one included but not one
// that is being written.
uint64_t SaveBackgroundImpl::save(CoreNodeTree& tree, const std::string& fileName,
                                  const FileFormatProperties& properties) {
  boost::lock_guard<boost::mutex> lock(m_jobMutex);
  SaveJob& job = m_jobs.emplace_back();
  job.fileName = fileName;
  job.properties = properties;
  for (const auto& [path, node] : tree) {
    const qvNode::Ptr_t moved = node->createEmpty();
    node->transfer(moved, node->chunkCount());
    job.tree.emplace(path, moved);
  }
  ++m_pendingCount;
  return m_jobs.size();
}

uint64_t SaveBackgroundImpl::saveNode(const CoreNodeTree& tree, const std::string& fileName,
                                      const FileFormatProperties& properties, const std::string& moduleName,
                                      const std::string& deviceType) {
  boost::lock_guard<boost::mutex> lock(m_jobMutex);
  // The check comes before the new job is added. With a limit of 3, a queue of 4 loses its oldest
  // job and is back at 4 after the insert.
  if (m_jobs.size() > maxQueuedAutosaves && properties.saveMode == 2) {
    QV_LOG(warning) << "Automatic save of '" << m_jobs.front().fileName << "' dropped: more than "
                    << maxQueuedAutosaves << " saves are waiting.";
    m_jobs.pop_front();
    --m_pendingCount;
  }
  SaveJob& job = m_jobs.emplace_back();
  job.fileName = fileName;
  job.properties = properties;
  for (const auto& [path, node] : tree) {
    const qvNode::Ptr_t copy = node->createEmpty();
    // Save mode 1 copies just the selected chunks; the other modes copy all of them.
    if (properties.saveMode == 1) {
      node->copySelectedTo(copy, node->chunkCount());
    } else {
      node->copyTo(copy, node->chunkCount());
    }
    job.tree.emplace(path, copy);
  }
  job.moduleName = moduleName;
  job.deviceType = deviceType;
  ++m_pendingCount;
  return m_jobs.size();
}

uint64_t SaveBackgroundImpl::queuedCount() const {
  boost::lock_guard<boost::mutex> lock(m_jobMutex);
  return m_pendingCount;
}

std::exception_ptr SaveBackgroundImpl::takeFailure() {
  boost::lock_guard<boost::mutex> lock(m_jobMutex);
  return std::exchange(m_failure, nullptr);
}

// Takes the oldest job and writes it. The lock is released during the write, so callers can go on
// queuing while a slow file is written. Returns how many jobs waited when this one was taken.
size_t SaveBackgroundImpl::processNextJob() {
  SaveJob job;
  size_t left = 0;
  {
    boost::lock_guard<boost::mutex> lock(m_jobMutex);
    if (m_jobs.empty()) {
      return 0;
    }
    job = std::move(m_jobs.front());
    m_jobs.pop_front();
    left = m_jobs.size();
  }
  std::exception_ptr failure;
  // A failed write is logged and kept rather than thrown on, so the jobs behind it still get their
  // turn. The handlers run from the most specific type to the most general.
  try {
    write(job);
  } catch (const QVException& e) {
    QV_LOG(error) << formatExceptionReport(e);
    failure = std::current_exception();
  } catch (const boost::exception& e) {
    QV_LOG(error) << "Boost exception: " << boost::diagnostic_information(e);
    failure = std::current_exception();
  } catch (const std::exception& e) {
    QV_LOG(error) << "std::exception: " << boost::diagnostic_information(e);
    failure = std::current_exception();
  }
  boost::lock_guard<boost::mutex> lock(m_jobMutex);
  --m_pendingCount;
  // The first failure stays until takeFailure collects it; later ones are only logged.
  if (failure && !m_failure) {
    m_failure = failure;
  }
  return left;
}

void SaveBackgroundImpl::write(SaveJob& job) {
  // Jobs queued through save carry an empty module name and device type, as only saveNode fills
  // them in.
  m_dispatcher.save(deviceNodes(std::move(job.tree)), job.properties.directory, job.fileName, job.properties,
                    job.moduleName, job.deviceType);
}

} // namespace impl
} // namespace vextro
