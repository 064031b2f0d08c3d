#pragma once
// Everything the PID advisor's loop model, advise and the tuner read,
// copied by value as one block.

#include <cstdint>
#include <string>

namespace vextro {
namespace impl {

struct PidAdvisorSettings {
  int64_t tfInput = 1;
  int64_t tfOutput = 1;
  int64_t tfClosedLoop = 1;
  std::string pidType = "pid";
  double p = 1.0;
  double i = 100000.0;
  double d = 0.0;
  double dLimitTimeConstant = 0.0;
  double rate = 14060000.0;
  /// The PID's input and output index on the device (3 and 0 in PLL mode).
  int64_t inputSignal = 0;
  int64_t outputSignal = 0;
  /// The PID's input channel is its output channel.
  bool sameChannel = false;
  int64_t mode = 3;
  double targetBw = 10000.0;
  double effectiveTargetBw = 10000.0;
  int64_t autoBw = 1;
  int64_t autoLimit = 1;
  bool modelChanged = true;
  bool pllAutoTimeConstant = false;
  int64_t dutSource = 0;
  double dutDelay = 0.0;
  double dutGain = 1.0;
  double dutBw = 1000.0;
  double dutFcenter = 100000.0;
  double dutDamping = 0.707;
  double dutQ = 10.0;
  int64_t demodHarmonic = 1;
  double demodTimeConstant = 0.0001;
  int64_t demodOrder = 4;
  double timeStart = 0.0;
  double timeStop = 60.0;
  double freqStart = 0.01;
  double freqStop = 10000.0;
  bool advancedMode = false;
  int64_t tunerMode = 3;
  double tunerAverageTime = 0.05;
};

} // namespace impl
} // namespace vextro
