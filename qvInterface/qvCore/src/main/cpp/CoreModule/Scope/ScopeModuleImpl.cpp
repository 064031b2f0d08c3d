// The scope module's parameters, subscriptions, reset and saving; the run
// step is in ScopeRunStep.cpp.

#include "CoreModule/Scope/ScopeModuleImpl.hpp"

#include "Logger.hpp"
#include "PathSignalPair.hpp"
#include "PlaceholderMap.hpp"
#include "Save/SaveBackground.hpp"

#include <boost/make_shared.hpp>

namespace vextro {
namespace impl {

ScopeModuleImpl::ScopeModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                                 uint32_t apiLevel, const std::string& baseDirectory,
                                 const std::string& sessionName)
    : CoreBaseImpl("scopeModule", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      m_saving(boost::make_shared<SaveBackground>("SaveBackgroundScope", threadContext, sessionName), *this,
               "scopeModule") {
  using Self = ScopeModuleImpl;
  // Settings with this callback restart a running evaluation, because results computed under old
  // and new values must not mix in one record.
  const auto setting = &Self::onChangeSetting;
  const int32_t readOnly = ModuleParamBase::flagReadOnly;
  // Needs no callback: the processors read the length when they open a record and drop the surplus
  // then.
  bindUInt64ParamNoCallback(m_historyLengthParam, "historylength", m_values.historyLength);
  bindBoolParam(m_clearHistoryParam, "clearhistory", m_values.clearHistory, &Self::onChangeClearHistory);
  addIntParamNoCallback(m_recordsParam, "records", 0, {}, readOnly);
  addIntParamNoCallback(m_errorParam, "error", 0, {}, readOnly);
  bindDoubleParam(m_externalScalingParam, "externalscaling", m_values.externalScaling, setting);
  // Not bound for writing to the member directly: the callback checks the range first and then
  // stores the value. The resampling mode and the window work the same way.
  addIntParam(m_modeParam, "mode", m_values.mode, &Self::onChangeMode);
  bindBoolParam(m_lastReplaceParam, "lastreplace", m_values.lastReplace, setting);
  bindInt64Param(m_weightParam, "averager/weight", m_values.averagerWeight, setting);
  bindBoolParamNoCallback(m_restartParam, "averager/restart", m_values.averagerRestart);
  addIntParam(m_resamplingModeParam, "averager/resamplingmode", m_values.resamplingMode,
              &Self::onChangeResamplingMode);
  addIntParam(m_windowParam, "fft/window", m_values.fftWindow, &Self::onChangeWindow);
  bindBoolParam(m_powerParam, "fft/power", m_values.fftPower, setting);
  bindBoolParam(m_densityParam, "fft/spectraldensity", m_values.fftSpectralDensity, setting);
}

ScopeModuleImpl::~ScopeModuleImpl() = default;

void ScopeModuleImpl::onStart() {
  addChild(m_saving.saver());
}

double ScopeModuleImpl::progress() {
  return m_progress;
}

bool ScopeModuleImpl::changedSince(uint64_t& lastSeen) {
  return checkChangedSince(lastSeen, m_lastResultTimestamp);
}

void ScopeModuleImpl::onFinish() {
  // Only partly assembled input is dropped; the results stay readable after the module finishes.
  m_assemblers.clear();
}

// Works through the module's own parameters, with the file name set first so that it is in place
// when the save is triggered.
void ScopeModuleImpl::save(const std::string& fileName) {
  set(moduleName() + "/save/filename", fileName);
  set(moduleName() + "/save/save", int64_t{1});
}

void ScopeModuleImpl::saveNodeData(const qvNode::Ptr_t& node, const std::string& path,
                                   const FileFormatProperties& properties, const std::string& deviceType) {
  m_saving.saveNode(node, path, properties, "scope", deviceType);
}

bool ScopeModuleImpl::onSubscribe(const PathSignalPair& node, bool internal,
                                  std::shared_ptr<ModuleSigInfo>&) {
  // Only API levels below 2 need the device time read here; internal subscriptions are excluded as
  // well.
  if (internal || connection().apiLevel() >= 2) {
    return true;
  }
  const std::string device = extractDeviceFromPath(node.path);
  if (device.empty()) {
    return true;
  }
  // For a device "dev1" the path becomes "/dev1/status/time". Its current value is the starting
  // point for that device's approximate timestamps.
  const std::string timePath = PlaceholderMap("device", device).replace("/$device$/status/time");
  handleSubscribe(timePath, true);
  m_approximateTimestamps[device] = static_cast<uint64_t>(connection().getInt(timePath));
  return true;
}

void ScopeModuleImpl::resetState() {
  m_assemblers.clear();
  // The history survives an ordinary reset. When clearing was requested, the records go but the
  // nodes stay in m_results, and the request is used up.
  if (m_values.clearHistory) {
    for (auto& entry : m_results) {
      entry.second->resize(0);
    }
    m_values.clearHistory = false;
  }
  m_progress = 0.0;
}

void ScopeModuleImpl::onChangeClearHistory() {
  // Ignores a write of 0, which also ends the recursion should the set() at the end of this method
  // call back.
  if (!m_values.clearHistory) {
    return;
  }
  if (finished()) {
    // No reset while finished, but the history goes all the same.
    for (auto& entry : m_results) {
      entry.second->resize(0);
    }
    m_values.clearHistory = false;
  } else {
    resetState();
  }
  // Puts the parameter back to 0, so that the next write of 1 is a new request.
  m_clearHistoryParam->set(int64_t{0});
}

void ScopeModuleImpl::onChangeSetting() {
  resetStateIfRunning();
}

// Takes over a parameter value within low to high, both inclusive. With a range of 0 to 3 and a
// current mode of 1, writing 5 sets the parameter back to 1 and leaves the evaluation running.
void ScopeModuleImpl::takeChoice(ModuleParamInt& param, int32_t& member, int64_t low, int64_t high) {
  const int64_t value = param.value();
  if (value < low || value > high) {
    param.set(int64_t{member});
    return;
  }
  // Writing the current value again causes no reset; this also covers a callback from the set()
  // above.
  if (value != member) {
    member = static_cast<int32_t>(value);
    resetStateIfRunning();
  }
}

void ScopeModuleImpl::onChangeMode() {
  takeChoice(*m_modeParam, m_values.mode, 0, 3);
}

void ScopeModuleImpl::onChangeResamplingMode() {
  takeChoice(*m_resamplingModeParam, m_values.resamplingMode, 0, 1);
}

void ScopeModuleImpl::onChangeWindow() {
  // takeChoice() does not report whether it accepted the value, so the old one is kept for
  // comparison. Only a real change of window clears the failure mark; a refused or repeated value
  // leaves it.
  const int32_t previous = m_values.fftWindow;
  takeChoice(*m_windowParam, m_values.fftWindow, 0, 18);
  if (m_values.fftWindow != previous) {
    m_windowFailureStored = false;
  }
}

} // namespace impl
} // namespace vextro
