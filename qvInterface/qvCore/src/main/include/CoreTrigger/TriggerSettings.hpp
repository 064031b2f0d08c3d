#pragma once
// The records the software triggers share with the recorder and
// data-acquisition modules: the settings of one trigger, the queue of
// trigger events it fills, and the numbers that name trigger types, edges
// and signals.

#include <cstdint>
#include <deque>
#include <string>

namespace vextro {

/// Values of `TriggerSettings::type`.
enum TriggerType : int64_t {
  TRIGGER_TYPE_CONTINUOUS = 0,
  TRIGGER_TYPE_EDGE = 1,
  TRIGGER_TYPE_DIGITAL = 2,
  TRIGGER_TYPE_PULSE = 3,
  TRIGGER_TYPE_TRACKING_EDGE = 4,
  TRIGGER_TYPE_CHANGE = 5,
  TRIGGER_TYPE_HW = 6,
  TRIGGER_TYPE_TRACKING_PULSE = 7,
  TRIGGER_TYPE_EVENT_COUNT = 8,
};

/// Bits of `TriggerSettings::edge`: rising edge (positive pulse), falling
/// edge (negative pulse).
enum TriggerEdge : int64_t {
  TRIGGER_EDGE_RISING = 1,
  TRIGGER_EDGE_FALLING = 2,
};

/// Signal indices (`TriggerSettings::source`): which value of a record a
/// trigger decides on.
enum TriggerSignal : unsigned {
  TRIGGER_SIGNAL_X = 0,         // x, or the real part of an impedance
  TRIGGER_SIGNAL_Y = 1,         // y, or the imaginary part
  TRIGGER_SIGNAL_R = 2,         // magnitude
  TRIGGER_SIGNAL_THETA = 3,     // angle
  TRIGGER_SIGNAL_FREQUENCY = 4,
  TRIGGER_SIGNAL_PHASE = 5,
  TRIGGER_SIGNAL_AUX0 = 6,      // auxiliary input 0, or impedance parameter 0
  TRIGGER_SIGNAL_AUX1 = 7,      // auxiliary input 1, or impedance parameter 1
  TRIGGER_SIGNAL_DIO = 8,
  TRIGGER_SIGNAL_COUNTER = 9,
  TRIGGER_SIGNAL_HW = 254,      // hardware trigger bits, see `hwTriggerMask`
};

/// Settings of one software trigger. The owning module fills it from its
/// parameters and keeps it alive as long as its trigger, which reads it by
/// reference at every evaluation.
struct TriggerSettings {
  /// "triggernode" as set: a node path and a signal, joined by a dot.
  std::string triggerNode;
  /// The deprecated relative form of the trigger node.
  std::string path;
  /// The resolved, lower-case node path of the trigger node.
  std::string nodePath;
  /// Number of the trigger in the module's parameter paths ("trigger/0/").
  uint64_t index = 0;
  int64_t type = TRIGGER_TYPE_CONTINUOUS;
  /// `TriggerEdge` bits; 1, 2 or 3.
  int64_t edge = TRIGGER_EDGE_RISING;
  /// `TriggerSignal` index.
  int64_t source = TRIGGER_SIGNAL_X;
  /// 1 every counter sample, 2 only increasing counter values.
  int64_t eventCountMode = 1;
  /// Trigger events wanted.
  int64_t count = 1;
  double level = 0.0;
  double hysteresis = 0.0;
  /// Offsets from `level` at which the signal re-arms; see updateThresholds.
  double lowThreshold = 0.0;
  double highThreshold = 0.0;
  bool findLevel = false;
  /// Trigger conditions to skip after an accepted one (compared unsigned).
  int64_t holdoffCount = 0;
  /// Seconds to wait after an accepted trigger event.
  double holdoffTime = 0.0;
  /// Frame position relative to the trigger event in seconds; negative means pre-trigger.
  double delay = 0.0;
  double duration = 0.0;
  /// Low-pass bandwidth in Hz; 0 or less passes the signal unfiltered.
  double bandwidth = 0.0;
  /// Digital trigger pattern; the low 32 bits are used.
  int64_t bits = 0;
  uint32_t bitMask = 0;
  /// Hardware trigger bit mask; 0 unless `source` is TRIGGER_SIGNAL_HW.
  int64_t hwTriggerMask = 0;
  bool retrigger = false;
  /// Pulse width window in seconds: wider than pulseMin, at most pulseMax.
  double pulseMin = 0.0;
  double pulseMax = 0.0;
  /// No limit on queued trigger events.
  bool endless = false;
  /// 4 is the exact mode, in which triggers report sample timestamps.
  uint32_t gridMode = 0;
  uint32_t gridOperation = 0;
  uint32_t gridCols = 0;
  uint32_t gridRows = 0;
  uint32_t gridRepetitions = 0;
  bool rowRepetition = false;
  uint32_t gridDirection = 0;

  /// Derives the thresholds from `hysteresis` and `edge`: `lowThreshold` is
  /// minus the hysteresis when the rising bit is set, else 0;
  /// `highThreshold` plus the hysteresis when the falling bit is set, else 0.
  void updateThresholds();
};

/// Trigger events the queue may hold while not endless: count x grid rows x
/// repetitions, at most the largest u64.
uint64_t maxQueuedTriggers(const TriggerSettings& settings);

/// One trigger event: its timestamp in device ticks and the trigger word of
/// the record that fired (0 where the record has none).
struct TriggerEvent {
  uint64_t timestamp = 0;
  uint32_t tag = 0;
};

/// The module's trigger events: triggers append at the back, the module
/// consumes from the front.
using TriggerQueue = std::deque<TriggerEvent>;

} // namespace vextro
