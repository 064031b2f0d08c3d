#pragma once
// The two walks of grid resampling over a node's chunks (oldest first),
// shared by the grids of the containers (qvDataResample.cpp) and the rows of
// the acquisition module (DataResampler). The walks decide which samples
// belong to which column; a sink decides what a column receives:
//
//   size_t cols() const
//   void place(size_t column, const T& sample)     sample lies on the column
//   void beyondLastColumn()                        a sample has no column left
//   static constexpr bool averages                 fast sources are averaged
//   void startColumn()                             empty the column's mean
//   void average(size_t column, const T& sample)   one more sample of the mean
//   void writeAverage(size_t column, tickType t)
//   void interpolate(size_t column, tickType t, const T& left, const T& right, tickType gap)
//   void lossDetected(size_t column)               gap of twice the smallest one
//   void noData(size_t first, size_t end)          columns passed without data, or
//                                                  never reached (once, at the end)
//   void chunkFinished()
//
// Every column goes to exactly one of place, writeAverage, interpolate,
// lossDetected and noData, so a sink can write each column once.

#include "CoreNode/CoreNodeTypes.hpp"
#include "CoreNode/SampleTimeOrder.hpp"
#include "CoreNode/qvDataChunk.hpp"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

namespace vextro {

template <class T> using GridScanChunks = std::list<boost::shared_ptr<qvDataChunk<T>>>;

/// Samples that already lie on the column times: each goes to the first
/// column not earlier than it. Returns the number of samples inside the
/// grid's time span. When the spacing shrank and a sample finds no column
/// left, the rest of its chunk is skipped.
template <class T, class Sink>
uint64_t placeOnGrid(const GridScanChunks<T>& chunks, Sink& sink, tickType start, tickType delta) {
  const size_t cols = sink.cols();
  const tickType end = start + cols * delta;
  uint64_t inside = 0;
  size_t j = 0;
  tickType t = start;
  for (const auto& chunk : chunks) {
    const auto& samples = chunk->samples;
    const size_t lo = firstNotBefore(samples, 0, t);
    const size_t hi = firstNotBefore(samples, lo, end);
    inside += hi - lo;
    for (size_t i = lo; i < hi; ++i) {
      const T& s = samples[i];
      if (j < cols && t < s.timestamp) {
        const size_t hole = j;
        ++j;
        while (j < cols && start + j * delta < s.timestamp) {
          ++j;
        }
        sink.noData(hole, j);
      }
      if (j >= cols) {
        sink.beyondLastColumn();
        break;
      }
      sink.place(j, s);
      ++j;
      t = start + j * delta;
    }
  }
  sink.noData(j, cols);
  return inside;
}

/// The general walk: column after column from its neighbours, with one
/// cursor through the samples. A column gets the mean of the samples within
/// half a step when a scan passed at least three samples up to it, else the
/// interpolation between its left and right neighbour. Nothing is
/// extrapolated; a neighbour gap of twice the smallest one seen is a loss.
template <class T, class Sink> class GridColumnScan {
public:
  GridColumnScan(Sink& sink, tickType start, tickType delta)
      : m_sink(sink), m_start(start), m_delta(delta), m_half(delta / 2) {}

  void run(const GridScanChunks<T>& chunks) {
    const size_t cols = m_sink.cols();
    const tickType windowStart = m_start < m_half ? m_start : m_start - m_half;
    const tickType windowEnd = windowStart + cols * m_delta;
    for (const auto& chunk : chunks) {
      if (m_walk.column >= cols) {
        break;
      }
      const auto& samples = chunk->samples;
      const size_t n = samples.size();
      const size_t a = firstNotBefore(samples, 0, windowStart);
      const size_t b = firstNotBefore(samples, a, windowEnd);
      // The last sample before the window and the first one at or after its
      // end serve as neighbours.
      size_t p = (a != 0 && a != n) ? a - 1 : a;
      const size_t e = (b != 0 && b != n) ? b + 1 : b;
      scanColumns(samples, p, e);
      if (e == 0 && n > 0 && m_walk.left != nullptr) {
        // The whole chunk lies after the window: the remaining columns fall
        // between the previous chunk and this one.
        for (; m_walk.column < cols; ++m_walk.column) {
          computeColumn(m_walk, columnTime(m_walk), samples[0], false);
        }
      } else if (e == n && n > 0 && m_walk.left == nullptr) {
        m_walk.left = &samples[n - 1];
      }
      m_sink.chunkFinished();
    }
    m_sink.noData(m_walk.column, cols);
  }

private:
  /// Where the walk stands: the next column, its left neighbour and the
  /// smallest neighbour gap so far.
  struct Walk {
    size_t column = 0;
    const T* left = nullptr;
    tickType smallestGap = 0;
    /// Twice the smallest gap.
    tickType lossGap = 0;
    bool gapKnown = false;
  };

  tickType columnTime(const Walk& walk) const { return m_start + walk.column * m_delta; }

  void scanColumns(const std::vector<T>& samples, size_t& p, size_t e) {
    const size_t cols = m_sink.cols();
    while (m_walk.column < cols) {
      if (p == e) {
        return;
      }
      interpolateRun(samples, p, e);
      if (m_walk.column == cols || p == e) {
        continue;
      }
      // Two samples or more up to the column, or the chunk ends.
      const tickType t = columnTime(m_walk);
      m_walk.left = &samples[p];
      ++p;
      bool averaging = false;
      if constexpr (Sink::averages) {
        m_sink.startColumn();
      }
      size_t visited = 0;
      bool found = false;
      while (p != e) {
        const T& s = samples[p];
        ++visited;
        if (t < s.timestamp) {
          found = true;
          break;
        }
        // The first two samples after the cursor never enter the mean.
        if constexpr (Sink::averages) {
          if (visited >= 3 && s.timestamp + m_half >= t) {
            m_sink.average(m_walk.column, s);
            averaging = true;
          }
        }
        m_walk.left = &s;
        ++p;
      }
      if (!found) {
        return;
      }
      if constexpr (Sink::averages) {
        if (averaging) {
          for (size_t q = p; q != e && samples[q].timestamp < t + m_half; ++q) {
            m_sink.average(m_walk.column, samples[q]);
          }
        }
      }
      computeColumn(m_walk, t, samples[p], averaging);
      ++m_walk.column;
    }
  }

  // Most columns pass no sample or one, a few two or three; none of these
  // can start a mean, so they go in a run with the walk in registers. Once
  // the cursor moved, the left neighbour is the sample before it. Stops
  // before a column that passes more, at the chunk's end or after the last
  // column.
  void interpolateRun(const std::vector<T>& samples, size_t& p, size_t e) {
    const size_t cols = m_sink.cols();
    // Held here: the sink's stores of ticks could alias the members, which
    // would then be loaded again for every column.
    const T* const data = samples.data();
    const tickType start = m_start;
    const tickType delta = m_delta;
    Walk walk = m_walk;
    size_t cursor = p;
    for (; walk.column < cols; ++walk.column) {
      const tickType t = start + walk.column * delta;
      // Branches rather than the comparisons' values: predicted, they keep
      // the loads off the chain from one column to the next.
      const size_t last = cursor + std::min<size_t>(e - cursor, 3);
      size_t next = cursor;
      while (next != last && data[next].timestamp <= t) {
        ++next;
      }
      if (next == e || !(t < data[next].timestamp)) {
        break;
      }
      if (next != cursor) {
        walk.left = &data[next - 1];
      }
      cursor = next;
      computeColumn(walk, t, data[next], false);
    }
    m_walk = walk;
    p = cursor;
  }

  // Inlined into its callers: one call per column is most of a column's
  // work otherwise.
  [[gnu::always_inline]] void computeColumn(Walk& walk, tickType t, const T& right, bool averaged) {
    if (walk.left == nullptr || t < walk.left->timestamp) {
      m_sink.noData(walk.column, walk.column + 1);
      return;
    }
    const tickType gap = right.timestamp - walk.left->timestamp;
    if (walk.gapKnown && gap >= walk.lossGap) {
      m_sink.lossDetected(walk.column);
      return;
    }
    if (averaged) {
      m_sink.writeAverage(walk.column, t);
    } else {
      m_sink.interpolate(walk.column, t, *walk.left, right, gap);
    }
    if (!walk.gapKnown || gap < walk.smallestGap) {
      walk.smallestGap = gap;
      walk.lossGap = 2 * gap;
    }
    walk.gapKnown = true;
  }

  Sink& m_sink;
  const tickType m_start;
  const tickType m_delta;
  const tickType m_half;
  Walk m_walk;
};

} // namespace vextro
