// Resampling the samples of a buffer node onto one row of a grid held in
// this node's newest chunk: a fast path when the samples already lie on the
// column times, else per column the nearest sample, a linear interpolation
// or, for sources much faster than the grid, the mean around the column.
// Columns where the source has a hole stay unwritten.

#include "CoreNode/ChunkMetaData.hpp"
#include "CoreNode/GridScan.hpp"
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

// The writes of one call into the grid chunk and its bookkeeping; the sink
// of the grid walks (GridScan.hpp).
template <class T> class GridRow {
public:
  static constexpr bool averages = hasAveragedFields<T>();

  GridRow(std::vector<T>& cells, ChunkMetaData& meta, size_t cols, size_t row, uint32_t direction,
          uint32_t operation, bool linear)
      : m_cells(cells), m_meta(meta), m_cols(cols), m_rowBase(row * cols), m_operation(operation),
        m_reversed(direction == 1 || (direction == 2 && row % 2 == 1)), m_linear(linear) {}

  size_t cols() const { return m_cols; }

  void place(size_t column, const T& s) { write(column, s); }
  void beyondLastColumn() {}

  void startColumn() { m_mean = Mean(); }
  void average(size_t, const T& s) {
    if constexpr (averages) {
      averageWith(m_mean.value, m_mean.count, s);
      ++m_mean.count;
    }
  }
  void writeAverage(size_t column, tickType t) {
    T v = m_mean.value;
    v.timestamp = t;
    write(column, v);
  }
  void interpolate(size_t column, tickType t, const T& left, const T& right, tickType gap) {
    write(column, vextro::interpolate(left, right, t, gap, m_linear));
  }
  // Holes stay unwritten: the cells keep what earlier rows gave them.
  void lossDetected(size_t) {}
  void noData(size_t, size_t) {}
  void chunkFinished() {}

private:
  struct Mean {
    T value{};
    uint64_t count = 0;
  };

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

  std::vector<T>& m_cells;
  ChunkMetaData& m_meta;
  const size_t m_cols;
  const size_t m_rowBase;
  const uint32_t m_operation;
  const bool m_reversed;
  const bool m_linear;
  Mean m_mean;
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

    GridRow<T> cells(grid.samples, meta, cols, row, direction, operation, mode == 2);
    if (from->lastChunkMinDelta() == delta && (from->lastTimestamp() - start) % delta == 0) {
      QV_LOG(status) << "Ultra fast grid assignment possible";
      placeOnGrid<T>(from->chunks(), cells, start, delta);
    } else {
      GridColumnScan<T, GridRow<T>>(cells, start, delta).run(from->chunks());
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
