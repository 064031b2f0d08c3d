#pragma once
// The cost that advise minimises: how far the simulated closed-loop step
// response of the model, with trial coefficients, lies from an ideal
// response shaped by the target bandwidth.

#include "CoreModule/PidAdvisor/DeviceParams.hpp"
#include "CoreModule/PidAdvisor/PidAdvisorSettings.hpp"
#include "StepResponse.hpp"
#include "TransferFn.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vextro {
namespace impl {

class SimulatedTuner {
public:
  /// Builds the model once to find the loop delay, applies the target
  /// bandwidth rule (logging the target, a reduction and the fit order) and
  /// integrates the reference on the cost grid. `wholeLoop` selects the
  /// whole ring instead of the settings' path. Throws what the model and the
  /// step response throw.
  SimulatedTuner(const DeviceParams& device, const PidAdvisorSettings& settings,
                 const std::atomic<bool>* cancelFlag, bool wholeLoop);

  /// Start coefficients from the plant's magnitude at the effective target:
  /// P = ±0.6 / magnitude (the sign of the plant's gain), and I and D from P
  /// when the mode enables them. Nothing when the magnitude or the target
  /// is 0.
  void initialGuess();

  /// The closed loop whose step response the cost integrates, with the
  /// coefficients `x` written into the settings (see operator()).
  control::TransferFn closedLoop(const std::vector<double>& x);

  /// Mean absolute difference between the reference and the closed-loop step
  /// response with the coefficients `x` (the enabled terms in the order P, I,
  /// D, D limit); NaN without response points. A shorter `x` throws
  /// std::out_of_range; a raised cancel flag QVInterruptException.
  double operator()(const std::vector<double>& x);

  DeviceParams device;
  PidAdvisorSettings settings;
  const std::atomic<bool>* cancelFlag;
  double startTime = 0;
  double endTime = 60;
  uint64_t pointCount = 250;
  control::TimeResponse reference;
  /// The forward and the feedback path's delays together, s.
  double loopDelay = 0;
  bool wholeLoop;
};

} // namespace impl
} // namespace vextro
