#pragma once
// The scope module ("scopeModule"): complete, scaled scope records per
// subscribed scope node, passed through, averaged over shots or as
// spectra, kept as a history of records (one chunk each) per lower-cased
// node path. Each path that delivers blocks gets a segment assembler with
// the processor of the "mode" in force; a reset drops the assemblers.
//
// Reads: a record still being filled is copied and stays; complete records
// move to the reader, except the last one with "lastreplace" 1. After
// finish a read takes everything.

#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/ModuleSave.hpp"
#include "CoreModule/Scope/ScopeModuleValues.hpp"
#include "CoreModule/Scope/ScopeSegmentAssembler.hpp"
#include "QVEvent.hpp"
#include "TimeTracker.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vextro {
namespace impl {

class ScopeModuleImpl : public CoreBaseImpl {
public:
  ScopeModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                  uint32_t apiLevel, const std::string& baseDirectory, const std::string& sessionName);
  ~ScopeModuleImpl() override;

  /// Starts the background saver.
  void onStart() override;
  void run() override;
  /// Mean progress of the path processors.
  double progress() override;
  bool changedSince(uint64_t& lastSeen) override;
  void readSpecifics(CoreNodeTree& tree) override;
  /// Drops every assembler; the results stay.
  void onFinish() override;
  /// Accepts every path; a user's subscription at API level 1 also
  /// subscribes the device's "status/time" node and takes its value as the
  /// device's approximate timestamp.
  bool onSubscribe(const PathSignalPair& node, bool internal, std::shared_ptr<ModuleSigInfo>& info) override;
  /// Drops every assembler; with "clearhistory" set also every record.
  void resetState() override;
  /// Queues "scopeModule/save/filename" = `fileName`, then "scopeModule/save/save" = 1.
  void save(const std::string& fileName) override;
  void saveNodeData(const qvNode::Ptr_t& node, const std::string& path,
                    const FileFormatProperties& properties, const std::string& deviceType) override;

  /// The wave of a value-type-4 record in `event` (samples viewed); at API
  /// level 1 stamped with the device's approximate timestamp.
  qvScopeWave oldRecordWave(const QVEvent& event, const std::string& path);

  // Parameter handlers.

  void onChangeClearHistory();
  void onChangeSetting();
  void onChangeMode();
  void onChangeResamplingMode();
  void onChangeWindow();

private:
  /// The result node of the path, made on first use.
  std::shared_ptr<ScopeNode> getResultNode(const std::string& path);
  ScopeSegmentAssembler& getAssembler(const std::string& path, const std::shared_ptr<ScopeNode>& node);
  void processEvent();
  void updateProgress();
  void publishValues();
  void handOverResults();
  /// Takes an own-storage choice parameter's value when it is in [low, high]
  /// (reset when it changed), else writes the previous value back.
  void takeChoice(ModuleParamInt& param, int32_t& member, int64_t low, int64_t high);

  ScopeModuleValues m_values;
  boost::shared_ptr<TimeTracker> m_tracker = TimeTracker::create();
  std::shared_ptr<QVEvent> m_eventBuffer = std::make_shared<QVEvent>();
  std::map<std::string, ScopeSegmentAssembler> m_assemblers;
  std::atomic<double> m_progress{0.0};
  CoreNodeTree m_results;
  CoreNodeTree m_transferTree;
  std::atomic<uint64_t> m_lastResultTimestamp{0};
  std::map<std::string, uint64_t> m_approximateTimestamps;
  /// A window failure is raised once until "fft/window" changes.
  bool m_windowFailureStored = false;

  std::shared_ptr<ModuleParamInt> m_historyLengthParam;
  std::shared_ptr<ModuleParamInt> m_clearHistoryParam;
  std::shared_ptr<ModuleParamInt> m_recordsParam;
  std::shared_ptr<ModuleParamInt> m_errorParam;
  std::shared_ptr<ModuleParamDouble> m_externalScalingParam;
  std::shared_ptr<ModuleParamInt> m_modeParam;
  std::shared_ptr<ModuleParamInt> m_lastReplaceParam;
  std::shared_ptr<ModuleParamInt> m_weightParam;
  std::shared_ptr<ModuleParamInt> m_restartParam;
  std::shared_ptr<ModuleParamInt> m_resamplingModeParam;
  std::shared_ptr<ModuleParamInt> m_windowParam;
  std::shared_ptr<ModuleParamInt> m_powerParam;
  std::shared_ptr<ModuleParamInt> m_densityParam;

  /// The common "save/" parameters and the background saver
  /// "SaveBackgroundScope".
  ModuleSave m_saving;
};

} // namespace impl
} // namespace vextro
