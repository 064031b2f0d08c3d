#pragma once
// The PLL advisor module "pllAdvisor": a calculator of the instrument's
// phase-locked loop that talks to no device. Setting "calculate" to 1
// searches the demodulator bandwidth, loop rate and PI coefficients for the
// target bandwidth; a change of "p", "i", "d" or "rate" evaluates the loop
// for the coefficients given. Either way the module then publishes the
// closed-loop Bode curve, the PLL bandwidth, the phase margin with its
// frequency and the stable and target-failed flags in read-only parameters.
//
// Steps: 0 idle (change detection every ~105 ms), 1 search, 2 response,
// 3 publish. Calculations run on the module thread outside the module
// mutex; detection and publication run under it.

#include "CoreModule/CoreBaseImpl.hpp"
#include "CoreModule/PllAdvisor/PllAdvisorWorkingValues.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace vextro {
namespace impl {

enum PllAdvisorStep : uint8_t {
  PLL_STEP_IDLE = 0,
  PLL_STEP_SEARCH = 1,
  PLL_STEP_RESPONSE = 2,
  PLL_STEP_PUBLISH = 3,
};

class PllAdvisorImpl : public CoreBaseImpl {
public:
  PllAdvisorImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port, uint32_t apiLevel,
                 const std::string& baseDirectory, const std::string& sessionName);
  ~PllAdvisorImpl() override;

  /// Normal scheduling for the module thread.
  void onStart() override;
  void run() override;
  /// Always 0.
  double progress() override;
  /// Nothing: execute only clears the finished flag.
  void resetState() override;

private:
  /// Under the module mutex, idle: takes up a search request or a changed
  /// coefficient or rate.
  void detectRequest();
  bool coefficientsChanged() const;
  /// Under the module mutex: the working values and results into the
  /// parameters, "calculate" back to 0.
  void publish();

  PllAdvisorWorkingValues m_working;
  int64_t m_modeValue = 0;
  double m_qValue = 1000.0;
  double m_centerFrequency = 10000000.0;
  PllAdvisorStep m_step = PLL_STEP_IDLE;

  std::shared_ptr<ModuleParamDouble> m_pParam;
  std::shared_ptr<ModuleParamDouble> m_iParam;
  std::shared_ptr<ModuleParamDouble> m_dParam;
  std::shared_ptr<ModuleParamDouble> m_targetBwParam;
  std::shared_ptr<ModuleParamDouble> m_demodBwParam;
  std::shared_ptr<ModuleParamDouble> m_centerParam;
  std::shared_ptr<ModuleParamInt> m_orderParam;
  std::shared_ptr<ModuleParamDouble> m_rateParam;
  std::shared_ptr<ModuleParamDouble> m_pllBwParam;
  std::shared_ptr<ModuleParamDouble> m_pmParam;
  std::shared_ptr<ModuleParamDouble> m_pmFreqParam;
  std::shared_ptr<ModuleParamInt> m_calculateParam;
  std::shared_ptr<ModuleParamInt> m_targetFailParam;
  std::shared_ptr<ModuleParamCoreAdvisorWave> m_bodeParam;
  std::shared_ptr<ModuleParamInt> m_modeParam;
  std::shared_ptr<ModuleParamDouble> m_qParam;
  std::shared_ptr<ModuleParamInt> m_stableParam;
};

} // namespace impl
} // namespace vextro
