#pragma once
// The multi-device synchronisation module "multiDeviceSyncModule". It
// claims a synchronisation group on the data server (the nodes under
// "/QV/MDS/GROUPS/<group>/"), checks that the devices of "devices" belong to
// one family, lets that family's strategy synchronise them one step per run
// step, then monitors them and writes keep-alives until "start" is cleared.
// Another client holding the group is shown, not disturbed; "recover" takes
// over a group whose holder has gone.
//
// Run states: 0 idle, 1 synchronising, 2 failed (the next run step publishes
// status -1 and gives the group up), 3 monitoring. Everything below runs on
// the module thread; the API reaches it only through queued parameter sets.

#include "CoreModule/CoreBaseImpl.hpp"
#include "PlaceholderMap.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

class MultiDeviceSyncModuleImpl : public CoreBaseImpl {
public:
  class MultiDeviceSyncStrategyBase;

  enum RunState : uint32_t { runIdle = 0, runSynchronising = 1, runFailed = 2, runMonitoring = 3 };

  /// Group status, the value of the group's STATUS node and of "status".
  enum GroupStatus : int64_t { statusError = -1, statusNew = 0, statusSync = 1, statusAlive = 2 };

  /// The module's sense of time. The defaults are the instrument protocol's;
  /// tests shorten them before the module thread starts.
  struct Pace {
    std::chrono::milliseconds runStep{100};
    std::chrono::milliseconds finishedStep{10};
    /// How often a claim looks whether the server locked the group, and how
    /// long it looks (well below the API's request time-out).
    std::chrono::milliseconds claimPoll{10};
    std::chrono::milliseconds claimLimit{1000};
    /// Pause after finding the group held by another client.
    std::chrono::milliseconds heldElsewhere{2000};
    /// How long a trigger or sync pulse is given to reach the devices.
    std::chrono::milliseconds pulse{500};
    /// Pause before a step that follows a settled state.
    std::chrono::milliseconds settle{100};
    /// Pause after the oscillators were reset.
    std::chrono::milliseconds oscillatorReset{1000};
  };

  /// The measured trigger delay of the device at one list position.
  struct DeviceDelay {
    int32_t delay = 0;
  };

  MultiDeviceSyncModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                            uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  ~MultiDeviceSyncModuleImpl() override;

  /// Before the facade starts the module thread.
  void setPace(const Pace& pace) { m_pace = pace; }

  void onStart() override;
  void run() override;
  /// Always 0.
  double progress() override;
  /// Nothing to reset: execute only clears the finished flag.
  void resetState() override;

  // Module thread: the module's own operations, which the strategies share.

  /// Logs the text (debug) and sets "message".
  void setMessage(const std::string& text);
  /// Logs the text (debug) and appends it to "message".
  void appendMessage(const std::string& text);
  /// Publishes a group status to "status" and the group's STATUS node;
  /// nothing when both hold it already (unless an error is repeated while
  /// "start" is set).
  void setStatus(int64_t status);
  /// Reads the devices' types and creates the strategy of their common
  /// family; false (with a message) when they cannot be synchronised.
  bool checkDevices();

  /// Command `value` to every device in list order (confirmed sets).
  void setStartAll(int64_t value);
  /// Command 11 to the first device, 12 to the others.
  void armTrigger();
  /// Command 9 to every device.
  void startMonitoring();
  /// Trigger delays along the ring (Pellas) and command 10, last device
  /// first.
  void prepareTimestampSync();
  /// Whether every device's ready node has a bit of `mask`; a device that
  /// reports its error bit fails the synchronisation once the current step
  /// returns.
  bool allDevicesReady(uint32_t mask);
  bool isExternalClockLocked(size_t device);
  /// Whether neighbouring devices' times differ by at most `tolerance`
  /// seconds; otherwise false with a message.
  bool checkTimestamps(double tolerance);

  // Module thread: the state the strategies work with.

