// Resampling the samples of a buffer node onto one row of a grid held in
// this node's newest chunk: a fast path when the samples already lie on the
// column times, else per column the nearest sample, a linear interpolation
// or, for sources much faster than the grid, the mean around the column.
// Columns where the source has a hole stay unwritten.

#include "CoreNode/ChunkMetaData.hpp"
#include "CoreNode/SampleTimeOrder.hpp"
#include "CoreNode/qvData.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace vextro {

namespace {

// How an element type is interpolated, averaged and held.
enum class Resampling { Double, AuxIn, Demod, Impedance, Integer, Hold };

template <class T> constexpr Resampling resamplingOf() {
  if constexpr (std::is_same<T, CoreDouble>::value) {
    return Resampling::Double;
  } else if constexpr (std::is_same<T, qvAuxInSample>::value) {
    return Resampling::AuxIn;
  } else if constexpr (std::is_same<T, qvDemodSample>::value) {
    return Resampling::Demod;
  } else if constexpr (std::is_same<T, CoreImpedanceSample>::value) {
    return Resampling::Impedance;
  } else if constexpr (std::is_same<T, CoreInteger>::value) {
    return Resampling::Integer;
  } else {
    return Resampling::Hold;
  }
}

/// Types with fields that a mean or a repetition average applies to.
template <class T> constexpr bool hasAveragedFields() {
  constexpr Resampling kind = resamplingOf<T>();
  return kind != Resampling::Integer && kind != Resampling::Hold;
}

// target := s * 1/(n+1) + target * n/(n+1), the factors computed from n.
inline void blend(double& target, double s, uint64_t n) {
  const double count = static_cast<double>(n);
  target = s * (1.0 / (count + 1.0)) + target * (count / (count + 1.0));
}

// Running mean of the averaged fields over n samples so far; the other
// fields keep those of the first sample (n = 0 copies s).
template <class T> void averageWith(T& target, uint64_t n, const T& s) {
  static_assert(hasAveragedFields<T>(), "type without averaged fields");
  if constexpr (resamplingOf<T>() == Resampling::Demod || resamplingOf<T>() == Resampling::Impedance) {
    target.averageWith(n, s);
  } else if (n == 0) {
    target = s;
  } else if constexpr (resamplingOf<T>() == Resampling::Double) {
    blend(target.value, s.value, n);
  } else {
    blend(target.ch0, s.ch0, n);
    blend(target.ch1, s.ch1, n);
  }
}

inline double lerp(double l, double r, double numerator, double gap) {
  return l + (r - l) * numerator / gap;
}

// Integers: the difference in single precision, rounded half away from
// zero. Values at both ends of the 64-bit range differ by more than 64 bits
// hold, so the sums are taken wide; a result beyond the range is held at
// its nearest end.
inline int64_t lerpInteger(int64_t l, int64_t r, int64_t offset, int64_t span) {
  const float x = static_cast<float>(static_cast<__int128>(r) - l) *
                  (static_cast<float>(offset) / static_cast<float>(span));
  const float rounded = x >= 0.0f ? std::trunc(x + 0.5f) : std::trunc(x - 0.5f);
  constexpr float widestStep = 18446744073709551616.0f; // 2^64
  const __int128 value = l + static_cast<__int128>(std::clamp(rounded, -widestStep, widestStep));
  return static_cast<int64_t>(
      std::clamp<__int128>(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

// The column value at time t between the neighbours l and r, gap = r - l ticks.
template <class T> T interpolate(const T& l, const T& r, tickType t, tickType gap, bool linear) {
  constexpr Resampling kind = resamplingOf<T>();
  if constexpr (kind == Resampling::Hold) {
    return l;
  } else {
    const auto offset = static_cast<int64_t>(t - l.timestamp);
    const auto span = static_cast<int64_t>(gap);
    if (!linear) {
      T v = offset <= (span >> 1) ? l : r;
      v.timestamp = t;
      return v;
    }
    const double numerator = static_cast<double>(offset);
    const double denominator = static_cast<double>(span);
    T v = l;
    v.timestamp = t;
    if constexpr (kind == Resampling::Double) {
      v.value = lerp(l.value, r.value, numerator, denominator);
    } else if constexpr (kind == Resampling::AuxIn) {
      v.ch0 = lerp(l.ch0, r.ch0, numerator, denominator);
      v.ch1 = lerp(l.ch1, r.ch1, numerator, denominator);
    } else if constexpr (kind == Resampling::Demod) {
      v.x = lerp(l.x, r.x, numerator, denominator);
      v.y = lerp(l.y, r.y, numerator, denominator);
      v.frequency = lerp(l.frequency, r.frequency, numerator, denominator);
      v.phase = lerp(l.phase, r.phase, numerator, denominator);
      v.auxin0 = lerp(l.auxin0, r.auxin0, numerator, denominator);
      v.auxin1 = lerp(l.auxin1, r.auxin1, numerator, denominator);
    } else if constexpr (kind == Resampling::Impedance) {
      v.realz = lerp(l.realz, r.realz, numerator, denominator);
      v.imagz = lerp(l.imagz, r.imagz, numerator, denominator);
      v.frequency = lerp(l.frequency, r.frequency, numerator, denominator);
      v.phase = lerp(l.phase, r.phase, numerator, denominator);
      v.param0 = lerp(l.param0, r.param0, numerator, denominator);
      v.param1 = lerp(l.param1, r.param1, numerator, denominator);
      v.drive = lerp(l.drive, r.drive, numerator, denominator);
      v.bias = lerp(l.bias, r.bias, numerator, denominator);
    } else {
      v.value = lerpInteger(l.value, r.value, offset, span);
    }
    return v;
  }
}

// The writes of one call into the grid chunk and its bookkeeping.
template <class T> class GridRow {
public:
  GridRow(std::vector<T>& cells, ChunkMetaData& meta, size_t cols, size_t row, uint32_t direction,
          uint32_t operation)
      : m_cells(cells), m_meta(meta), m_cols(cols), m_rowBase(row * cols), m_operation(operation),
        m_reversed(direction == 1 || (direction == 2 && row % 2 == 1)) {}

  size_t cols() const { return m_cols; }

  void write(size_t column, const T& v) {
    const size_t c = m_rowBase + (m_reversed ? m_cols - 1 - column : column);
    T& cell = m_cells[c];
    uint32_t& count = m_meta.counts[c];
    if (m_operation == 0) {
      cell = v;
    } else if constexpr (hasAveragedFields<T>()) {
      averageWith(cell, count, v);
    } else if (count == 0) {
      // Nothing to average: the first write of the grid stays.
      cell = v;
    }
    ++count;
    m_meta.maxCount = std::max(m_meta.maxCount, count);
  }

private:
  std::vector<T>& m_cells;
  ChunkMetaData& m_meta;
  const size_t m_cols;
  const size_t m_rowBase;
  const uint32_t m_operation;
  const bool m_reversed;
};

// Every source sample goes to the first column whose time is not earlier.
template <class T>
void assignOnGrid(const typename qvData<T>::ChunkList_t& chunks, GridRow<T>& row, tickType start,
                  tickType delta) {
  QV_LOG(status) << "Ultra fast grid assignment possible";
  const size_t cols = row.cols();
  const tickType end = start + cols * delta;
  size_t j = 0;
  tickType t = start;
  for (const auto& chunk : chunks) {
    const auto& samples = chunk->samples;
    const size_t lo = firstNotBefore(samples, 0, t);
    const size_t hi = firstNotBefore(samples, lo, end);
    for (size_t i = lo; i < hi; ++i) {
      const T& s = samples[i];
      if (j < cols && t < s.timestamp) {
        ++j;
        while (j < cols && start + j * delta < s.timestamp) {
          ++j;
        }
      }
      // A sample between the last column and the grid's end has no cell.
      if (j < cols) {
        row.write(j, s);
      }
      ++j;
      t = start + j * delta;
    }
  }
}

// The general path: one column after the other from the samples around it.
template <class T> class ColumnScan {
public:
  ColumnScan(GridRow<T>& row, tickType start, tickType delta, bool linear)
      : m_row(row), m_start(start), m_delta(delta), m_half(delta / 2), m_linear(linear) {}

  void run(const typename qvData<T>::ChunkList_t& chunks) {
    const tickType lo0 = m_start < m_half ? m_start : m_start - m_half;
    const tickType hi0 = lo0 + m_row.cols() * m_delta;
    for (const auto& chunk : chunks) {
      if (m_column >= m_row.cols()) {
        return;
      }
      const auto& samples = chunk->samples;
      const size_t n = samples.size();
      const size_t a = firstNotBefore(samples, 0, lo0);
      const size_t b = firstNotBefore(samples, a, hi0);
      // The last sample before lo0 and the first one at or after hi0 serve as neighbours.
      size_t p = (a != 0 && a != n) ? a - 1 : a;
      const size_t e = (b != 0 && b != n) ? b + 1 : b;
      scanColumns(samples, p, e);
      if (e == 0 && n > 0 && m_left != nullptr) {
        // The whole chunk lies after the grid: the remaining columns fall
        // between the previous chunk and this one.
        for (; m_column < m_row.cols(); ++m_column) {
          computeColumn(samples[0], nullptr);
        }
        return;
      }
      if (e == n && n > 0 && m_left == nullptr) {
        m_left = &samples[n - 1];
      }
    }
  }

private:
  struct Mean {
    T value{};
    uint64_t count = 0;

    void add(const T& s) {
      averageWith(value, count, s);
      ++count;
    }
  };

  tickType columnTime() const { return m_start + m_column * m_delta; }

  void scanColumns(const std::vector<T>& samples, size_t& p, size_t e) {
    while (m_column < m_row.cols()) {
      const tickType t = columnTime();
      if (p == e) {
        return;
      }
      if (t < samples[p].timestamp) {
        computeColumn(samples[p], nullptr);
        ++m_column;
        continue;
      }
      m_left = &samples[p];
      ++p;
      Mean mean;
      size_t visited = 0;
      bool found = false;
      while (p != e) {
        const T& s = samples[p];
        ++visited;
        if (t < s.timestamp) {
          found = true;
          break;
        }
        // The first two samples after the scan position never enter the mean.
        if constexpr (hasAveragedFields<T>()) {
          if (visited >= 3 && s.timestamp + m_half >= t) {
            mean.add(s);
          }
        }
        m_left = &s;
        ++p;
      }
      if (!found) {
        return;
      }
      if constexpr (hasAveragedFields<T>()) {
        if (mean.count > 0) {
          for (size_t q = p; q != e && samples[q].timestamp < t + m_half; ++q) {
            mean.add(samples[q]);
          }
          computeColumn(samples[p], &mean);
          ++m_column;
          continue;
        }
      }
      computeColumn(samples[p], nullptr);
      ++m_column;
    }
  }

  void computeColumn(const T& right, const Mean* mean) {
    const tickType t = columnTime();
    if (m_left == nullptr || t < m_left->timestamp) {
      return;
    }
    const tickType gap = right.timestamp - m_left->timestamp;
    if (m_written && gap >= 2 * m_smallestGap) {
      return;
    }
    if (mean != nullptr) {
      T v = mean->value;
      v.timestamp = t;
      m_row.write(m_column, v);
    } else {
      m_row.write(m_column, interpolate(*m_left, right, t, gap, m_linear));
    }
    m_smallestGap = m_written ? std::min(m_smallestGap, gap) : gap;
    m_written = true;
  }

  GridRow<T>& m_row;
  const tickType m_start;
  const tickType m_delta;
  const tickType m_half;
  const bool m_linear;
  size_t m_column = 0;
  const T* m_left = nullptr;
  tickType m_smallestGap = 0;
  bool m_written = false;
};

} // namespace

template <class T>
bool qvData<T>::createDataChunkResampled(const qvNode* source, ChunkMetaData& meta, tickType start,
                                         tickType delta, tickType trigger, size_t cols, uint32_t mode,
                                         uint32_t operation, bool newChunk, size_t row, size_t rows,
                                         uint32_t direction) {
  if constexpr (!hasSampleTimestamp<T>) {
    return false;
  } else {
    const auto* from = dynamic_cast<const qvData<T>*>(source);
    if (from == nullptr) {
      QV_THROW(QVAPIException("Nodes of different types cannot be transferred."));
    }
    if (from == this) {
      QV_THROW(QVAPIException("A node cannot be resampled onto its own grid."));
    }
    if (delta == 0) {
      QV_THROW(QVAPIException("Grid column spacing must be at least 1 tick."));
    }
    if (row >= rows) {
      QV_THROW(QVAPIException("Grid row " + std::to_string(row) + " outside a grid of " +
                              std::to_string(rows) + " rows."));
    }
    // A cell count that wraps would leave a grid smaller than its rows.
    if (cols > std::numeric_limits<size_t>::max() / rows) {
      QV_THROW(QVAPIException("Grid of " + std::to_string(cols) + " columns and " + std::to_string(rows) +
                              " rows is too large."));
    }

    // A grid of another shape needs a chunk of its own, even when it has
    // as many cells.
    const bool startGrid = m_chunks.empty() || newChunk || meta.counts.size() != cols * rows ||
                           meta.cols != cols || meta.rows != rows;
    if (startGrid) {
      m_chunks.push_back(Chunk_t::create());
      meta.maxCount = 0;
      meta.counts.clear();
      meta.rowValues.clear();
      meta.cols = cols;
      meta.rows = rows;
    }
    meta.counts.resize(cols * rows, 0);
    meta.rowValues.resize(rows, 0);
    Chunk_t& grid = *m_chunks.back();
    grid.samples.resize(cols * rows);
    grid.trigger = trigger;

    GridRow<T> cells(grid.samples, meta, cols, row, direction, operation);
    if (from->lastChunkMinDelta() == delta && (from->lastTimestamp() - start) % delta == 0) {
      assignOnGrid<T>(from->chunks(), cells, start, delta);
    } else {
      ColumnScan<T>(cells, start, delta, mode == 2).run(from->chunks());
    }
    return startGrid;
  }
}

#define QV_INSTANTIATE_RESAMPLE(T)                                                                           \
  template bool qvData<T>::createDataChunkResampled(const qvNode*, ChunkMetaData&, tickType, tickType,       \
                                                    tickType, size_t, uint32_t, uint32_t, bool, size_t,      \
                                                    size_t, uint32_t);

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_RESAMPLE)

} // namespace vextro
