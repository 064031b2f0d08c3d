// Appending of samples taken at a fixed rate: the chunk learns the spacing
// of the timestamps, tells a single hole from a change of rate, marks loss
// and, when asked, fills holes with filler samples so the chunk stays
// equidistant. A regular event costs two comparisons and one bulk copy.

#include "CoreNode/qvData.hpp"

#include "CoreNode/NodeErrors.hpp"
#include "EventPayload.hpp"
#include "QVEvent.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace vextro {

namespace {

constexpr uint64_t boundaryTolerance = 15;
constexpr uint64_t spacingTolerance = 16;
// A longer gap gets this many spacings filled; the real sample then follows
// after the remaining jump.
constexpr uint64_t maxFilledSpacings = 10000;
// Fillers one event may add: one longest gap's worth plus one per sample it
// holds. Small events with a huge gap before every sample would otherwise
// grow the chunk by gigabytes; gaps beyond the budget stay unfilled.
uint64_t fillerBudget(size_t sampleCount) {
  return maxFilledSpacings + sampleCount;
}
constexpr size_t maxRunLength = 2048;

template <class T>
constexpr bool isEquisampledElement =
    std::is_same<T, CoreDouble>::value || std::is_same<T, CoreInteger>::value ||
    std::is_same<T, CoreComplex>::value || std::is_same<T, qvAuxInSample>::value ||
    std::is_same<T, qvDioSample>::value || std::is_same<T, CoreCounterSample>::value ||
    std::is_same<T, CoreImpedanceSample>::value || std::is_same<T, qvDemodSample>::value;

// The default record of every equisampled type holds the filler values
// (NaN for measured doubles, 0 otherwise).
template <class T> T fillerSample(tickType timestamp) {
  T filler{};
  filler.timestamp = timestamp;
  return filler;
}

uint64_t deviation(uint64_t spacing, uint64_t expected) {
  const uint64_t difference = spacing - expected;
  return static_cast<int64_t>(difference) < 0 ? uint64_t{0} - difference : difference;
}

template <class T> class SpacingCheck {
public:
  explicit SpacingCheck(qvDataChunk<T>& chunk) : m_chunk(chunk) {}

  /// Ends an armed hole: one irregular spacing followed by a regular one.
  /// True when this marked loss.
  bool closeHole() {
    if (!m_chunk.pending_delta_change) {
      return false;
    }
    m_chunk.pending_delta_change = false;
    m_chunk.data_loss = true;
    m_chunk.block_loss = true;
    return true;
  }

  /// Two irregular spacings in a row are a new rate; true when a hole was
  /// closed.
  bool check(uint64_t spacing, uint64_t tolerance) {
    if (deviation(spacing, m_chunk.min_delta) > tolerance) {
      if (m_chunk.pending_delta_change) {
        m_chunk.pending_delta_change = false;
        m_chunk.min_delta = spacing;
        m_chunk.rate_change = true;
      } else {
        m_chunk.pending_delta_change = true;
      }
      return false;
    }
    return closeHole();
  }

private:
  qvDataChunk<T>& m_chunk;
};

template <class T> bool fillsHoles(const qvDataChunk<T>& chunk) {
  return chunk.fill_holes && chunk.data_loss && chunk.min_delta != 0 && !chunk.rate_change;
}

/// Filler samples for a gap of `gap` ticks after `last`, `gap` a multiple
/// of the spacing `delta`, taken from `budget`. False, with nothing
/// inserted, when the gap needs more fillers than the budget has left.
template <class T, class Inserter>
bool fillGap(tickType last, uint64_t gap, uint64_t delta, uint64_t& budget, Inserter insert) {
  const uint64_t spacings = std::min(gap / delta, maxFilledSpacings);
  const uint64_t fillers = spacings > 0 ? spacings - 1 : 0;
  if (fillers > budget) {
    return false;
  }
  budget -= fillers;
  for (uint64_t k = 1; k < spacings; ++k) {
    insert(fillerSample<T>(last + k * delta));
  }
  return true;
}

/// A hole that the previous event left between the chunk's last two
/// samples is known only now; fill it before the last sample.
template <class T> void fillHoleBeforeLastSample(qvDataChunk<T>& chunk, uint64_t& budget) {
  auto& samples = chunk.samples;
  if (samples.size() < 2) {
    return;
  }
  const tickType before = samples[samples.size() - 2].timestamp;
  const tickType last = samples.back().timestamp;
  const uint64_t delta = chunk.min_delta;
  if (last < before || (last - before) % delta != 0) {
    return;
  }
  std::vector<T> fillers;
  if (!fillGap<T>(before, last - before, delta, budget,
                  [&fillers](const T& filler) { fillers.push_back(filler); })) {
    chunk.invalid_delta = true;
  }
  samples.insert(std::prev(samples.end()), fillers.begin(), fillers.end());
}

template <class T> class EventSamples {
public:
  EventSamples(const uint8_t* bytes, size_t count) : m_bytes(bytes), m_count(count) {}

  size_t size() const { return m_count; }
  tickType timestamp(size_t i) const { return readItemTimestamp(m_bytes + i * sizeof(T)); }
  void appendTo(std::vector<T>& samples, size_t first, size_t last) const {
    appendItems(samples, m_bytes + first * sizeof(T), last - first);
  }

private:
  const uint8_t* m_bytes;
  size_t m_count;
};

/// Appends sample by sample with fillers in every gap that is a whole
/// multiple of the spacing. Samples whose gap is not (timing jitter, a
/// timestamp going back) or whose gap exceeds what is left of the filler
/// budget are appended without fillers and mark the chunk's spacing as
/// invalid; no sample is dropped.
template <class T>
void appendFilling(qvDataChunk<T>& chunk, const EventSamples<T>& event, uint64_t& budget) {
  auto& samples = chunk.samples;
  const uint64_t delta = chunk.min_delta;
  size_t i = 0;
  while (i < event.size()) {
    const tickType t = event.timestamp(i);
    if (!samples.empty()) {
      const tickType last = chunk.last_timestamp;
      if (t < last || (t - last) % delta != 0 ||
          !fillGap<T>(last, t - last, delta, budget,
                      [&samples](const T& filler) { samples.push_back(filler); })) {
        chunk.invalid_delta = true;
      }
    }
    // Regular runs are copied in pieces that stay in cache between the
    // spacing check and the copy.
    const size_t runEnd = std::min(event.size(), i + maxRunLength);
    size_t end = i + 1;
    while (end < runEnd && event.timestamp(end) - event.timestamp(end - 1) == delta) {
      ++end;
    }
    event.appendTo(samples, i, end);
    chunk.last_timestamp = event.timestamp(end - 1);
    i = end;
  }
}

} // namespace

