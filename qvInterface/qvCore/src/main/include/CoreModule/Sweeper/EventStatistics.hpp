#pragma once
// Per-point statistics of one subscribed signal of a sweep: one Welford
// accumulator (SignalStatistics, the entry type the sweeper result wave's
// point fills read) per quantity of the signal's sample type, fed in place
// from the data events and zeroed after every point.

#include "CoreNode/CoreSweeperWave.hpp"
#include "QVEvent.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// Statistics object of one signal path, owned by the sweeper through a
/// shared pointer. The fields are common to every sample type so that the
/// run loop reads and resets any signal through this base.
class EventStatisticsBase {
public:
  virtual ~EventStatisticsBase() = default;

  /// Feeds the samples of `event` with a timestamp after `settleTimestamp`
  /// into the accumulators until accumulator 0 holds `requiredCount` values.
  /// Returns true when the point is complete (also when it already was);
  /// the samples after the completing one stay unexamined. Sample types
  /// without statistics never complete. A payload shorter than `count`
  /// records throws QVException; an object with fewer accumulators than
  /// its sample type needs throws std::out_of_range on the first value.
  virtual bool update(const QVEvent& event, uint64_t settleTimestamp, uint64_t requiredCount);
  /// Whether samples of this type can ever complete a point.
  virtual bool accumulates() const { return false; }

  /// Prepares the next point: zeroes the accumulators and the unwrap offset.
  /// `previousPhase` stays, so the next point's first phase is unwrapped
  /// against the last one of this point.
  void resetPoint();

  /// One accumulator per quantity; for impedance signals the `count` of
  /// entry 10 collects the OR of the samples' flags instead.
  std::vector<SignalStatistics> statistics;
  /// Device timestamp of the newest accepted sample; for untimed signals
  /// the run loop sets it from the demodulators' time.
  uint64_t lastTimestamp = 0;
  bool timestamped;
  /// Multiple of 2π added to the phases of the current point.
  double unwrapOffset = 0.0;
  bool phaseUnwrap;
  /// Last raw phase, NaN samples excluded.
  double previousPhase = 0.0;
  uint64_t deviceIndex;
  uint64_t channelIndex;
  /// Next position in the sweep order this object works on (run loop).
  uint64_t pointIndex = 0;

protected:
  EventStatisticsBase(bool timestamped, size_t accumulators, uint64_t deviceIndex, uint64_t channelIndex,
                      bool phaseUnwrap);
};

/// Statistics of samples of type T. Accumulating types: qvDemodSample (8
/// accumulators: x, y, frequency, phase field, r, atan2(y, x), auxin0,
/// auxin1; skips x or y NaN), CoreImpedanceSample (11: realz, imagz,
/// frequency, phase field, |z|, atan2(imagz, realz), param0, param1, drive,
/// bias, flags OR; skips realz or imagz NaN), qvAuxInSample (2), double (1,
/// skips NaN), long (1) and CoreCounterSample (1). Every other T never
/// completes a point.
template <class T> class EventStatistics : public EventStatisticsBase {
public:
  EventStatistics(bool timestamped, size_t accumulators)
      : EventStatisticsBase(timestamped, accumulators, 0, 0, false) {}
  /// Demodulator and impedance signals: device and channel of the signal,
  /// and whether phases are unwrapped before averaging.
  EventStatistics(bool timestamped, size_t accumulators, uint64_t deviceIndex, uint64_t channelIndex,
                  bool phaseUnwrap)
      : EventStatisticsBase(timestamped, accumulators, deviceIndex, channelIndex, phaseUnwrap) {}

  bool update(const QVEvent& event, uint64_t settleTimestamp, uint64_t requiredCount) override;
  bool accumulates() const override;
};

// Every sample type a statistics object is made for.
#define QV_EVENT_STATISTICS_TYPES(X)                                                                         \
  X(qvDemodSample)                                                                                           \
  X(CoreImpedanceSample)                                                                                     \
  X(qvAuxInSample)                                                                                           \
  X(double)                                                                                                  \
  X(long)                                                                                                    \
  X(CoreCounterSample)                                                                                       \
  X(CoreString)                                                                                              \
  X(std::string)                                                                                             \
  X(qvScopeWave)                                                                                             \
  X(qvPwaWave)                                                                                               \
  X(qvDioSample)                                                                                             \
  X(qvTreeChanged)                                                                                           \
  X(CoreAsyncReply)                                                                                          \
  X(CoreVectorData)

#define QV_EXTERN_EVENT_STATISTICS(T) extern template class EventStatistics<T>;
QV_EVENT_STATISTICS_TYPES(QV_EXTERN_EVENT_STATISTICS)
#undef QV_EXTERN_EVENT_STATISTICS

} // namespace vextro
