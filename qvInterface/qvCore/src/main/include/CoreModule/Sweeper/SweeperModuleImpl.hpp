#pragma once
// The sweeper module ("sweep"): steps a device node, the grid node (by
// default the frequency of oscillator 0), over a grid of values from
// "start" to "stop" on every device of "device", and records averaged
// statistics of the subscribed signals at every point.
//
// This class holds the parameters and the members that mirror them, the
// device list with its shared limits, the grid node, the demodulator
// filter configuration and the point plan. Sweep preparation (resetState),
// the run step and the results are declared in SweepRunLoopDecl.inc.
//
// Parameter handlers run on the module thread when the framework applies
// queued sets. A handler that corrects a value writes the member first and
// then sets the parameter, so the API reads the correction; corrections are
// logged as warnings, never raised.

#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/ModuleSave.hpp"
#include "CoreModule/Sweeper/SweepFilterConfiguration.hpp"
#include "CoreModule/Sweeper/SweepPointPlan.hpp"
#include "CoreModule/Sweeper/SweepResults.hpp"
#include "CoreModule/Sweeper/SweeperDevice.hpp"
#include "QVEvent.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vextro {
namespace impl {

enum SweepState_enum : int32_t {
  SWEEP_STATE_NEXT = 0,
  SWEEP_STATE_SET = 1,
  SWEEP_STATE_FEEDBACK = 2,
  SWEEP_STATE_ECHO = 3,
  SWEEP_STATE_AWG_INDEX = 4,
  SWEEP_STATE_SETTLING = 5,
  SWEEP_STATE_FINISHED = 6,
};

class SweeperModuleImpl : public CoreBaseImpl {
public:
  /// Subscribed channel numbers at or above this are not tracked.
  static constexpr uint64_t maxChannelIndex = 1024;

  /// Connects as every module does (CoreBaseImpl) and creates the "save/"
  /// parameters and the sweeper's 27 parameters.
  SweeperModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                    uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  ~SweeperModuleImpl() override;

  /// Real-time priority for the module thread; starts the background saver.
  void onStart() override;
  /// Points done over the points of the sweep; 0 before the first plan.
  double progress() override;
  /// Republishes "remainingtime" every eleventh call while a sweep runs.
  bool changedSince(uint64_t& lastSeen) override;
  /// Accepts every node; a node of a device outside the list extends
  /// "device"; demodulator, impedance and boxcar sample nodes mark their
  /// channel subscribed (a demodulator's "order" node is then subscribed
  /// too).
  bool onSubscribe(const PathSignalPair& node, bool internal, std::shared_ptr<ModuleSigInfo>& info) override;
  void onUnsubscribe(const PathSignalPair& node, const std::shared_ptr<ModuleSigInfo>& info,
                     bool internal) override;
  /// Queues "sweep/save/filename" = `fileName`, then "sweep/save/save" = 1,
  /// as a user's sets would; the module thread saves the results.
  void save(const std::string& fileName) override;
  /// The node to the background saver, as a save of the module kind "sweeper".
  void saveNodeData(const qvNode::Ptr_t& node, const std::string& path, const FileFormatProperties& properties,
                    const std::string& deviceType) override;

  // Parameter handlers.

  void onChangeDevice();
  /// Rebuilds the device records and the limits the devices share from
  /// "device". QVAPIException for a serial that is not "dev" and digits.
  void onChangeDeviceList();
  /// QVAPINotFoundException for a grid node other than letters, digits and
  /// slashes.
  void onChangeGridNode();
  void onChangeStart();
  void onChangeStop();
  void onChangeBandwidth();
  void onChangeXMapping();
  void onChangeOrder();
  void onChangeSettlingTc();
  void updateSettlingTc();

  // Helpers of all sweep steps.

  /// The first record whose serial equals `serial`, case ignored.
  std::vector<SweeperDevice>::iterator findDevice(const std::string& serial);
  /// start <= 0 or stop <= 0.
  bool hasNonPositiveRange() const { return start <= 0.0 || stop <= 0.0; }
  static bool withinTolerance(double a, double b, double tolerance) { return std::abs(b - a) < tolerance; }
  void echoDevices();
  /// Filter order, time constants, sinc filters and rates of the
  /// demodulators for the coming sweep; fills effectiveOrder, sincOn and
  /// the device part of planInputs; probes the shortest time constant the
  /// devices accept while minTimeConstant is 0. QVAPIException "Order must
  /// be larger than zero." for a negative order read from a device.
  void configureDemodulatorFilters();
  /// Computes the plan of the coming sweep into `plan`.
  void planSweepPoints(const SweepPlanInputs& inputs);

  // Parameter mirrors.

