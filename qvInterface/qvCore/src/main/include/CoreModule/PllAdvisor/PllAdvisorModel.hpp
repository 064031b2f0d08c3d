#pragma once
// The discrete-time model of the instrument's phase-locked loop at the loop
// sample rate fs = 14062500 Hz / 2^rateIndex: loop delay, demodulator
// low-pass, PID controller and the oscillator's frequency-to-phase
// integrator, the open loop they make and the closed loop L / (1 + L).
// Every record has the sample time 1/fs.

#include "CoreModule/PllAdvisor/PllTransferFunction.hpp"

#include <cstdint>

namespace vextro {
namespace impl {

/// The loop sample rate at rate index 0, in Hz.
constexpr double pllBaseSampleRate = 14062500.0;

class PllAdvisorModel {
public:
  /// `filterOrder` stages of the demodulator filter whose 3 dB bandwidth is
  /// `demodBandwidth` (Hz); gains in loop units. An order outside 0 to 8
  /// throws QVAPIException "Illegal order for demodulator.".
  PllAdvisorModel(int64_t filterOrder, uint64_t rateIndex, double kp, double ki, double kd,
                  double demodBandwidth);

  /// nco, delay and the filter stage to the power of the order.
  PllFactorList plant() const;
  /// The plant and the controller.
  PllFactorList openLoopFactors() const;

  uint64_t rateIndex;
  double sampleRate;
  /// z^-n, n = ceil(25 / 2^rateIndex) + 2.
  PllTransferFunction delay;
  /// One first-order stage g·z / (z - (1 - g)).
  PllTransferFunction filterStage;
  /// filterStage ^ order.
  PllTransferFunction filter;
  PllTransferFunction controller;
  /// (2/fs)·z / (z - 1).
  PllTransferFunction nco;
  PllTransferFunction openLoop;
  PllTransferFunction closedLoop;

private:
  uint64_t m_filterOrder;
};

} // namespace impl
} // namespace vextro
