#pragma once
// Base of the software triggers. A trigger looks at the streamed records of
// its module's trigger node, one data event at a time, and appends the
// trigger events it finds to the module's queue. The base never fires: the
// module uses it for continuous acquisition and for records no trigger kind
// applies to. The state is public because the owning module reads the
// level-finding results and the recorded low-pass output.

#include "CoreNode/SampleRecords.hpp"
#include "CoreTrigger/TriggerSettings.hpp"

#include <cstdint>
#include <vector>

namespace vextro {

struct QVEvent;

class qvTrigger {
public:
  /// `timeBase` in seconds per tick of the trigger node; `settings` belong
  /// to the owning module and must outlive the trigger.
  qvTrigger(double timeBase, TriggerSettings& settings);
  virtual ~qvTrigger();
  qvTrigger(const qvTrigger&) = delete;
  qvTrigger& operator=(const qvTrigger&) = delete;

  /// Evaluates the records of one event of the trigger node in order and
  /// appends (timestamp, trigger word) for each accepted trigger event to
  /// `queue`, which then holds at most `maximum` entries unless the settings
  /// are endless. `timestamp` is given to values that carry none. Records of
  /// value types the trigger does not read are ignored. Throws QVException
  /// when the event holds fewer bytes than its record count needs, and
  /// QVAPIException for an illegal `source` (before any state changes).
  virtual void evaluate(const QVEvent& event, TriggerQueue& queue, uint64_t maximum, uint64_t timestamp);

  /// Whether hold-off allows a trigger event at `timestamp`: at least
  /// `holdoffCount` conditions skipped and more than `holdoffTime` passed
  /// since the last accepted trigger event.
  bool holdoffExpired(uint64_t timestamp) const;
  /// Whether detection is still blocked by a pre-trigger wait: a negative
  /// `delay` (read at the first call) blocks records up to |delay| after the
  /// first one evaluated.
  bool waitingForPreTrigger(uint64_t timestamp);
  /// One step of level finding: after 0.1 s of values, `foundLevel` is the
  /// middle of their range (0 for the tracking kinds) and `foundHysteresis`
  /// a tenth of the range (a fifth with both edges); `levelFound` is set.
  void measureLevel(uint64_t timestamp, double value);
  /// Hands the found level to the settings: level and hysteresis with their
  /// thresholds, level finding off; a later search starts afresh.
  void applyFoundLevel();

  /// The value of `settings.source` in a record. Throw QVAPIException
  /// "Illegal source for demodulator trigger.", "Illegal source for
  /// impedance trigger." or "Illegal source for auxin trigger." for a source
  /// the record does not have.
  double getDemodSampleValue(const qvDemodSample& sample) const;
  double getImpedanceSampleValue(const CoreImpedanceSample& sample) const;
  double getAuxInSampleValue(const qvAuxInSample& sample) const;

  /// Takes a trigger condition of the record at `recordTimestamp`: accepted
  /// at first or once hold-off has expired, then `triggerTimestamp` becomes
  /// the last trigger timestamp; otherwise counted as skipped.
  bool accept(uint64_t recordTimestamp, uint64_t triggerTimestamp);
  /// Appends (last trigger timestamp, word) unless the queue is full;
  /// returns whether it is full afterwards. Endless settings have no limit.
  bool queueTrigger(TriggerQueue& queue, uint64_t maximum, uint32_t word) const;

  /// A trigger event has been accepted since creation; hold-off applies.
  bool triggeredBefore = false;
  /// Conditions rejected by hold-off since the last accepted trigger event.
  uint64_t skippedCount = 0;
  uint64_t lastTriggerTimestamp = 0;
  bool levelFound = false;
  bool preTriggerPending = true;
  bool firstEvaluation = true;
  uint64_t preTriggerEnd = 0;
  double levelMin = 0.0;
  double levelMax = 0.0;
  double foundLevel = 0.0;
  double foundHysteresis = 0.0;
  uint64_t levelStart = 0;
  uint64_t levelDuration = 0;
  /// Values seen by level finding; the module sets it to 0 to start afresh.
  uint64_t levelSampleCount = 0;
  /// The filter output (every decimation-th value) that the module
  /// publishes as its trigger low-pass signal; the module empties it.
  std::vector<CoreDouble> lowpassSamples;
  double timeBase;
  TriggerSettings& settings;
};

} // namespace vextro
