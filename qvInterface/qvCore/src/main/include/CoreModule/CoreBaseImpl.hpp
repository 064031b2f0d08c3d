#pragma once
// Implementation base of every measurement module. A module runs on its own
// worker thread (onStart once, then run steps until stopped, then onExit);
// every run step of a module begins with handleRequests. API calls reach the
// module on their own threads through its facade (CoreBase), which
// serialises them: they queue parameter sets, and post finish, set and
// execute requests into slots that the module thread serves between run
// steps, waiting for each at most 5 s.
//
// Parameters are created in the module's constructor by the creators below
// and live in a map keyed by "/" and the parameter name ("/save/directory");
// API paths may carry the module name in front ("sweep/save/directory").

#include "CoreConnection/CoreConnection.hpp"
#include "CoreModule/AsymmetricLock.hpp"
#include "CoreModule/ChunkNameGenerator.hpp"
#include "CoreModule/ModuleParam.hpp"
#include "CoreModule/ModuleSubscription.hpp"
#include "CoreModule/PointerRepository.hpp"
#include "CoreModule/ResultHandOver.hpp"
#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/CoreVectorData.hpp"
#include "NodeProps.hpp"
#include "PathSignalPair.hpp"
#include "QVBaseImpl.hpp"
#include "QVValueType.hpp"
#include "ResultFiles/FileFormatProperties.hpp"

#include <boost/bind/bind.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <complex>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class ChildExceptionSlot;

namespace impl {

class CoreBaseImpl : public QVBaseImpl {
public:
  using ParamMap_t = std::map<std::string, ModuleParamBase::Ptr_t>;
  /// The common "save/" parameters of a module that saves (ModuleSave.hpp).
  class ModuleSave;

  /// How long an API call waits for the module thread to serve a request.
  static constexpr std::chrono::nanoseconds requestTimeout{5000000000};

