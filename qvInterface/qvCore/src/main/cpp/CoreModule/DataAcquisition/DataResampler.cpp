/*
 * Fits the samples of one node to the columns of one acquisition row. resampleGrid() turns
 * trigger, delay and duration into an origin and a step in ticks; a DataResampler built with these
 * visits the node and fills the row. Samples that already lie on the grid are placed directly,
 * while others go through a column scan that averages or interpolates. Both ways write through
 * ResamplerRow, which holds raw pointers into the row, so the constructor checks the row's shape
 * first. Columns without data end up as NaN.
 */
#include "CoreModule/DataAcquisition/DataResampler.hpp"

#include "CoreModule/DataAcquisition/SelectSignal.hpp"
#include "CoreNode/GridScan.hpp"
#include "CoreNode/qvData.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace vextro {

namespace {

// The value of signal `index` of one sample, per element type. Types
// without a numeric value give NaN, so their rows carry only column times.
template <class T> double resamplerValue(const T&, uint64_t) {
  return qvNaN;
}
double resamplerValue(const CoreInteger& s, uint64_t) {
  return static_cast<double>(s.value);
}
double resamplerValue(const qvDemodSample& s, uint64_t index) {
  return selectSignal(s, index);
}
double resamplerValue(const qvDioSample& s, uint64_t) {
  return static_cast<double>(s.dio);
}
double resamplerValue(const CoreDouble& s, uint64_t) {
  return s.value;
}
double resamplerValue(const qvPwaWave& s, uint64_t index) {
  return selectSignal(s, index);
}
double resamplerValue(const CoreImpedanceSample& s, uint64_t index) {
  return selectSignal(s, index);
}
double resamplerValue(const CoreCounterSample& s, uint64_t index) {
  return selectSignal(s, index);
}
double resamplerValue(const CoreTriggerSample& s, uint64_t index) {
  return selectSignal(s, index);
}

// Only indices 0 and 1 exist here; others throw instead of giving NaN.
double resamplerValue(const qvAuxInSample& s, uint64_t index) {
  switch (index) {
  case 0:
    return s.ch0;
  case 1:
    return s.ch1;
  default:
    throwExceptionIllegalIndex(index);
  }
}

// Indices 0 and 1 are the stored parts, 2 and 3 are computed from them as magnitude and phase in
// radians: for 3 + 4i, index 2 gives 5 and index 3 about 0.927. Higher indices throw.
double resamplerValue(const CoreComplex& s, uint64_t index) {
  switch (index) {
  case 0:
    return s.real;
  case 1:
    return s.imag;
  case 2:
    return std::sqrt(s.real * s.real + s.imag * s.imag);
  case 3:
    return std::atan2(s.imag, s.real);
  default:
    throwExceptionIllegalIndex(index);
  }
}

// The grid walks' sink writing one acquisition row (GridScan.hpp).
template <class T> class ResamplerRow {
public:
  static constexpr bool averages = true;

  ResamplerRow(NodeTrigMetaData& row, const std::vector<uint64_t>& indices, size_t cols, bool linear)
      : m_timestamps(row.timestamps.data()), m_indices(indices), m_signals(indices.size()), m_cols(cols),
        m_linear(linear), m_sums(indices.size()) {
    for (auto& values : row.values) {
      m_values.push_back(values.data());
    }
  }

  size_t cols() const { return m_cols; }
  // Every column gets one call: those without data are counted, the others
  // are written, without a count kept per column.
  uint64_t written() const { return m_cols - m_unwritten; }

  // Keeps the sample's own timestamp rather than a computed column time. The column is not checked
  // here and must be below cols().
  void place(size_t column, const T& s) {
    m_timestamps[column] = s.timestamp;
    for (size_t j = 0; j < m_signals; ++j) {
      m_values[j][column] = resamplerValue(s, m_indices[j]);
    }
  }

  void beyondLastColumn() {
    QV_LOG(error) << "Out of bound access in exact mode due to sudden step size change. "
                  << "This should never happen as the chunk should be removed in this case.";
  }

  // Resetting the count is enough, as the first average() of a column overwrites the sums of the
  // one before.
  void startColumn() { m_averaged = 0; }

  // The first sample of a column sets its timestamp and starts the sums, later ones only add.
  // m_stamped remembers the column so that noData() can keep this time if the column turns out to
  // have a gap.
  void average(size_t column, const T& s) {
    if (m_averaged == 0) {
      m_timestamps[column] = s.timestamp;
      m_stamped = column;
      for (size_t j = 0; j < m_signals; ++j) {
        m_sums[j] = resamplerValue(s, m_indices[j]);
      }
    } else {
      for (size_t j = 0; j < m_signals; ++j) {
        m_sums[j] += resamplerValue(s, m_indices[j]);
      }
    }
    ++m_averaged;
  }

  // The tick argument is ignored because average() has already stamped the column. At least one
  // average() call must have come since startColumn(), or the divisor is 0.
  void writeAverage(size_t column, tickType) {
    const double n = static_cast<double>(m_averaged);
    for (size_t j = 0; j < m_signals; ++j) {
      m_values[j][column] = m_sums[j] / n;
    }
  }

  // Computes the value at tick t between two samples that lie gap ticks apart. With left at tick
  // 100 with value 2, right with value 6, a gap of 40 and t = 110, the fraction is 0.25 and the
  // linear result 3. Otherwise the nearer sample is taken: for a gap of 5, a distance of 2 takes
  // left and 3 takes right. The column gets the grid time t, not a sample's time.
  void interpolate(size_t column, tickType t, const T& left, const T& right, tickType gap) {
    const auto a = static_cast<int64_t>(t - left.timestamp);
    const auto d = static_cast<int64_t>(gap);
    if (m_linear) {
      const double fraction = static_cast<double>(a) / static_cast<double>(d);
      for (size_t j = 0; j < m_signals; ++j) {
        const double l = resamplerValue(left, m_indices[j]);
        m_values[j][column] = l + (resamplerValue(right, m_indices[j]) - l) * fraction;
      }
    } else {
      // Exactly halfway takes the earlier sample.
      const T& nearest = a > d / 2 ? right : left;
      for (size_t j = 0; j < m_signals; ++j) {
        m_values[j][column] = resamplerValue(nearest, m_indices[j]);
      }
    }
    m_timestamps[column] = t;
  }

  // The affected column is blanked at once, but the loss is only counted here; chunkFinished()
  // logs the total in one message.
  void lossDetected(size_t column) {
    ++m_losses;
    noData(column, column + 1);
  }

  // Blanks the half-open range from first to end and leaves its columns out of written(). An empty
  // range must return early, as the fill below may start one past first.
  void noData(size_t first, size_t end) {
    if (first >= end) {
      return;
    }
    m_unwritten += end - first;
    // A column whose mean started keeps the time of its first sample.
    std::fill(m_timestamps + first + (first == m_stamped ? 1 : 0), m_timestamps + end, tickType{0});
    for (size_t j = 0; j < m_signals; ++j) {
      std::fill(m_values[j] + first, m_values[j] + end, qvNaN);
    }
  }

  void chunkFinished() {
    if (m_losses > 0) {
      QV_LOG(debug) << "DataResampler detected sample loss " << m_losses << " times.";
    }
    m_losses = 0;
  }

private:
  // Points into the row's vector, like m_values below. The row must outlive this object and must
  // not be resized meanwhile.
  tickType* m_timestamps;
  // The rows' columns and their count held here: every column reads them.
  boost::container::small_vector<double*, 16> m_values;
  // Held by reference, so the caller's list must live as long as this object.
  const std::vector<uint64_t>& m_indices;
  const size_t m_signals;
  const size_t m_cols;
  const bool m_linear;
  // A row rarely has more signals: no allocation per row.
  boost::container::small_vector<double, 16> m_sums;
  // Samples summed for the current column, which is the divisor of its mean.
  uint64_t m_averaged = 0;
  // The column whose timestamp the latest mean set.
  size_t m_stamped = std::numeric_limits<size_t>::max();
  uint64_t m_unwritten = 0;
  int32_t m_losses = 0;
};

// One chunk with a changed rate is enough to rule out direct placement, because the samples may
// then have more than one spacing.
template <class T> bool anyRateChange(const qvData<T>& node) {
  return std::any_of(node.chunks().begin(), node.chunks().end(),
                     [](const typename qvData<T>::ChunkPtr_t& chunk) { return chunk->rate_change; });
}

} // namespace

