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
//   void lossDetected()                            gap of twice the smallest one
//   void chunkFinished()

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
        ++j;
        while (j < cols && start + j * delta < s.timestamp) {
          ++j;
        }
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
      if (m_column >= cols) {
        return;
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
      if (e == 0 && n > 0 && m_left != nullptr) {
        // The whole chunk lies after the window: the remaining columns fall
        // between the previous chunk and this one.
        for (; m_column < cols; ++m_column) {
          computeColumn(samples[0], false);
        }
      } else if (e == n && n > 0 && m_left == nullptr) {
        m_left = &samples[n - 1];
      }
      m_sink.chunkFinished();
    }
  }

private:
  tickType columnTime() const { return m_start + m_column * m_delta; }

  void scanColumns(const std::vector<T>& samples, size_t& p, size_t e) {
    while (m_column < m_sink.cols()) {
      const tickType t = columnTime();
      if (p == e) {
        return;
      }
      if (t < samples[p].timestamp) {
        computeColumn(samples[p], false);
        ++m_column;
        continue;
      }
      m_left = &samples[p];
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
            m_sink.average(m_column, s);
            averaging = true;
          }
        }
        m_left = &s;
        ++p;
      }
      if (!found) {
        return;
      }
      if constexpr (Sink::averages) {
        if (averaging) {
          for (size_t q = p; q != e && samples[q].timestamp < t + m_half; ++q) {
            m_sink.average(m_column, samples[q]);
          }
        }
      }
      computeColumn(samples[p], averaging);
      ++m_column;
    }
  }

  // Inlined into its three callers: one call per column is most of a
  // column's work otherwise.
  [[gnu::always_inline]] void computeColumn(const T& right, bool averaged) {
    const tickType t = columnTime();
    if (m_left == nullptr || t < m_left->timestamp) {
      return;
    }
    const tickType gap = right.timestamp - m_left->timestamp;
    if (m_gapKnown && gap >= m_lossGap) {
      m_sink.lossDetected();
      return;
    }
    if (averaged) {
      m_sink.writeAverage(m_column, t);
    } else {
      m_sink.interpolate(m_column, t, *m_left, right, gap);
    }
    if (!m_gapKnown || gap < m_smallestGap) {
      m_smallestGap = gap;
      m_lossGap = 2 * gap;
    }
    m_gapKnown = true;
  }

  Sink& m_sink;
  const tickType m_start;
  const tickType m_delta;
  const tickType m_half;
  size_t m_column = 0;
  const T* m_left = nullptr;
  tickType m_smallestGap = 0;
  /// Twice the smallest gap.
  tickType m_lossGap = 0;
  bool m_gapKnown = false;
};

} // namespace vextro