  std::string device;
  std::string gridNode = "oscs/0/freq";
  double start = 1000.0;
  double stop = 1000000.0;
  uint64_t loopCount = 1;
  bool endless = false;
  uint64_t sampleCount = 100;
  double settlingTime = 0.0;
  double settlingTc = 5.0;
  double settlingInaccuracy = 0.01;
  bool logarithmic = false;
  bool phaseUnwrap = false;
  uint64_t scanMode = 0;
  int64_t filterOrder = 0;
  double bandwidth = 100.0;
  double maxBandwidth = 1250000.0;
  bool bandwidthOverlap = false;
  double omegaSuppression = 60.0;
  double averagingTc = 5.0;
  uint64_t averagingSamples = 1;
  double averagingTime = 0.001;
  int32_t bandwidthControl = 2;
  bool sincFilter = false;
  bool awgControl = false;

  std::shared_ptr<ModuleParamString> deviceParam;
  std::shared_ptr<ModuleParamString> gridNodeParam;
  std::shared_ptr<ModuleParamDouble> startParam;
  std::shared_ptr<ModuleParamDouble> stopParam;
  std::shared_ptr<ModuleParamInt> loopCountParam;
  std::shared_ptr<ModuleParamInt> endlessParam;
  std::shared_ptr<ModuleParamInt> sampleCountParam;
  std::shared_ptr<ModuleParamDouble> settlingTimeParam;
  std::shared_ptr<ModuleParamDouble> settlingTcParam;
  std::shared_ptr<ModuleParamDouble> settlingInaccuracyParam;
  std::shared_ptr<ModuleParamInt> xMappingParam;
  std::shared_ptr<ModuleParamInt> phaseUnwrapParam;
  std::shared_ptr<ModuleParamInt> scanParam;
  std::shared_ptr<ModuleParamInt> orderParam;
  std::shared_ptr<ModuleParamDouble> bandwidthParam;
  std::shared_ptr<ModuleParamDouble> maxBandwidthParam;
  std::shared_ptr<ModuleParamInt> bandwidthOverlapParam;
  std::shared_ptr<ModuleParamDouble> omegaSuppressionParam;
  std::shared_ptr<ModuleParamDouble> averagingTcParam;
  std::shared_ptr<ModuleParamInt> averagingSamplesParam;
  std::shared_ptr<ModuleParamDouble> averagingTimeParam;
  std::shared_ptr<ModuleParamInt> bandwidthControlParam;
  std::shared_ptr<ModuleParamInt> sincFilterParam;
  std::shared_ptr<ModuleParamInt> clearHistoryParam;
  std::shared_ptr<ModuleParamInt> historyLengthParam;
  std::shared_ptr<ModuleParamDouble> remainingTimeParam;
  std::shared_ptr<ModuleParamInt> awgControlParam;

  /// The common "save/" parameters and the background saver
  /// "SaveBackgroundSweeper".
  ModuleSave saving;

  // Devices and the limits they share.

  std::shared_ptr<QVEvent> event = std::make_shared<QVEvent>();
  std::vector<SweeperDevice> deviceList;
  double minFrequency = 0.0;
  double maxFrequency = 100000000.0;
  bool negativeFrequency = false;
  double minTimeConstant = 0.0;
  bool gridIsFrequency = true;
  bool awgTriggerGrid = false;
  uint32_t awgTriggerMask = 1024;
  bool fastMode = false;

  // Filter configuration and plan.

  uint64_t effectiveOrder = 4;
  bool sincOn = false;
  SweepPlanInputs planInputs;
  /// The plan of the current sweep; before the first one its duration is
  /// unknown.
  SweepPlan plan = [] {
    SweepPlan unplanned;
    unplanned.estimatedSweepTime = std::numeric_limits<double>::quiet_NaN();
    return unplanned;
  }();

  // Run state.

  double lastTimeConstant = std::numeric_limits<double>::quiet_NaN();
  SweepState_enum sweepState = SWEEP_STATE_NEXT;
  std::chrono::steady_clock::time_point sweepStartTime{};

  // Shared with the API thread (progress, changedSince).

  std::atomic<uint64_t> pointsDone{0};
  /// Number of points of the current plan.
  std::atomic<uint64_t> pointCount{0};
  std::atomic<uint64_t> changeTimestamp{0};
  /// Guards the four members below.
  std::mutex estimateMutex;
  double remainingTimeEstimate = std::numeric_limits<double>::quiet_NaN();
  double remainingTimeScale = 1.0;
  std::chrono::steady_clock::time_point lastRemainingTimeUpdate{};
  uint64_t changedSinceCalls = 0;

private:
  /// The limit corrections and ordering of "start" (isStart) or "stop".
  void onChangeRange(bool isStart);
  void enforceStartBelowStop(bool startChanged);
  void checkLogarithmicGrid();
  void checkAutoBandwidth();
  void checkBandwidthPositive();
  /// Marks channel `index` of `channels` subscribed, growing the vector.
  template <class Channel> static void markSubscribed(std::vector<Channel>& channels, uint64_t index);

#include "CoreModule/Sweeper/SweepRunLoopDecl.inc"
};

} // namespace impl
} // namespace vextro