  /// `moduleName` ("sweep", ...) names the worker, stands in messages and may
  /// lead API paths. `threadContext` receives the failure that ends the
  /// module thread. `apiLevel` 0 means 1. An empty `baseDirectory` gives
  /// moduleBaseDirectory(). Connects the module's own connection; its
  /// QVAPIException (or QVFolder's QVException) ends the construction.
  CoreBaseImpl(const std::string& moduleName, ChildExceptionSlot* threadContext, const std::string& host,
               uint16_t port, uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  /// Stops the thread (never throws); closes the connection; unapplied sets
  /// are dropped.
  ~CoreBaseImpl() override;

  /// Raises the interrupt flag, then asks the thread to stop; returns at once.
  void stop() override;
  /// Wakes a reader waiting for results and marks the thread exited.
  void onExit() override;
  /// Marks the thread exited, whichever way it ended, and closes the request
  /// slots, so that a caller waiting in a hand-over or a slot returns now.
  void onThreadEnd() noexcept override;

  // Operations that modules override.

  /// The API's trigger call; does nothing here.
  virtual void trigger();
  /// Progress of the measurement, 0 to 1.
  virtual double progress() = 0;
  /// Whether something changed since the caller's counter `lastSeen`; true
  /// here. Modules answer with checkChangedSince.
  virtual bool changedSince(uint64_t& lastSeen);
  /// Adds the module's results to a read; nothing here.
  virtual void readSpecifics(CoreNodeTree& tree);
  /// Runs on the module thread when a finish request is served.
  virtual void onFinish();
  /// Resets and restarts the measurement (module thread).
  virtual void resetState() = 0;
  /// Saves the results under `fileName`; nothing here.
  virtual void save(const std::string& fileName);
  /// Queues a copy of `node` (at `path`) for saving as `properties` say, its
  /// save mode included, into the module's save directory; `deviceType` goes
  /// into the file where the format keeps it. Any thread; nothing here.
  virtual void saveNodeData(const qvNode::Ptr_t& node, const std::string& path, const FileFormatProperties& properties,
                            const std::string& deviceType);
  /// Module thread, before every subscribe request is handled.
  virtual void prepareSubscribe();
  /// Module thread: may refuse the subscription of one listed node (with the
  /// requested signal); an accepted one may describe itself in `info`.
  /// Accepts here.
  virtual bool onSubscribe(const PathSignalPair& node, bool internal, std::shared_ptr<ModuleSigInfo>& info);
  /// Module thread: a signal of a node (or, as the last one goes, the bare
  /// node) lost the subscription of that origin.
  virtual void onUnsubscribe(const PathSignalPair& node, const std::shared_ptr<ModuleSigInfo>& info, bool internal);

  // Requests.

  /// Posts the finish request and waits, unless the module is finished.
  void finish();
  /// Applies the queued sets, then posts the execute request and waits.
  void execute();
  /// Posts the set request and waits while sets are queued.
  void applyPendingSets();
  bool finished() const { return m_finished; }
  /// Raises, once, the failure that the module thread stored (storeFailure):
  /// the first step of every facade call, of set, read, get, subscribe and
  /// unsubscribe, and the post-wait hook of the set, subscribe, unsubscribe
  /// and execute requests.
  void checkStoredException();

  // Subscriptions. A path that names a parameter (with or without the module
  // name) marks it for read; any other path goes to the module thread, which
  // subscribes the data-server nodes it covers and keeps them in the
  // subscription table. Failures of the data server are raised here.

  void subscribe(const std::string& path);
  /// A user's "*" drops every subscription the user made.
  void unsubscribe(const std::string& path);
  /// Mark or unmark one parameter (normalised path) for read.
  void subscribeParam(const std::string& path);
  void unsubscribeParam(const std::string& path);

  // Parameter sets: checked and queued here, applied by the module thread.
  // QVAPIException "Path <path> not found.", "... is read-only." (path as
  // given); a failure stored by the module thread is raised first.

  /// Also "Path <path> is not a string parameter.".
  void set(const std::string& path, const std::string& value);
  void set(const std::string& path, int64_t value);
  void set(const std::string& path, double value);
  /// No parameter holds a complex value: "Path <path> is not a complex parameter.".
  void set(const std::string& path, std::complex<double> value);
  /// "Path <path> is not a vector parameter." unless the parameter is one.
  void set(const std::string& path, const CoreVectorData& value);

  // Listing.

  /// The parameter paths that `path` names: a parameter path (returned as
  /// given), a pattern with "*" for one level, or with the recursive flag (1)
  /// of `flags` a path and everything below it. Paths keep the module name
  /// when `path` begins with it. An invalid pattern lists nothing (warning).
  std::vector<std::string> listNodes(const std::string& path, uint32_t flags);
  /// The parameters that listNodes gives recursively, documented: a JSON
  /// object with one member per path holding "Node", "Description",
  /// "Properties", "Type", "Unit" and, for enumerated ones, "Options".
  std::string listNodesJSON(const std::string& path, uint32_t flags);

  // Reads.

  /// Adds the module's results and every subscribed parameter changed since
  /// the previous read (the first read: all) to `tree`. A failure stored
  /// while the results were gathered holds the parameters back: the next
  /// call raises it, and the read after that exports them.
  void read(CoreNodeTree& tree);
  /// Fills `tree` with the parameter named by `path`, or with every
  /// parameter matching a pattern with "*" (and the paths below); nothing
  /// when none matches.
  void get(const std::string& path, CoreNodeTree& tree);
  /// One parameter's value. QVAPINotFoundException for a path that names no
  /// parameter (a pattern included); QVAPIException "Illegal data type
  /// during processsing of get command." for a parameter of another kind.
  int64_t getInt(const std::string& path);
  double getDouble(const std::string& path);
  std::complex<double> getComplex(const std::string& path);
  std::string getString(const std::string& path);
  CoreVectorData getVector(const std::string& path);
  /// Loads the iteration tree: a read for an empty path, a get otherwise.
  void readForIteration(const std::string& path);
  /// Steps to the next node of the iteration tree and reports its path,
  /// value type and chunk count. QVAPINotFoundException naming `path` before
  /// any load and past the last node.
  void selectNextNode(std::string& path, QVValueType_enum& valueType, size_t& chunkCount);
  /// The path and node of the current node of the iteration (the node is
  /// shared, not copied); QVAPINotFoundException when there is none.
  CoreNodeTree::value_type getCurrentNode() const;

  PointerRepository& pointerRepository() { return m_pointerRepository; }
  const std::string& moduleName() const { return name(); }
  const std::string& baseDirectory() const { return m_baseDirectory; }
  const std::string& sessionName() const { return m_sessionName; }

protected:
  /// Module thread, at the start of every run step: serves the posted
  /// requests and applies queued sets.
  void handleRequests();
  /// Unless finished: resetState (a change callback of many parameters).
  void resetStateIfRunning();
  /// A module whose measurement has ended: finished until the next execute.
  void setFinished() { m_finished = true; }
  /// A module that starts measuring without an execute request.
  void clearFinished() { m_finished = false; }
  /// Answers changedSince for a module whose results carry the counter
  /// `current`.
  bool checkChangedSince(uint64_t& lastSeen, uint64_t current);
  /// Raised by every API set and by stop; long operations poll it and abort.
  bool interrupted() const { return m_interrupted; }
  /// The flag itself, for callbacks that outlive one call (cancel queries).
  const std::atomic<bool>& interruptFlag() const { return m_interrupted; }

  /// Module thread: subscribes the nodes that `path` covers ("/dev1/demods/*/sample.r"),
  /// as the user's request or, with `internal`, as the module's own.
  void handleSubscribe(const std::string& path, bool internal);
  /// Module thread: drops that origin's subscription of the signal; a node
  /// without any active signal is unsubscribed at the server.
  void handleUnsubscribe(const std::string& path, bool internal);
  const SubscriptionTable_t& subscriptions() const { return m_subscriptions; }
  /// Module thread: enters the node `path` (lower case) into the table as the
  /// user's subscription of its plain node, described by `info`, without
  /// asking the data server, for data the module makes itself; nothing when
  /// the table has the path.
  void addLocalSubscription(const std::string& path, std::shared_ptr<ModuleSigInfo> info);

  /// Keys the parameter by its path (replacing an earlier one) and marks it
  /// subscribed.
  void registerParam(const ModuleParamBase::Ptr_t& param);

  // Parameter creators, called by module constructors. Each creates the
  // parameter "/" + name, stores it in `param` and registers it. A callback
  // is a member function of the module; it runs on the module thread after
  // the parameter and its bound member took an effective new value. Bound
  // creators take the member's value unless given a default, which the
  // member then takes too.

  template <class Module>
  void addDoubleParam(std::shared_ptr<ModuleParamDouble>& param, const std::string& name, double value,
                      void (Module::*onChange)(), const ModuleParamLimits<double>& limits = {}, int32_t flags = 0) {
    create(param, name, value, std::make_unique<ModuleValueDblRefVoid>(), callback(onChange), limits, flags);
  }
  void addDoubleParamNoCallback(std::shared_ptr<ModuleParamDouble>& param, const std::string& name, double value,
                                const ModuleParamLimits<double>& limits = {}, int32_t flags = 0) {
    create(param, name, value, std::make_unique<ModuleValueDblRefVoid>(), ModuleParamBase::Callback_t(), limits, flags);
  }
  template <class Module>
  void bindDoubleParam(std::shared_ptr<ModuleParamDouble>& param, const std::string& name, double& member,
                       void (Module::*onChange)(), const ModuleParamLimits<double>& limits = {}, int32_t flags = 0) {
    create(param, name, member, bound<ModuleValueDblRef<double>>(member), callback(onChange), limits, flags);
  }
  void bindDoubleParamNoCallback(std::shared_ptr<ModuleParamDouble>& param, const std::string& name, double& member,
                                 double value, const ModuleParamLimits<double>& limits = {}, int32_t flags = 0) {
    create(param, name, value, bound<ModuleValueDblRef<double>>(member), ModuleParamBase::Callback_t(), limits, flags);
  }

  template <class Module>
  void addIntParam(std::shared_ptr<ModuleParamInt>& param, const std::string& name, int64_t value,
                   void (Module::*onChange)(), const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    create(param, name, value, std::make_unique<ModuleValueIntRefVoid>(), callback(onChange), limits, flags);
  }
  void addIntParamNoCallback(std::shared_ptr<ModuleParamInt>& param, const std::string& name, int64_t value,
                             const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    create(param, name, value, std::make_unique<ModuleValueIntRefVoid>(), ModuleParamBase::Callback_t(), limits, flags);
  }
  template <class Module>
  void bindBoolParam(std::shared_ptr<ModuleParamInt>& param, const std::string& name, bool& member,
                     void (Module::*onChange)(), const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, member ? 1 : 0, callback(onChange), limits, flags);
  }
  void bindBoolParamNoCallback(std::shared_ptr<ModuleParamInt>& param, const std::string& name, bool& member,
                               const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, member ? 1 : 0, ModuleParamBase::Callback_t(), limits, flags);
  }
  void bindBoolParamNoCallback(std::shared_ptr<ModuleParamInt>& param, const std::string& name, bool& member,
                               int64_t value, const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, value, ModuleParamBase::Callback_t(), limits, flags);
  }
  template <class Module>
  void bindInt32Param(std::shared_ptr<ModuleParamInt>& param, const std::string& name, int32_t& member,
                      void (Module::*onChange)(), const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, member, callback(onChange), limits, flags);
  }
  void bindInt32ParamNoCallback(std::shared_ptr<ModuleParamInt>& param, const std::string& name, int32_t& member,
                                const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, member, ModuleParamBase::Callback_t(), limits, flags);
  }
  template <class Module>
  void bindInt64Param(std::shared_ptr<ModuleParamInt>& param, const std::string& name, int64_t& member,
                      void (Module::*onChange)(), const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, member, callback(onChange), limits, flags);
  }
  void bindInt64ParamNoCallback(std::shared_ptr<ModuleParamInt>& param, const std::string& name, int64_t& member,
                                const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, member, ModuleParamBase::Callback_t(), limits, flags);
  }
  void bindInt64ParamNoCallback(std::shared_ptr<ModuleParamInt>& param, const std::string& name, int64_t& member,
                                int64_t value, const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, value, ModuleParamBase::Callback_t(), limits, flags);
  }
  template <class Module>
  void bindUInt32Param(std::shared_ptr<ModuleParamInt>& param, const std::string& name, uint32_t& member,
                       void (Module::*onChange)(), const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, member, callback(onChange), limits, flags);
  }
  void bindUInt32ParamNoCallback(std::shared_ptr<ModuleParamInt>& param, const std::string& name, uint32_t& member,
                                 const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, member, ModuleParamBase::Callback_t(), limits, flags);
  }
  template <class Module>
  void bindUInt64Param(std::shared_ptr<ModuleParamInt>& param, const std::string& name, uint64_t& member,
                       void (Module::*onChange)(), const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, signedValue(member), callback(onChange), limits, flags);
  }
  void bindUInt64ParamNoCallback(std::shared_ptr<ModuleParamInt>& param, const std::string& name, uint64_t& member,
                                 const ModuleParamLimits<int64_t>& limits = {}, int32_t flags = 0) {
    bindInt(param, name, member, signedValue(member), ModuleParamBase::Callback_t(), limits, flags);
  }

  template <class Module>
  void addStringParam(std::shared_ptr<ModuleParamString>& param, const std::string& name, const std::string& value,
                      void (Module::*onChange)(), int32_t flags = 0) {
    create(param, name, value, std::make_unique<ModuleValueStrRefVoid>(), callback(onChange), flags);
  }
  void addStringParamNoCallback(std::shared_ptr<ModuleParamString>& param, const std::string& name,
                                const std::string& value, int32_t flags = 0) {
    create(param, name, value, std::make_unique<ModuleValueStrRefVoid>(), ModuleParamBase::Callback_t(), flags);
  }
  template <class Module>
  void bindStringParam(std::shared_ptr<ModuleParamString>& param, const std::string& name, std::string& member,
                       void (Module::*onChange)(), int32_t flags = 0) {
    create(param, name, std::string(member), bound<ModuleValueStrRef<std::string>>(member), callback(onChange),
           flags);
  }
  void bindStringParamNoCallback(std::shared_ptr<ModuleParamString>& param, const std::string& name,
                                 std::string& member, const std::string& value, int32_t flags = 0) {
    create(param, name, value, bound<ModuleValueStrRef<std::string>>(member), ModuleParamBase::Callback_t(), flags);
  }

  template <class Module>
  void addVectorParam(std::shared_ptr<ModuleParamVector<double>>& param, const std::string& name,
                      const std::vector<double>& value, void (Module::*onChange)(), int32_t flags = 0) {
    create(param, name, value, std::make_unique<ModuleValueVectorRefVoid<double>>(), callback(onChange), flags);
  }
  void addAdvisorWaveParam(std::shared_ptr<ModuleParamCoreAdvisorWave>& param, const std::string& name,
                           int32_t flags = 0) {
    create(param, name, flags);
  }

  /// The module's own connection; module thread only.
  CoreConnection& connection() { return m_connection; }
  ChunkNameGenerator& chunkNameGenerator() { return *m_chunkNameGenerator; }
  /// Guards the parameter map and every parameter's value.
  boost::mutex& parameterMutex() { return m_parameterMutex; }
  /// Held while resetState runs for an execute request.
  boost::mutex& moduleMutex() { return m_moduleMutex; }
  const ParamMap_t& parameters() const { return m_parameters; }

  /// Members that modules with a result history bind to "clearhistory" and
  /// "historylength".
  bool clearHistory = false;
  uint64_t historyLength = 100000;

  /// Hand-over of results from the module thread to a read: a reader sets
  /// transferRequested and waits on transferCondition under transferMutex;
  /// the run step hands the results over, sets transferDone and notifies.
  /// onExit and the thread's end, whichever way it ends, set threadExited
  /// and wake the reader.
  boost::mutex transferMutex;
  boost::condition_variable_any transferCondition;
  bool transferRequested = false;
  bool transferDone = false;
  std::atomic<bool> threadExited{false};
  /// The members above, for the hand-over calls (ResultHandOver.hpp).
  ResultTransfer resultTransfer() {
    return ResultTransfer{transferMutex, transferCondition, transferRequested, transferDone, threadExited};
  }
  /// Keeps the first failure of the module thread for the next API call of
  /// the module, whichever it is.
  void storeFailure(std::exception_ptr failure);