// Gives a default ResampleGrid when the step is below one tick or when step or offset do not fit
// the signed range. The checks are written as negated comparisons so that NaN is refused as well.
ResampleGrid resampleGrid(tickType trigger, double delay, double duration, double timebase, uint64_t cols,
                          int32_t mode) {
  // Steps and offsets are kept within signed 64-bit ticks.
  constexpr double tickRange = 9223372036854775808.0; // 2^63
  const double step = duration / (timebase * static_cast<double>(cols));
  if (!(step >= 1.0 && step < tickRange)) {
    return ResampleGrid();
  }
  // The fraction of a tick is cut off: a duration of 10 with a timebase of 0.25 and 16 columns
  // gives 2.5, so the step is 2 ticks.
  const auto gridStep = static_cast<uint64_t>(step);
  const double columns = duration > 0.0 ? delay / duration * static_cast<double>(cols) : 0.0;
  int64_t offset = 0;
  // Mode 4 rounds the delay to whole columns, so the origin lies a whole number of steps from the
  // trigger. With 16 columns, a step of 2 and a delay of 3 in a duration of 10, the delay is 4.8
  // columns: mode 4 rounds to 5 and gives 10 ticks, the other modes cut 9.6 to 9 ticks.
  if (mode == 4) {
    const double whole = std::round(columns);
    if (!(std::fabs(whole) < tickRange) ||
        __builtin_mul_overflow(static_cast<int64_t>(gridStep), static_cast<int64_t>(whole), &offset)) {
      return ResampleGrid();
    }
  } else {
    const double ticks = std::trunc(static_cast<double>(gridStep) * columns);
    if (!(std::fabs(ticks) < tickRange)) {
      return ResampleGrid();
    }
    offset = static_cast<int64_t>(ticks);
  }
  ResampleGrid grid;
  grid.gridStep = gridStep;
  // A negative delay gives a negative offset, which puts the origin before the trigger.
  grid.gridOrigin = trigger + static_cast<tickType>(offset);
  return grid;
}