  size_t deviceCount() const { return m_deviceMaps.size(); }
  /// The devices in a new order, given as positions of the current list;
  /// the delays and families stay by position.
  void reorderDevices(const std::vector<size_t>& order);
  /// The device's name exactly as in the list.
  std::string deviceName(size_t device) const;
  /// `pathTemplate` with "$device$" replaced by the device's name.
  std::string devicePath(size_t device, const std::string& pathTemplate) const;
  CoreConnection& deviceConnection() { return connection(); }
  std::vector<DeviceDelay>& deviceDelays() { return m_deviceDelays; }
  uint64_t& waitCounter() { return m_waitCounter; }
  void setMonitorCounter(uint16_t value) { m_monitorCounter = value; }
  /// Seconds per timestamp tick of the first device, from the device check.
  double timebase() const { return m_timebase; }
  int64_t& largestTimestamp() { return m_largestTimestamp; }
  const Pace& pace() const { return m_pace; }
  void sleepFor(std::chrono::milliseconds duration);

  /// "group" and "devices" change actions.
  void onGroupChanged();
  void onDevicesChanged();

private:
  void idleStep();
  /// KEEPALIVE 1, then waits for LOCKED; false (failed state, message) when
  /// the server does not lock the group in time.
  bool claimGroup();
  /// Takes the group's device list into "devices"; false (failed state,
  /// message) when it is no list of device serials.
  bool takeGroupDevices();
  void stopSynchronisation();
  void keepAlive();
  std::string groupPath(const char* node) const;
  int64_t readGroupInt(const char* node);
  std::string readGroupString(const char* node);
  void writeGroupInt(const char* node, int64_t value);

  uint32_t m_runState = runIdle;
  std::shared_ptr<MultiDeviceSyncStrategyBase> m_strategy;
  std::vector<std::string> m_deviceTokens;
  uint64_t m_waitCounter = 0;
  bool m_start = false;
  PlaceholderMap m_groupMap;
  std::string m_devicesText;
  uint32_t m_family = 0;
  std::vector<int32_t> m_families;
  double m_timebase = 1.0;
  uint16_t m_monitorCounter = 0;
  uint16_t m_keepAliveCounter = 0;
  int64_t m_largestTimestamp = 0;
  bool m_phaseSync = false;
  std::vector<PlaceholderMap> m_deviceMaps;
  std::vector<DeviceDelay> m_deviceDelays;
  /// Set by allDevicesReady when a device reports its error bit.
  bool m_deviceError = false;
  Pace m_pace;

  std::shared_ptr<ModuleParamInt> m_groupParam;
  std::shared_ptr<ModuleParamString> m_devicesParam;
  std::shared_ptr<ModuleParamInt> m_startParam;
  std::shared_ptr<ModuleParamInt> m_statusParam;
  std::shared_ptr<ModuleParamString> m_messageParam;
  std::shared_ptr<ModuleParamInt> m_recoverParam;
  std::shared_ptr<ModuleParamInt> m_phaseSyncParam;
};

/// The family-specific procedure; `sync` returns the next run state.
class MultiDeviceSyncModuleImpl::MultiDeviceSyncStrategyBase {
public:
  explicit MultiDeviceSyncStrategyBase(MultiDeviceSyncModuleImpl& module) : m_module(&module) {}
  virtual ~MultiDeviceSyncStrategyBase() = default;
  MultiDeviceSyncStrategyBase(const MultiDeviceSyncStrategyBase&) = delete;
  MultiDeviceSyncStrategyBase& operator=(const MultiDeviceSyncStrategyBase&) = delete;

  /// One step of the synchronisation: 1 continue, 2 failed, 3 done.
  virtual uint32_t sync() = 0;
  /// Whether the devices are still synchronised.
  virtual bool monitor() = 0;
  /// Back to the unsynchronised state.
  virtual void stop() = 0;
  /// Once, after the group was claimed and before the first sync.
  virtual void prepare() = 0;
  virtual void phaseSync() = 0;

protected:
  MultiDeviceSyncModuleImpl& module() { return *m_module; }

private:
  MultiDeviceSyncModuleImpl* m_module;
};

} // namespace impl
} // namespace vextro