template <class T> void qvData<T>::appendDataEquisampled(const QVEvent& event) {
  static_assert(isEquisampledElement<T>, "equisampled appending of a type without fixed-rate samples");
  qvDataChunk<T>& chunk = *lastDataChunk();
  const size_t n = event.count;
  if (n > 0) {
    const EventSamples<T> items(eventItems(event, sizeof(T)), n);
    const bool checks = chunk.detect_loss || chunk.fill_holes;
    SpacingCheck<T> spacing(chunk);
    uint64_t budget = fillerBudget(n);

    if (chunk.samples.empty()) {
      // A fresh chunk continues the spacing of the chunk before it.
      if (m_chunks.size() > 1) {
        const qvDataChunk<T>& previous = **std::prev(m_chunks.end(), 2);
        chunk.last_timestamp = previous.last_timestamp;
        chunk.min_delta = previous.min_delta;
        chunk.pending_delta_change = previous.pending_delta_change;
      }
    } else if (checks) {
      const tickType first = items.timestamp(0);
      if (first < chunk.last_timestamp) {
        reportIllegalTimestamp(first, chunk.last_timestamp);
      } else if (chunk.min_delta == 0) {
        chunk.min_delta = first - chunk.last_timestamp;
      } else if (spacing.check(first - chunk.last_timestamp, boundaryTolerance) && fillsHoles(chunk)) {
        fillHoleBeforeLastSample(chunk, budget);
      }
    }

    if (checks && n >= 2) {
      if (chunk.min_delta == 0) {
        chunk.min_delta = items.timestamp(1) - items.timestamp(0);
      }
      if (items.timestamp(n - 1) - items.timestamp(0) == (n - 1) * chunk.min_delta) {
        spacing.closeHole();
      } else {
        for (size_t i = 1; i < n; ++i) {
          spacing.check(items.timestamp(i) - items.timestamp(i - 1), spacingTolerance);
        }
      }
    }

    if (checks && fillsHoles(chunk)) {
      appendFilling(chunk, items, budget);
    } else {
      if (checks && chunk.fill_holes && chunk.data_loss && chunk.min_delta != 0) {
        // After a change of rate the chunk can no longer be made equidistant.
        chunk.invalid_delta = true;
      }
      items.appendTo(chunk.samples, 0, n);
      chunk.last_timestamp = items.timestamp(n - 1);
    }
    m_lastSample = chunk.samples.back();
  }
  if (chunk.throw_on_loss && chunk.data_loss) {
    QV_THROW(QVAPISampleLoss(eventPath(event)));
  }
}

template void qvData<CoreDouble>::appendDataEquisampled(const QVEvent&);
template void qvData<CoreInteger>::appendDataEquisampled(const QVEvent&);
template void qvData<CoreComplex>::appendDataEquisampled(const QVEvent&);
template void qvData<qvAuxInSample>::appendDataEquisampled(const QVEvent&);
template void qvData<qvDioSample>::appendDataEquisampled(const QVEvent&);
template void qvData<CoreCounterSample>::appendDataEquisampled(const QVEvent&);
template void qvData<CoreImpedanceSample>::appendDataEquisampled(const QVEvent&);
template void qvData<qvDemodSample>::appendDataEquisampled(const QVEvent&);

} // namespace vextro
