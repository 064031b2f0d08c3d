#pragma once
// The PID advisor's model of a control loop: a ring of five continuous-time
// blocks (Input, Demodulator, PID, Output, DUT) through which the signal
// runs in index order and back to the first, with the summary quantities
// that the tuning rules and the display axes use.

#include "CoreModule/PidAdvisor/DeviceParams.hpp"
#include "CoreModule/PidAdvisor/PidAdvisorSettings.hpp"
#include "TransferFn.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vextro {
namespace impl {

class PidModel {
public:
  /// Builds the blocks. Throws QVException when the family has no kind for
  /// the settings' input or output index.
  PidModel(const DeviceParams& device, const PidAdvisorSettings& settings);

  /// Block 0 to 4; throws QVException "Unknown system index in PID model."
  /// for a higher index.
  const control::TransferFn& getSystemByIdx(uint64_t index) const;
  PidInputSignalType_enum getInputSignalType(int64_t index) const;
  PidOutputSignalType_enum getOutputSignalType(int64_t index) const;

  /// The blocks from tfInput (exclusive) to tfOutput (inclusive) around the
  /// ring, multiplied in signal order; wholeLoop takes both points as 1,
  /// giving the open loop from the PID block on.
  control::TransferFn forwardPath(bool wholeLoop) const;
  /// The blocks that close the ring behind the forward path; [1]/[1] when
  /// the two points are equal.
  control::TransferFn feedbackPath(bool wholeLoop) const;

  DeviceParams device;
  PidAdvisorSettings settings;
  double timeConstantSum = 0;
  uint64_t integratorCount = 0;
  uint64_t dominantOrder = 1;
  double dominantTimeConstant = 0;
  std::array<control::TransferFn, 5> systems;

private:
  void buildInput(PidInputSignalType_enum kind);
  void buildDemodulator(PidInputSignalType_enum kind);
  void buildPid();
  void buildOutput(PidOutputSignalType_enum kind);
  void buildDut();
  void addCandidate(double timeConstant, uint64_t order);
};

/// Block indices of the forward path from `from` to `to`, in signal order;
/// both points are taken modulo 5.
std::vector<uint64_t> forwardSystemIndices(uint64_t from, uint64_t to);
/// Block indices of the feedback path behind the forward path.
std::vector<uint64_t> feedbackSystemIndices(uint64_t from, uint64_t to);

} // namespace impl
} // namespace vextro
