/*
 * Registers the PLL advisor's parameters with their names and defaults, and supplies the small
 * hooks its worker needs. The parameters are the interface to run(), which reads the inputs when
 * idle and publishes results into the read-only ones.
 */
#include "CoreModule/PllAdvisor/PllAdvisorImpl.hpp"

namespace vextro {
namespace impl {

namespace {

constexpr QVBaseImpl::QVPriority pllNormalPriority = 0;

} // namespace

PllAdvisorImpl::PllAdvisorImpl(ChildExceptionSlot* threadContext, const std::string& host, uint16_t port,
                               uint32_t apiLevel, const std::string& baseDirectory,
                               const std::string& sessionName)
    : CoreBaseImpl("pllAdvisor", threadContext, host, port, apiLevel, baseDirectory, sessionName) {
  constexpr int32_t readOnly = ModuleParamBase::flagReadOnly;
  PllAdvisorWorkingValues& w = m_working;
  // None of the parameters has a callback. Changes are noticed by detectRequest(), which compares
  // them with m_working while idle.
  addDoubleParamNoCallback(m_pParam, "p", 1.0);
  addDoubleParamNoCallback(m_iParam, "i", 0.0);
  addDoubleParamNoCallback(m_dParam, "d", 0.0);
  // The bind variants also take the field that belongs to the parameter, here in m_working.
  bindDoubleParamNoCallback(m_targetBwParam, "targetbw", w.targetBandwidth, 10000.0);
  bindDoubleParamNoCallback(m_demodBwParam, "demodbw", w.demodBandwidth, 20000.0);
  bindDoubleParamNoCallback(m_centerParam, "center", m_centerFrequency, 10000000.0);
  bindInt64ParamNoCallback(m_orderParam, "order", w.filterOrder, 1);
  addDoubleParamNoCallback(m_rateParam, "rate", 0.0);
  addDoubleParamNoCallback(m_pllBwParam, "pllbw", 0.0, {}, readOnly);
  addDoubleParamNoCallback(m_pmParam, "pm", 0.0, {}, readOnly);
  addDoubleParamNoCallback(m_pmFreqParam, "pmfreq", 0.0, {}, readOnly);
  // Writing 1 asks for a coefficient search; publish() sets it back to 0 when results are ready.
  addIntParamNoCallback(m_calculateParam, "calculate", 0);
  addIntParamNoCallback(m_targetFailParam, "targetfail", 0, {}, readOnly);
  addAdvisorWaveParam(m_bodeParam, "bode", readOnly);
  bindInt64ParamNoCallback(m_modeParam, "mode", m_modeValue, 0);
  bindDoubleParamNoCallback(m_qParam, "q", m_qValue, 1000.0);
  addIntParamNoCallback(m_stableParam, "stable", 0, {}, readOnly);
}

PllAdvisorImpl::~PllAdvisorImpl() = default;

void PllAdvisorImpl::onStart() {
  setPriority(pllNormalPriority);
}

double PllAdvisorImpl::progress() {
  return 0.0;
}

void PllAdvisorImpl::resetState() {}

} // namespace impl
} // namespace vextro
