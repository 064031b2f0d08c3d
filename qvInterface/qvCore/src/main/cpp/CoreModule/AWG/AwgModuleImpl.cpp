// The AWG module's parameters, status text, triggers and run step.

#include "CoreModule/AWG/AwgModuleImpl.hpp"

#include "CoreModule/AWG/AwgFolders.hpp"
#include "QVEvent.hpp"

#include <limits>
#include <thread>

namespace vextro {
namespace impl {

namespace {

constexpr QVBaseImpl::QVPriority awgNormalPriority = 0;

ModuleParamLimits<int64_t> awgSwitchRange() {
  ModuleParamLimits<int64_t> limits;
  limits.minimum = 0;
  limits.maximum = 1;
  return limits;
}

} // namespace

AwgModuleImpl::AwgModuleImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                             uint32_t apiLevel, const std::string& baseDirectory,
                             const std::string& sessionName)
    : CoreBaseImpl("awgModule", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      m_directory(this->baseDirectory()), m_event(std::make_unique<QVEvent>()) {
  using Self = AwgModuleImpl;
  constexpr int32_t readOnly = ModuleParamBase::flagReadOnly;
  bindStringParamNoCallback(m_sourceFileParam, "compiler/sourcefile", m_sourceFile, std::string());
  bindStringParam(m_sourceStringParam, "compiler/sourcestring", m_sourceString, &Self::onChangeSourceString);
  bindStringParamNoCallback(m_waveformsParam, "compiler/waveforms", m_waveforms, std::string());
  addStringParamNoCallback(m_statusStringParam, "compiler/statusstring", std::string(), readOnly);
  // The value -1 stands until a compilation reports a result, and resetStatus restores it.
  addIntParamNoCallback(m_compilerStatusParam, "compiler/status", -1, {}, readOnly);
  bindBoolParam(m_compilerStartParam, "compiler/start", m_compilerStart, &Self::onChangeCompilerStart,
                awgSwitchRange());
  bindBoolParamNoCallback(m_compilerUploadParam, "compiler/upload", m_compilerUpload, awgSwitchRange());
  bindStringParam(m_deviceParam, "device", m_device, &Self::onChangeDevice);
  bindInt32Param(m_indexParam, "index", m_index, &Self::onChangeDevice);
  bindStringParamNoCallback(m_directoryParam, "directory", m_directory, m_directory, readOnly);
  bindStringParamNoCallback(m_elfFileParam, "elf/file", m_elfFile, std::string());
  bindBoolParam(m_elfUploadParam, "elf/upload", m_elfUpload, &Self::onChangeElfUpload, awgSwitchRange());
  addIntParamNoCallback(m_elfStatusParam, "elf/status", -1, {}, readOnly);
  addIntParamNoCallback(m_elfChecksumParam, "elf/checksum", 0, {}, readOnly);
  addDoubleParamNoCallback(m_progressParam, "progress", 0.0, {}, readOnly);
  bindInt32ParamNoCallback(m_mdsGroupParam, "mds/group", m_mdsGroup);
  bindBoolParam(m_awgEnableParam, "awg/enable", m_awgEnable, &Self::onChangeAwgEnable, awgSwitchRange());
  // Needs m_directory, which the initialiser list has set. Each construction empties the wave
  // cache; a failure is logged and does not stop the constructor.
  awg::prepareFolders(awgDirectory());
}

// Defined where QVEvent.hpp is included, because destroying the owned event needs the complete
// type.
AwgModuleImpl::~AwgModuleImpl() = default;

void AwgModuleImpl::onStart() {
  setPriority(awgNormalPriority);
}

// One step of the module: requests are served first, then at most one pending action runs to its
// end. A finished module returns before the switch and keeps its pending action for a later step.
void AwgModuleImpl::run() {
  handleRequests();
  pollEnableEvent();
  if (finished()) {
    return;
  }
  switch (m_pendingAction) {
  case actionNone:
    // Without this sleep an idle module would spin.
    pause(m_pace.idleStep);
    return;
  case actionUpload:
    // The result is not needed: uploadElf has already reported a failure through its status
    // parameter and text.
    uploadElf();
    break;
  case actionCompile:
    if (compile() && m_compilerUpload) {
      uploadElf();
    }
    break;
  default:
    return;
  }
  // Runs after failures too, so that the triggers can be set again. The change handlers ignore 0
  // and the empty string, so clearing requests no new action.
  clearTriggers();
  m_pendingAction = actionNone;
}

double AwgModuleImpl::progress() {
  return m_progressParam->value();
}

// Being empty, it lets execute() clear the finished flag without losing a pending action or the
// status text.
void AwgModuleImpl::resetState() {}

boost::filesystem::path AwgModuleImpl::awgDirectory() const {
  return boost::filesystem::path(m_directory) / "awg";
}

// Only records the request; run does the work. There is room for one action, so if a compile and
// an upload are requested before the switch, the later one wins.
void AwgModuleImpl::onChangeSourceString() {
  if (!m_sourceString.empty()) {
    resetStatus("Compilation started");
    m_pendingAction = actionCompile;
  }
}

void AwgModuleImpl::onChangeCompilerStart() {
  if (m_compilerStart) {
    resetStatus("Compilation started");
    m_pendingAction = actionCompile;
  }
}

void AwgModuleImpl::onChangeElfUpload() {
  if (m_elfUpload) {
    resetStatus(std::string());
    m_pendingAction = actionUpload;
  }
}

// The newline goes between lines only: after a reset to the empty string the first message stands
// alone. The pause holds each text for a moment before the next replaces it.
void AwgModuleImpl::appendStatus(const std::string& message) {
  if (!m_statusStringParam->value().empty()) {
    m_statusText += '\n';
  }
  m_statusText += message;
  m_statusStringParam->set(m_statusText);
  pause(m_pace.statusLine);
}

// Leaves the upload's status and checksum alone; they keep the last result until uploadElf writes
// them.
void AwgModuleImpl::resetStatus(const std::string& message) {
  m_statusText = message;
  m_statusStringParam->set(message);
  m_progressParam->set(0.0);
  m_compilerStatusParam->set(int64_t(-1));
}

void AwgModuleImpl::clearTriggers() {
  m_elfUploadParam->set(int64_t(0));
  m_compilerStartParam->set(int64_t(0));
  m_sourceStringParam->set(std::string());
}

// Blocks the calling thread, so no request is served in the meantime.
void AwgModuleImpl::pause(std::chrono::milliseconds duration) const {
  std::this_thread::sleep_for(duration);
}

} // namespace impl
} // namespace vextro
