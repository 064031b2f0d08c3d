/*
 * Averages the samples of one signal for one sweep point. update walks the records of an event,
 * passes over those up to the settle time and adds the rest to running sums, one accumulator per
 * quantity of the sample type. It returns true once enough samples are in; the caller then takes
 * the sums and calls resetPoint before the next point. A record beyond a complete point is not
 * counted, so the same event can be offered again for the next point.
 */
#include "CoreModule/Sweeper/EventStatistics.hpp"

#include "../../CoreTrigger/EventRecords.hpp"
#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/qvPwaWave.hpp"
#include "CoreNode/qvScopeWave.hpp"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace vextro {

namespace {

// The number of accumulators that add writes for T. Zero marks a type with nothing to average, for
// which update returns false at once.
template <class T> constexpr size_t accumulatorsOf() {
  if constexpr (std::is_same<T, qvDemodSample>::value) {
    return 8;
  } else if constexpr (std::is_same<T, CoreImpedanceSample>::value) {
    return 11;
  } else if constexpr (std::is_same<T, qvAuxInSample>::value) {
    return 2;
  } else if constexpr (std::is_same<T, double>::value || std::is_same<T, long>::value ||
                       std::is_same<T, CoreCounterSample>::value) {
    return 1;
  } else {
    return 0;
  }
}

// Welford's running update: the mean moves by d / n, and the deviation sum grows by the product of
// the distances to the old and the new mean. For 2 and then 4 the mean goes from 2 to 3 and
// deviationSquareSum becomes 2 * (4 - 3) = 2.
void accumulate(SignalStatistics& s, double v) {
  const uint64_t n = s.count + 1;
  const double d = v - s.mean;
  s.mean += d / static_cast<double>(n);
  s.deviationSquareSum += d * (v - s.mean);
  s.squareSum += v * v;
  s.count = n;
}

/// The phase of one complex sample, unwrapped against the previous sample
/// when the object unwraps; the offset is tracked either way.
double phaseOf(EventStatisticsBase& s, double re, double im) {
  const double a = std::atan2(im, re);
  const double d = a - s.previousPhase;
  using boost::math::double_constants::pi;
  using boost::math::double_constants::two_pi;
  // A jump beyond pi counts as a wrap: from 3.0 to -3.0 d is -6.0, so two_pi is added and the
  // unwrapped phase reads 3.28.
  s.unwrapOffset += (d < -pi ? two_pi : 0.0) - (d > pi ? two_pi : 0.0);
  s.previousPhase = a;
  return s.phaseUnwrap ? s.unwrapOffset + a : a;
}

bool skipped(const qvDemodSample& r) {
  return std::isnan(r.x) || std::isnan(r.y);
}
bool skipped(const CoreImpedanceSample& r) {
  return std::isnan(r.realz) || std::isnan(r.imagz);
}
bool skipped(double v) {
  return std::isnan(v);
}
template <class R> bool skipped(const R&) {
  return false;
}

void add(EventStatisticsBase& s, SignalStatistics* a, const qvDemodSample& r) {
  accumulate(a[0], r.x);
  accumulate(a[1], r.y);
  accumulate(a[2], r.frequency);
  accumulate(a[3], r.phase);
  accumulate(a[4], std::sqrt(r.x * r.x + r.y * r.y));
  accumulate(a[5], phaseOf(s, r.x, r.y));
  accumulate(a[6], r.auxin0);
  accumulate(a[7], r.auxin1);
}

void add(EventStatisticsBase& s, SignalStatistics* a, const CoreImpedanceSample& r) {
  accumulate(a[0], r.realz);
  accumulate(a[1], r.imagz);
  accumulate(a[2], r.frequency);
  accumulate(a[3], r.phase);
  accumulate(a[4], std::sqrt(r.realz * r.realz + r.imagz * r.imagz));
  accumulate(a[5], phaseOf(s, r.realz, r.imagz));
  accumulate(a[6], r.param0);
  accumulate(a[7], r.param1);
  accumulate(a[8], r.drive);
  accumulate(a[9], r.bias);
  // This entry gathers the flags by OR in its count field, so here count is not a number of
  // samples.
  a[10].count |= r.flags;
}

void add(EventStatisticsBase&, SignalStatistics* a, const qvAuxInSample& r) {
  accumulate(a[0], r.ch0);
  accumulate(a[1], r.ch1);
}

void add(EventStatisticsBase&, SignalStatistics* a, const CoreCounterSample& r) {
  accumulate(a[0], static_cast<double>(r.counter));
}

void add(EventStatisticsBase&, SignalStatistics* a, double v) {
  accumulate(a[0], v);
}

} // namespace

EventStatisticsBase::EventStatisticsBase(bool timestamped_, size_t accumulators, uint64_t deviceIndex_,
                                         uint64_t channelIndex_, bool phaseUnwrap_)
    : statistics(accumulators), timestamped(timestamped_), phaseUnwrap(phaseUnwrap_),
      deviceIndex(deviceIndex_), channelIndex(channelIndex_) {}

bool EventStatisticsBase::update(const QVEvent&, uint64_t, uint64_t) {
  return false;
}

void EventStatisticsBase::resetPoint() {
  std::fill(statistics.begin(), statistics.end(), SignalStatistics{});
  // previousPhase is kept, so the first sample of the next point is still compared with the last
  // one of this point.
  unwrapOffset = 0.0;
}

template <class T> bool EventStatistics<T>::accumulates() const { return accumulatorsOf<T>() != 0; }

template <class T>
bool EventStatistics<T>::update(const QVEvent& event, uint64_t settleTimestamp, uint64_t requiredCount) {
  constexpr size_t needed = accumulatorsOf<T>();
  if constexpr (needed == 0) {
    return false;
  } else {
    const auto pointCount = [this] { return statistics.empty() ? uint64_t{0} : statistics[0].count; };
    bool complete = false;
    bool first = true;
    uint64_t firstTimestamp = 0;
    // Untimed values come with lastTimestamp, which the run loop keeps at
    // the demodulators' time, so they count once that passed the settle time.
    trigger_records::forEachRecord<T>(event, lastTimestamp, [&](uint64_t timestamp, const auto& record) {
      if (first) {
        firstTimestamp = timestamp;
        first = false;
      }
      // Checked before the record is used, so a surplus record stays out of the sums and does not
      // move lastTimestamp.
      if (pointCount() >= requiredCount) {
        complete = true;
        return false;
      }
      if (timestamp <= settleTimestamp || skipped(record)) {
        return true;
      }
      // add writes through a bare pointer, so the size has to be checked first.
      if (statistics.size() < needed) {
        throw std::out_of_range("EventStatistics: fewer accumulators than the sample type has quantities");
      }
      add(*this, statistics.data(), record);
      lastTimestamp = timestamp;
      return true;
    });
    // The last sample needed may also be the last record of the event, and then the check inside
    // the loop does not run again.
    if (complete || pointCount() >= requiredCount) {
      return true;
    }
    // When the records were passed over, lastTimestamp still moves up to the first of them.
    if (timestamped && !first && firstTimestamp > lastTimestamp) {
      lastTimestamp = firstTimestamp;
    }
    return false;
  }
}

#define QV_INSTANTIATE_EVENT_STATISTICS(T) template class EventStatistics<T>;
QV_EVENT_STATISTICS_TYPES(QV_INSTANTIATE_EVENT_STATISTICS)

} // namespace vextro
