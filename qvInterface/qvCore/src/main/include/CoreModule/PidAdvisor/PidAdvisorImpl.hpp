#pragma once
// The PID advisor module "pidAdvisor". It follows how one PID (or, in PLL
// mode, the PLL) of an instrument is wired, models the loop it forms with a
// device under test, and on its triggers proposes coefficients for a target
// bandwidth ("calculate"), calculates the Bode and step responses of the
// present coefficients ("response", or by itself on every model change
// while "auto" is on), tunes the instrument's coefficients on the running
// loop ("tune") and writes the settings to the instrument ("todevice").
// Results are read-only parameters, the curves advisor waves.
//
// Everything runs on the module thread, one trigger per run step; the long
// actions hand the interrupt flag (raised by every API set and by stop) to
// the computations, which then end as failures.

#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/PidAdvisor/DeviceParams.hpp"
#include "CoreModule/PidAdvisor/PidAdvisorSettings.hpp"
#include "CoreModule/PidAdvisor/PidResponse.hpp"
#include "PlaceholderMap.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace vextro {
namespace impl {

enum PidAdvisorState_enum : int64_t {
  PID_STATE_IDLE = 0,
  PID_STATE_TUNE = 1,
  PID_STATE_ADVISE = 2,
  PID_STATE_RESPONSE = 3,
  PID_STATE_AUTO_RESPONSE = 4,
  PID_STATE_PUBLISH = 5,
  PID_STATE_TO_DEVICE = 6,
  PID_STATE_FAILED = 7,
};

class PidAdvisorImpl : public CoreBaseImpl {
public:
  PidAdvisorImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                 const std::string& baseDirectory, const std::string& sessionName);
  ~PidAdvisorImpl() override;

  void onStart() override;
  void run() override;
  /// The "progress" parameter.
  double progress() override;
  /// Asks for an automatic calculation.
  void resetState() override;

  // Module thread.

  /// Follows the PID's input and output (the PLL's automatic time constant
  /// in PLL mode); a change raises modelChanged and restarts an automatic
  /// calculation. A failed read is logged and changes nothing.
  void readDeviceConfiguration();
  /// Writes the coefficients and demodulator settings (and, for an internal
  /// PLL, the centre and limits) to the instrument; false after a device
  /// failure, which is logged.
  bool toDevice();
  /// The family constants of the device, its type read once.
  const DeviceParams& getDeviceParams();
  /// Bandwidth, margins and the Bode and step responses of the present
  /// settings into the results; false after a logged failure.
  bool calculateResponse();
  /// Chooses demodulator bandwidth and PID rate, then the coefficients that
  /// bring the model's step response closest to the target's; false after a
  /// logged failure.
  bool advise();
  /// One pass of tuning the instrument's coefficients on its error stream;
  /// false after a logged failure or interruption.
  bool tune();

  PidAdvisorState_enum state() const { return m_state; }

private:
  bool pllMode() const;
  /// The trigger evaluation of an idle step; true when the step should
  /// sleep long (nothing to do while auto is on).
  bool evaluateTriggers();
  void publish();
  void clearTriggers();
  void dropCachedDevice();
  PlaceholderMap deviceMap() const;

  // Change reactions.
  void onChangeModelParam();
  void onChangeP();
  void onChangeI();
  void onChangeD();
  void onChangePidType();
  void onChangeDevice();
  void onChangeIndex();
  void onAdviseProgress(double fraction);

  PidAdvisorState_enum m_state = PID_STATE_IDLE;
  std::string m_cachedDeviceType;
  bool m_isTarvo = false;
  DeviceParams m_deviceParams;
  PidAdvisorSettings m_settings;
  PidResponseResults m_results;
  bool m_paramChangePending = false;
  bool m_calculateRequested = false;
  bool m_responseRequested = false;

  std::shared_ptr<ModuleParamInt> m_tfInputParam;
  std::shared_ptr<ModuleParamInt> m_tfOutputParam;
  std::shared_ptr<ModuleParamInt> m_tfClosedLoopParam;
  std::shared_ptr<ModuleParamString> m_pidTypeParam;
  std::shared_ptr<ModuleParamDouble> m_pParam;
  std::shared_ptr<ModuleParamDouble> m_iParam;
  std::shared_ptr<ModuleParamDouble> m_dParam;
  std::shared_ptr<ModuleParamDouble> m_dLimitTimeConstantParam;
  std::shared_ptr<ModuleParamDouble> m_rateParam;
  std::shared_ptr<ModuleParamInt> m_modeParam;
  std::shared_ptr<ModuleParamDouble> m_targetBwParam;
  std::shared_ptr<ModuleParamInt> m_autoBwParam;
  std::shared_ptr<ModuleParamInt> m_autoLimitParam;
  std::shared_ptr<ModuleParamDouble> m_demodTimeConstantParam;
  std::shared_ptr<ModuleParamInt> m_demodOrderParam;
  std::shared_ptr<ModuleParamInt> m_demodHarmonicParam;
  std::shared_ptr<ModuleParamInt> m_dutSourceParam;
  std::shared_ptr<ModuleParamDouble> m_dutDelayParam;
  std::shared_ptr<ModuleParamDouble> m_dutGainParam;
  std::shared_ptr<ModuleParamDouble> m_dutBwParam;
  std::shared_ptr<ModuleParamDouble> m_dutFcenterParam;
  std::shared_ptr<ModuleParamDouble> m_dutDampingParam;
  std::shared_ptr<ModuleParamDouble> m_dutQParam;
  std::shared_ptr<ModuleParamDouble> m_freqStartParam;
  std::shared_ptr<ModuleParamDouble> m_freqStopParam;
  std::shared_ptr<ModuleParamDouble> m_timeStartParam;
  std::shared_ptr<ModuleParamDouble> m_timeStopParam;
  std::shared_ptr<ModuleParamDouble> m_bwParam;
  std::shared_ptr<ModuleParamInt> m_targetFailParam;
  std::shared_ptr<ModuleParamCoreAdvisorWave> m_bodeParam;
  std::shared_ptr<ModuleParamCoreAdvisorWave> m_impulseParam;
  std::shared_ptr<ModuleParamCoreAdvisorWave> m_stepParam;
  std::shared_ptr<ModuleParamDouble> m_pmParam;
  std::shared_ptr<ModuleParamDouble> m_pmFreqParam;
  std::shared_ptr<ModuleParamInt> m_stableParam;
  std::shared_ptr<ModuleParamInt> m_autoParam;
  std::shared_ptr<ModuleParamInt> m_calculateParam;
  std::shared_ptr<ModuleParamInt> m_tuneParam;
  std::shared_ptr<ModuleParamString> m_deviceParam;
  std::shared_ptr<ModuleParamInt> m_indexParam;
  std::shared_ptr<ModuleParamDouble> m_progressParam;
  std::shared_ptr<ModuleParamInt> m_advancedModeParam;
  std::shared_ptr<ModuleParamInt> m_responseParam;
  std::shared_ptr<ModuleParamInt> m_toDeviceParam;
  std::shared_ptr<ModuleParamInt> m_tunerModeParam;
  std::shared_ptr<ModuleParamDouble> m_tunerAverageTimeParam;
};

} // namespace impl
} // namespace vextro