private:
  /// Sets threadExited and wakes a reader waiting for a hand-over.
  void markThreadExited();
  using SetEntry = std::function<void()>;

  template <class Module> ModuleParamBase::Callback_t callback(void (Module::*onChange)()) {
    return boost::bind(onChange, static_cast<Module*>(this));
  }
  template <class Binding, class Member> static std::unique_ptr<Binding> bound(Member& member) {
    return std::make_unique<Binding>(member);
  }
  static int64_t signedValue(uint64_t value);
  template <class Param, class... Args> void create(std::shared_ptr<Param>& param, const std::string& name, Args&&... args) {
    param = std::make_shared<Param>(m_parameterMutex, name, std::forward<Args>(args)...);
    registerParam(param);
  }
  template <class Member>
  void bindInt(std::shared_ptr<ModuleParamInt>& param, const std::string& name, Member& member, int64_t value,
               ModuleParamBase::Callback_t onChange, const ModuleParamLimits<int64_t>& limits, int32_t flags) {
    create(param, name, value, bound<ModuleValueIntRef<Member>>(member), std::move(onChange), limits, flags);
  }

  /// Posts to the slot and waits. A wait that times out fails, unless
  /// `done` (when given) tells that what the request was for has come about
  /// without it.
  template <class T>
  void execLocked(AsymmetricLock<T>& slot, const T& payload, const std::function<bool()>& done = {});
  uint64_t pendingSetCount();
  std::function<void(std::exception_ptr)> unclaimedFailure();
  void handleExecute();
  void unsubscribeAll(const PathSignalPair& request, bool internal);
  void unsubscribeUserSignals();
  /// The node leaves the server and the table (`internal` false tells the
  /// module first); the entry after it.
  SubscriptionTable_t::iterator dropNode(SubscriptionTable_t::iterator node, const std::shared_ptr<ModuleSigInfo>& info,
                                         bool internal);
  void handleSet();
  ModuleParamBase::Ptr_t settableParam(const std::string& path) const;
  void queueSet(SetEntry entry);
  template <class Number> void queueNumericSet(const std::string& path, Number value);
  template <class T> bool queueVectorSet(const ModuleParamBase::Ptr_t& param, const CoreVectorData& value);
  qvNode::Ptr_t getNode(const std::string& path);
  bool failureStored();

  boost::mutex m_parameterMutex;
  std::atomic<bool> m_finished{true};
  ParamMap_t m_parameters;
  CoreConnection m_connection;
  std::string m_baseDirectory;
  std::string m_sessionName;
  std::shared_ptr<NodeProps> m_nodeProps;
  std::atomic<bool> m_interrupted{false};
  boost::mutex m_moduleMutex;
  boost::mutex m_setQueueMutex;
  /// Guards the stored failure alone: an API call must reach it while a
  /// long request holds the module mutex.
  boost::mutex m_failureMutex;
  std::exception_ptr m_storedFailure;
  CoreNodeTree m_iterationTree;
  int32_t m_iterationState = 0;
  CoreNodeTree::const_iterator m_iterationPosition;
  PointerRepository m_pointerRepository;
  std::shared_ptr<ChunkNameGenerator> m_chunkNameGenerator;
  AsymmetricLock<NoType> m_finishSlot;
  AsymmetricLock<NoType> m_setSlot;
  AsymmetricLock<std::string> m_subscribeSlot;
  AsymmetricLock<std::string> m_unsubscribeSlot;
  AsymmetricLock<NoType> m_executeSlot;
  SubscriptionTable_t m_subscriptions;
  std::deque<SetEntry> m_setQueue;
  uint64_t m_pendingSets = 0;
};

} // namespace impl
} // namespace vextro
