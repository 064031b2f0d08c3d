#pragma once
// Everything of one data-server session of the API: the connection, the
// modules created through it under their handles, the event buffer and the
// kept vector nodes of polling, and the failure slot through which module
// threads report. Serves one calling thread at a time, except that the
// module operations by handle may run beside the others (each module has
// its own connection): the module table and the failure slot are shared
// under a mutex.

#include "ChildExceptionSlot.hpp"
#include "CoreConnection/CoreConnection.hpp"
#include "CoreModule/CoreBase.hpp"
#include "CoreNode/CoreNodeTree.hpp"
#include "CoreServer/GatheredRun.hpp"
#include "CoreServer/ModuleTypes.hpp"
#include "CoreServer/PollReservations.hpp"
#include "QVEvent.hpp"
#include "VectorTransferItem.hpp"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>

#include <chrono>
#include <complex>
#include <cstdint>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vextro {

/// "session_<YYYYMMDD_HHMMSS>_00" for a local time.
std::string defaultSessionName(const boost::posix_time::ptime& localTime);

namespace impl {

class CoreServerImpl {
public:
  using Handle_t = uint64_t;
  using Modules_t = std::map<Handle_t, boost::shared_ptr<CoreBase>>;

  /// The lowest data-server revision this client works with.
  static constexpr int64_t minimumServerRevision = 15729;
  /// The longest a shutdown waits for module threads to end.
  static constexpr std::chrono::seconds moduleJoinDeadline{10};

  /// Connects to host and port at `apiLevel` (0 counts as 1 for modules and
  /// the usage event), checks the server's revision and sends the API-level
  /// usage event; the session name is dated as below, so every server's
  /// saves go to a session directory of their own. A failure closes what
  /// was opened and propagates.
  CoreServerImpl(const std::string& host, uint16_t port, uint32_t apiLevel, const std::string& clientName);
  /// The local server (127.0.0.1:8005, API level 1) with a dated session
  /// name; no usage event.
  explicit CoreServerImpl(const std::string& clientName);
  /// Disconnects (below). The threads of cleared modules are not waited
  /// for: they own the failure slot they report to. An interrupt of the
  /// wait leaves its exception to the caller's check. Never throws.
  virtual ~CoreServerImpl();
  CoreServerImpl(const CoreServerImpl&) = delete;
  CoreServerImpl& operator=(const CoreServerImpl&) = delete;

  CoreConnection& connection() { return m_connection; }
  const std::string& sessionName() const { return m_sessionName; }
  uint32_t apiLevel() const { return m_apiLevel; }

  /// Accepts module failures again and reconnects (no revision check, no
  /// usage event); nothing more when connected.
  void connect();
  /// Stops every module (which ends the requests their threads wait on),
  /// waits for their threads (at most the join deadline) and closes the
  /// connection; module failures are dropped from now on. The wait is
  /// interruptible: QVInterruptException then comes after the modules left
  /// were let go and the connection was closed, as at the deadline.
  void disconnect();
  /// Logs a pending module failure, stops every module and drops those whose
  /// thread has ended; true when no module is left.
  bool checkChildThreads();
  /// QVException "The revision of qvServer is smaller than 15729. Please
  /// update the Valtor Instruments qvServer." for an older server.
  void checkServerRevision();
  /// The connection's connectDevice; on success later usage events name the
  /// device, and the device-connect event is sent.
  void connectDevice(const std::string& serial, const std::string& interface, const std::string& parameters);
  /// The usage event of `usageCode` for the last connected device.
  void sendUsageEvent(int32_t usageCode);

  /// Node help of the server's nodes under `path`.
  std::string help(const std::string& path);

  /// Collects the streamed data for `durationSeconds` into `tree` (see
  /// CoreServer::poll).
  void poll(double durationSeconds, uint64_t timeoutMilliseconds, CoreNodeTree& tree, uint32_t flags,
            uint64_t chunkCount);
  /// See CoreServer::recyclePolled.
  void recyclePolled(CoreNodeTree& tree) { m_pollReservations.giveBack(tree); }

  // Modules.

