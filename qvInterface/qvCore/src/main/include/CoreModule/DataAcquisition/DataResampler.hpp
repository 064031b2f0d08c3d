#pragma once
// DataResampler fills one grid row of the data acquisition module from the
// buffered chunks of one node: a plain copy when the samples already lie on
// the column times, otherwise per column the mean of the samples around it
// (fast sources), the linear interpolation (grid modes 2 and 4) or the
// nearest sample (other modes) between its neighbours. Nothing is
// extrapolated; columns without data get NaN values and timestamp 0. Every
// column is written once, so the row may come with the data of an earlier
// trigger. Gaps, missing and surplus samples are logged, never thrown.

#include "CoreModule/DataAcquisition/TriggerMetaData.hpp"
#include "CoreNode/CoreNodeVisitor.hpp"

#include <cstdint>
#include <vector>

namespace vextro {

/// Where a row's columns lie for a trigger.
struct ResampleGrid {
  /// Column spacing in ticks; 0 when no grid fits the settings.
  uint64_t gridStep = 0;
  /// Time of column 0.
  tickType gridOrigin = 0;
};

/// The grid of `cols` columns over `duration` seconds starting `delay`
/// seconds from `trigger`, for a device of `timebase` seconds per tick. The
/// step is truncated to whole ticks; the start lies a whole number of steps
/// (delay in columns rounded half away from zero) from the trigger in exact
/// mode (4), otherwise the truncated step times the delay in columns.
/// Settings without a step of at least one tick (or whose start does not fit
/// in 64-bit ticks) give step 0.
ResampleGrid resampleGrid(tickType trigger, double delay, double duration, double timebase, uint64_t cols,
                          int32_t mode);

class DataResampler : public NodeVisitorOf<DataResampler> {
public:
  /// `row` must hold `cols` timestamps and one row of `cols` values per
  /// entry of `signalIndices` (QVInternalException otherwise), whatever
  /// they hold. `frequency` receives the signal frequency of demodulator
  /// and impedance nodes.
  DataResampler(NodeTrigMetaData& row, const std::vector<uint64_t>& signalIndices, tickType gridOrigin,
                uint64_t gridStep, uint64_t cols, int32_t mode, double& frequency, bool preview);

private:
  friend class NodeVisitorOf<DataResampler>;
  // A signal index the node type does not have throws QVAPIException
  // "Illegal signal index <index>." ("Illegal signal index." for PWA waves),
  // leaving the row partly filled. Byte-array and unsigned nodes leave every
  // column without data.
  void visitNode(qvNodeNone&) { clearRow(); }
  template <class T> void visitNode(qvData<T>& node);
  template <class T> void resample(qvData<T>& node);
  template <class T> void reportFrequency(const qvData<T>& node);
  /// Nodes without timestamps: no column has data.
  void clearRow();

  NodeTrigMetaData& m_row;
  const std::vector<uint64_t>& m_signalIndices;
  const tickType m_gridOrigin;
  const uint64_t m_gridStep;
  const uint64_t m_cols;
  const int32_t m_mode;
  double& m_frequency;
  const bool m_preview;
};

} // namespace vextro
