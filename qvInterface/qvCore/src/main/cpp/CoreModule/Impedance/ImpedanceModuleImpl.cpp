// Construction, parameters and life-cycle hooks of the impedance module.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "ModuleBaseDirectory.hpp"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <limits>

namespace vextro {
namespace impl {

namespace {

constexpr QVBaseImpl::QVPriority impedanceNormalPriority = 0;

// Sets both ends of a range for integer parameters; 0 to 1 serves the ones that start an action.
ModuleParamLimits<int64_t> impedanceIntRange(int64_t minimum, int64_t maximum) {
  ModuleParamLimits<int64_t> limits;
  limits.minimum = minimum;
  limits.maximum = maximum;
  return limits;
}

std::string compensationDirectory() {
  return (boost::filesystem::path(moduleBaseDirectory()) / "setting").string();
}

} // namespace

// Registers the module's parameters under their path names. The bind calls tie a parameter to a
// member, so code here can use the member directly, while the add calls leave the value in the
// parameter, to be read with value(). The base directory is fetched with this-> because the
// constructor's argument hides the method of the same name.
ImpedanceModuleImpl::ImpedanceModuleImpl(ChildExceptionSlot* threadContext, const std::string& host,
                                         uint16_t port, uint32_t apiLevel, const std::string& baseDirectory,
                                         const std::string& sessionName)
    : CoreBaseImpl("impedanceModule", threadContext, host, port, apiLevel, baseDirectory, sessionName),
      m_directory(this->baseDirectory()),
      m_sweeper(
          std::make_unique<SweeperModule>(threadContext, host, port, apiLevel, baseDirectory, sessionName)) {
  using Self = ImpedanceModuleImpl;
  constexpr int32_t readOnly = ModuleParamBase::flagReadOnly;
  const ModuleParamLimits<int64_t> trigger = impedanceIntRange(0, 1);
  bindStringParamNoCallback(m_directoryParam, "directory", m_directory, m_directory);
  addIntParamNoCallback(m_calibrateParam, "calibrate", 0, trigger);
  bindStringParam(m_deviceParam, "device", m_deviceId, &Self::onDeviceChange);
  // The step is a bit index of "status" and names a load.
  bindInt64ParamNoCallback(m_stepParam, "step", m_step, impedanceIntRange(0, 3));
  addIntParam(m_modeParam, "mode", CALIB_MODE_NONE, &Self::onModeChanged);
  addIntParamNoCallback(m_statusParam, "status", 0, {}, readOnly);
  // The index appears in the path, both arrays and the callback's template argument, and all four
  // must agree. Resistance and capacitance of one load share the same callback.
  bindDoubleParam(m_loadResistanceParams[0], "loads/0/r", m_loads[0].first, &Self::onLoadChanged<0>);
  bindDoubleParam(m_loadResistanceParams[1], "loads/1/r", m_loads[1].first, &Self::onLoadChanged<1>);
  bindDoubleParam(m_loadResistanceParams[2], "loads/2/r", m_loads[2].first, &Self::onLoadChanged<2>);
  bindDoubleParam(m_loadResistanceParams[3], "loads/3/r", m_loads[3].first, &Self::onLoadChanged<3>);
  bindDoubleParam(m_loadCapacitanceParams[0], "loads/0/c", m_loads[0].second, &Self::onLoadChanged<0>);
  bindDoubleParam(m_loadCapacitanceParams[1], "loads/1/c", m_loads[1].second, &Self::onLoadChanged<1>);
  bindDoubleParam(m_loadCapacitanceParams[2], "loads/2/c", m_loads[2].second, &Self::onLoadChanged<2>);
  bindDoubleParam(m_loadCapacitanceParams[3], "loads/3/c", m_loads[3].second, &Self::onLoadChanged<3>);
  // Start, stop and sample count share one callback, as each of them changes the frequency grid of
  // the compensation.
  bindDoubleParam(m_freqStartParam, "freq/start", m_freqStart, &Self::onCompensationSettingsChanged);
  bindDoubleParam(m_freqStopParam, "freq/stop", m_freqStop, &Self::onCompensationSettingsChanged);
  // At least two points, as a sweep has.
  bindInt64Param(m_sampleCountParam, "freq/samplecount", m_sampleCount, &Self::onCompensationSettingsChanged,
                 impedanceIntRange(2, std::numeric_limits<int64_t>::max()));
  // Shares its callback with the mode, since expectedStatusForMode depends on both.
  addIntParam(m_highImpedanceLoadParam, "highimpedanceload", 0, &Self::onModeChanged);
  // Not read-only, unlike the status: nextCalibrationStep reads the expected steps from this
  // parameter.
  addIntParamNoCallback(m_expectedStatusParam, "expectedstatus", 0);
  addStringParamNoCallback(m_messageParam, "message", std::string(), readOnly);
  addStringParamNoCallback(m_commentParam, "comment", std::string());
  bindBoolParamNoCallback(m_validationParam, "validation", m_validationEnabled);
  addIntParam(m_precisionParam, "precision", 0, &Self::onPrecisionChanged);
  addIntParamNoCallback(m_toDeviceParam, "todevice", 0, trigger);
  addDoubleParamNoCallback(m_progressParam, "progress", 0.0, {}, readOnly);
  addIntParamNoCallback(m_saveParam, "save", 0, trigger);
  addIntParamNoCallback(m_loadParam, "load", 0, trigger);
  addStringParamNoCallback(m_fileNameParam, "filename", std::string());
  addStringParamNoCallback(m_pathParam, "path", compensationDirectory());
}

ImpedanceModuleImpl::~ImpedanceModuleImpl() {
  // Ends the sweeper while all other members are still alive. Left to the implicit destruction, it
  // would go only after the members declared behind it.
  m_sweeper.reset();
}

void ImpedanceModuleImpl::onStart() {
  setPriority(impedanceNormalPriority);
}

double ImpedanceModuleImpl::progress() {
  return m_progress;
}

void ImpedanceModuleImpl::resetState() {}

// Copies the collected messages into the read-only parameter; messages added later show up there
// only after another call.
void ImpedanceModuleImpl::updateMessageParameter(bool withProgress) {
  m_messageParam->set(m_calibMessages.text(withProgress));
}

// Clamps before narrowing, so 3000000000 becomes 2147483647 instead of a negative number. Only the
// member is limited; the parameter keeps the value that was set.
void ImpedanceModuleImpl::onPrecisionChanged() {
  const int64_t value = m_precisionParam->value();
  m_precision = static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace impl
} // namespace vextro