DataResampler::DataResampler(NodeTrigMetaData& row, const std::vector<uint64_t>& signalIndices,
                             tickType gridOrigin, uint64_t gridStep, uint64_t cols, int32_t mode,
                             double& frequency, bool preview)
    : m_row(row), m_signalIndices(signalIndices), m_gridOrigin(gridOrigin), m_gridStep(gridStep),
      m_cols(cols), m_mode(mode), m_frequency(frequency), m_preview(preview) {
  const bool fits = row.timestamps.size() == cols && row.values.size() == signalIndices.size() &&
                    std::all_of(row.values.begin(), row.values.end(),
                                [cols](const std::vector<double>& values) { return values.size() == cols; });
  // The sink writes through raw pointers without bounds checks, so a row with a wrong number of
  // timestamps, signals or values has to be refused here.
  if (!fits) {
    QV_THROW(QVInternalException("Grid row does not match the resampler's columns and signals."));
  }
}

template <class T> void DataResampler::resample(qvData<T>& node) {
  // Modes 2 and 4 interpolate linearly, the others take the nearest sample.
  ResamplerRow<T> sink(m_row, m_signalIndices, m_cols, m_mode == 2 || m_mode == 4);
  uint64_t count = 0;
  // Without a step there is no column time to place anything at.
  const bool exact = m_gridStep != 0 && !anyRateChange(node) && !node.empty() &&
                     node.lastChunkMinDelta() == m_gridStep &&
                     (node.lastTimestamp() - m_gridOrigin) % m_gridStep == 0;
  // Direct placement needs the sample spacing to equal the step and the last sample to lie whole
  // steps from the origin. With origin 1000 and step 10, a last sample at 1090 qualifies and one
  // at 1095 does not. The test for a step of 0 comes first because it guards the modulo.
  if (exact) {
    count = placeOnGrid<T>(node.chunks(), sink, m_gridOrigin, m_gridStep);
    // A preview may cover an unfinished record, so too few samples are worth a warning only in a
    // final row.
    if (!m_preview && count != m_cols) {
      QV_LOG(warning) << "Missed samples in on grid sampling. Number of samples: " << count
                      << ", cols: " << m_cols;
    }
  } else {
    m_row.onGrid = false;
    if (m_gridStep != 0) {
      GridColumnScan<T, ResamplerRow<T>>(sink, m_gridOrigin, m_gridStep).run(node.chunks());
    } else {
      // Without a step the whole row becomes NaN with time 0, and written() then gives 0.
      sink.noData(0, m_cols);
    }
    count = sink.written();
  }
  m_row.preview = m_preview;
  m_row.sampleCount = count;
}

// Takes the last sample of the first chunk that has any. If there are no samples, the frequency
// keeps its former value.
template <class T> void DataResampler::reportFrequency(const qvData<T>& node) {
  for (const auto& chunk : node.chunks()) {
    if (!chunk->samples.empty()) {
      m_frequency = chunk->samples.back().frequency;
      return;
    }
  }
}

void DataResampler::clearRow() {
  std::fill(m_row.timestamps.begin(), m_row.timestamps.end(), tickType{0});
  for (auto& values : m_row.values) {
    std::fill(values.begin(), values.end(), qvNaN);
  }
}

// The two excluded types are plain values without a timestamp, so resample() must not even be
// instantiated for them; if constexpr sees to that, and their rows are just cleared.
template <class T> void DataResampler::visitNode(qvData<T>& node) {
  if constexpr (!std::is_same<T, std::string>::value && !std::is_same<T, unsigned long>::value) {
    resample(node);
  } else {
    clearRow();
  }
  if constexpr (std::is_same<T, qvDemodSample>::value || std::is_same<T, CoreImpedanceSample>::value) {
    reportFrequency(node);
  }
}

// The template is defined in this source file, so each element type needs an explicit
// instantiation here to be linkable from elsewhere.
#define QV_RESAMPLER_VISIT(T) template void DataResampler::visitNode(qvData<T>&);
QV_NODE_ELEMENT_TYPES(QV_RESAMPLER_VISIT)
#undef QV_RESAMPLER_VISIT

} // namespace vextro
