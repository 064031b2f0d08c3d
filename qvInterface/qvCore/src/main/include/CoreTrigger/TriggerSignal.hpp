#pragma once
// From the trigger node a user names ("/devN/demods/0/sample.x") to the
// numbers the triggers work with: the signal index and the hardware trigger
// bit mask.

#include "PathSignalPair.hpp"

#include <cstdint>

namespace vextro {

/// The `TriggerSignal` index of the pair's signal for the kind of its node
/// (demodulator, impedance, auxiliary-input, pulse-counter or trigger-stream
/// sample); path and signal compare case-insensitively. Throws
/// QVAPIException "Illegal source path/signal for trigger: <pair>." for any
/// other node or signal.
unsigned signalIndexFromNode(const PathSignalPair& pair);

/// The hardware trigger bit mask of a pair whose signal index is
/// TRIGGER_SIGNAL_HW (demodulator, pulse-counter and trigger-stream nodes).
/// Throws QVAPIException "Illegal source path/signal for HW trigger:
/// <pair>." for any other node or signal.
uint64_t hwTriggerIndexFromNode(const PathSignalPair& pair);

} // namespace vextro
