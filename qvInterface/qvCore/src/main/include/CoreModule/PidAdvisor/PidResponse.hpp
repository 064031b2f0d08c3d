#pragma once
// The PID advisor's simulation of the loop with the current settings:
// bandwidth, phase margin and stability of the closed whole loop, and the
// Bode and step responses of the chosen path.

#include "FrequencyResponse.hpp"
#include "CoreModule/PidAdvisor/DeviceParams.hpp"
#include "CoreModule/PidAdvisor/PidAdvisorSettings.hpp"
#include "CoreModule/PidAdvisor/PidModel.hpp"
#include "StepResponse.hpp"
#include "TransferFn.hpp"

#include <atomic>
#include <functional>
#include <vector>

namespace vextro {
namespace impl {

/// The results of the calculation, each written as soon as it is known.
struct PidResponseResults {
  double bandwidth = 0;
  bool targetFailed = false;
  double phaseMargin = 0;
  double phaseMarginTarget = 60.0;
  double phaseMarginFreq = 0;
  bool stable = false;
  std::vector<double> frequencies;
  std::vector<double> times;
  control::ComplexVector freqResponse;
  control::TimeResponse stepResponse;
};

/// The whole loop: the open loop with its delay approximated and the
/// negative-feedback closed loop of it.
struct PidWholeLoop {
  control::TransferFn openLoop;
  control::TransferFn closedLoop;
};

/// The displayed function of the path from tfInput to tfOutput.
struct PidPathResponse {
  control::TransferFn response;
  /// The forward and the feedback path's delays together, s.
  double deadTime = 0;
};

PidWholeLoop wholeLoop(const PidModel& model);
/// 45 degrees for an internal PLL (dut/source 4), else 60.
double requiredPhaseMargin(int64_t dutSource);
/// A margin of +inf or at least the required one is stable when margin()
/// says so; NaN never.
bool stabilityVerdict(double phaseMargin, double required, bool marginStable);
/// The target is above the bandwidth; an infinite target never fails.
bool targetMissed(double targetBw, double bandwidth);
/// Closes the path loop without approximating its delays when they are
/// negligible against the loop's time constants or the target bandwidth.
PidPathResponse pathResponse(const PidModel& model);

/// The device parameters, read when first needed; may throw.
using DeviceParamsSource = std::function<const DeviceParams&()>;

/// Runs one calculation of the advisor; whether it completed. An interrupt
/// is logged at debug level, any other failure as a warning that no result
/// was produced.
bool runCalculation(const std::function<void()>& calculation);

/// Runs the calculation into `results`; true when every result was
/// computed. A failure is logged, leaves the results not yet reached as
/// they were and returns false. A raised `interrupt` stops the step
/// response.
bool calculateResponse(const DeviceParamsSource& deviceParams, const PidAdvisorSettings& settings,
                       const std::atomic<bool>* interrupt, PidResponseResults& results);

} // namespace impl
} // namespace vextro
