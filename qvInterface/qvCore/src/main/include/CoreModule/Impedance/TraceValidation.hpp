#pragma once
// The check of a measured compensation trace against the reference load
// that was meant to be connected.

#include "ImpedanceCalibration/CalibTraces.hpp"
#include "CoreModule/Impedance/StatusMessages.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vextro {

/// The impedance module's state that trace validation reads (mode, step,
/// the ranges shown for the trace) and writes (messages, and the mode
/// stored with the calibration data).
struct TraceValidationState {
  ImpedanceCalibMode_enum calibMode;
  size_t step;
  /// Current range, A, and voltage range, V, of the trace.
  double displayCurrentRange;
  double displayVoltageRange;
  StatusMessages& calibMessages;
  CalibTraces& calibTraces;
};

/// Reduces a trace (grid in Hz, impedance in Ohm, per-point status flags)
/// to a resistance and a capacitance (above 100 Ohm, parallel model) or an
/// inductance (series model), reports them as a message and, with
/// `validate`, throws QVException when the resistance does not match
/// `target` (resistance, parallel capacitance). The open of an OL or SOL
/// compensation whose capacitance is too small to matter is dropped from
/// the stored mode instead. Loads of 1e-11 F or more are left alone.
/// A series shorter than the grid where it is read throws
/// std::out_of_range.
void validateTrace(TraceValidationState& state, const std::vector<double>& grid, const std::vector<double>& realz,
                   const std::vector<double>& imagz, const std::pair<double, double>& target,
                   const std::vector<uint64_t>& flags, bool twoTerminal, bool validate);

} // namespace vextro