  /// Creates the module type of that name and returns its handle; handles
  /// are never reused. QVAPINotFoundException for an unknown name.
  Handle_t createModule(const std::string& name, int32_t recorderFlags = 1, double bufferDuration = 0.0);
  /// Raises a pending module failure first; QVException "Illegal handle."
  /// for an unknown handle. The module stays alive while the pointer is
  /// held, also when a clear or disconnect removes it meanwhile.
  boost::shared_ptr<CoreBase> getModuleByHandle(Handle_t handle);
  /// Restarts a finished module thread, then executes.
  void modExecute(Handle_t handle);
  void modGetVector(Handle_t handle, const std::string& path, void* buffer, uint64_t& bufferSize,
                    QVVectorElementType_enum& elementType, uint64_t& elementCount);
  /// Stops the module and removes it from the registry.
  void modClear(Handle_t handle);
  /// The module's set; a failure of a module thread pending afterwards is
  /// raised after the set was made. QVException "Illegal handle." (a
  /// pending failure is not raised first).
  void set(Handle_t handle, const std::string& path, const std::string& value);
  void set(Handle_t handle, const std::string& path, int64_t value);
  void set(Handle_t handle, const std::string& path, double value);
  void set(Handle_t handle, const std::string& path, std::complex<double> value);
  void set(Handle_t handle, const std::string& path, const CoreVectorData& value);
  /// The module's set of a vector copied from `data`. QVAPIException
  /// "Illegal data type during processsing of set command." for an element
  /// type above 6, before the handle is looked at.
  void setVector(Handle_t handle, const std::string& path, const void* data, uint32_t elementType,
                 uint64_t elementCount);
  size_t moduleCount() const;

private:
  CoreServerImpl(const std::string& host, uint16_t port, uint32_t apiLevel, std::string sessionName,
                 const std::string& clientName);
  /// Waits until checkChildThreads finds no module left, waking as worker
  /// threads end, at most the join deadline; modules still running then are
  /// let go with a warning, and so they are when the wait is interrupted
  /// (QVInterruptException).
  void waitForChildThreads();
  /// Waits, interruptibly, at most `timeout` for a worker thread to end
  /// after RunningThreads::leftSoFar() was `seen`; true when one did.
  static bool awaitThreadEnd(uint64_t seen, std::chrono::steady_clock::duration timeout);
  /// Empties the registry; the modules' threads end on their own, owning
  /// the old failure slot, and a new slot serves later modules. Returns how
  /// many were let go.
  size_t letModulesGo();
  void stopModules();
  /// The module of `handle`, null for an unknown one.
  boost::shared_ptr<CoreBase> findModule(Handle_t handle) const;
  std::shared_ptr<ChildExceptionSlot> childFailures() const;
  Modules_t modulesSnapshot() const;
  template <class Value> void setValue(Handle_t handle, const std::string& path, const Value& value);
  /// One pass of polling: the next event into the tree.
  void pollPass(uint32_t timeoutMilliseconds, const std::ctype<char>& ctype, CoreNodeTree& tree, uint32_t flags,
                uint64_t chunkCount);
  /// The time base of the device of a new node's path; an interrupt of the
  /// wait for it puts `event` back for the next poll.
  double timeBaseOfNewNode(const QVEvent& event, const std::string& path);
  /// The rest of a pass whose event has the path of the one before.
  void appendToLastPolled(const QVEvent& event);
  /// Appends the records of the last polled node's stream that are queued
  /// right behind the event, at most `queuedRunLength` of them: one pass
  /// then takes a run of small records without going round the poll.
  void appendQueuedOfLastPolled(QVEvent& event);
  static constexpr size_t queuedRunLength = 256;
  /// Untimed values take the latest demodulator timestamp; a demodulator
  /// node's last timestamp becomes it.
  void stampLastPolled(qvNode& node, bool demod);
  /// The new node for an event of a path the tree lacks; null for a value
  /// type without container (logged once per type).
  qvNode::Ptr_t createPolledNode(const std::string& path, uint64_t chunkCount);
  /// Hands the completed vectors of the kept vector nodes to the tree.
  void handOverVectors(CoreNodeTree& tree);

  CoreConnection m_connection;
  std::string m_host;
  uint16_t m_port;
  uint32_t m_apiLevel;
  std::string m_sessionName;
  /// Guards m_childFailures and m_modules, which module operations of
  /// other threads reach.
  mutable std::mutex m_modulesMutex;
  // Shared with the module threads that report to it (ThreadClass).
  std::shared_ptr<ChildExceptionSlot> m_childFailures;
  Modules_t m_modules;
  uint64_t m_lastDemodTimestamp = 1;
  std::unique_ptr<QVEvent> m_event;
  CoreNodeTree m_vectorNodes;
  /// The nodes of a poll that the thread's interrupt check ended, which the
  /// next poll starts from.
  CoreNodeTree m_interruptedPoll;
  PollReservations m_pollReservations;
  /// The lower-cased path of the event being polled.
  std::string m_polledPath;
  /// The tree's node that took the last event, under that event's path as
  /// sent: records of one stream follow each other, and theirs skip the
  /// lower-casing and the lookup. Valid during one poll.
  struct LastPolledNode {
    std::string sentPath;
    qvNode* node = nullptr;
    bool demod = false;
  } m_lastPolled;
  GatheredRun m_gatheredRun;
  std::string m_clientName;
  std::string m_lastDevice;
  std::set<uint32_t> m_unknownValueTypes;
};

} // namespace impl
} // namespace vextro
