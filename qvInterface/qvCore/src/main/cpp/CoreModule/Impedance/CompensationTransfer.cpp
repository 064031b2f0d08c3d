// Completing a measured compensation and writing it to the device.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "CoreModule/Impedance/FileDownloadCancelCallback.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"
#include "TimeStampText.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <memory>

namespace vextro {
namespace impl {

namespace {

constexpr char noCompensationData[] = "No calibration data available. Perform calibration first.";
constexpr char transferFailed[] = "Transfer to device failed.";

/// The blob holds one value per standard and frequency: a trace whose
/// lists differ would be written from beyond their ends.
void checkCompensationTraceLengths(const CalibTraces& calib) {
  // The first mismatch throws, naming the trace by its zero-based index. transferToDevice runs
  // this before it builds the blob and turns the exception into a message and a false result.
  for (size_t i = 0; i < calib.traces.size(); ++i) {
    const CalibTrace& trace = calib.traces[i];
    for (const auto& list : trace.data) {
      // An empty list counts as a mismatch too, unless the trace has no frequencies either.
      if (list.size() != trace.frequency.size()) {
        QV_THROW(QVException("Compensation trace " + std::to_string(i) +
                             " does not hold one value per frequency for every load."));
      }
    }
  }
}

} // namespace

// The high impedance table applies only to the user modes other than SO and LLL, and only while
// the current does not come from an aux input. The internal mode therefore keeps its own table
// even when a high impedance load is set.
const std::vector<CalibRange>& ImpedanceModuleImpl::calibRangesInUse() const {
  if (m_highImpedanceLoad && m_calibMode != CALIB_MODE_LLL && m_calibMode != CALIB_MODE_INTERNAL &&
      m_calibMode != CALIB_MODE_SO && !m_currentInputAux) {
    return m_highImpedanceCalibRanges;
  }
  if (m_calibMode == CALIB_MODE_INTERNAL) {
    return m_internalCalibRanges;
  }
  return m_userCalibRanges;
}

// Turns the raw measurements of one range condition into the trace at the same index and stamps it
// with the range, channels and gains. The index must be below the number of traces, which
// transferToDevice checks first. A standard whose raw list is empty is skipped, so its data in the
// trace stay as they were.
void ImpedanceModuleImpl::completeTrace(size_t index, const CalibRange& entry) {
  CalibTrace& trace = m_calibTraces.traces[index];
  if (!entry.short4T.empty()) {
    m_calibTraces.calculateShort4T(index, entry.short4T);
  }
  if (!entry.open4T.empty()) {
    m_calibTraces.calculateOpen4T(index, entry.open4T);
  }
  if (!entry.load4T.empty()) {
    m_calibTraces.calculateLoad4T(index, entry.load4T);
  }
  if (!entry.short2T.empty()) {
    m_calibTraces.calculateShort2T(index, entry.short2T);
  }
  if (!entry.load2T.empty()) {
    m_calibTraces.calculateLoad2T(index, entry.load2T);
  }
  // One range condition per trace: a second transfer of the same record
  // writes the same conditions.
  trace.currentRanges.assign(1, entry.currentRange);
  trace.voltageRanges.assign(1, entry.voltageRange);
  trace.voltageChannel = static_cast<uint32_t>(m_voltageInputSelect);
  trace.currentChannel = static_cast<uint32_t>(m_currentInputSelect);
  trace.outputChannel = static_cast<uint32_t>(m_outputChannel);
  trace.extVoltageGain = 1.0f;
  trace.extCurrentGain = static_cast<float>(entry.extCurrentGain * entry.extCurrentGainFactor);
  trace.voltageOffset = 0.0;
  trace.currentOffset = entry.currentOffset;
  auto& load = trace.data[CALIB_DATA_LOAD];
  // The sizes differ when the device has no open reference, as after setTarvoDefaults, and the
  // open then stays as it is. The load list is read as the calculate calls above left it, so this
  // block has to stay behind them.
  if (m_calibMode == CALIB_MODE_INTERNAL && m_openReference.size() == load.size()) {
    // The internal open is known relative to the load it was measured with.
    auto& open = trace.data[CALIB_DATA_OPEN];
    const double resistance = trace.loadRC.first;
    open.clear();
    for (size_t j = 0; j < load.size(); ++j) {
      // Scales the reference by measured over nominal load: a load read as 1010 at a nominal 1000
      // raises the open by the factor 1.01. Clearing the list first keeps a repeated transfer from
      // appending a second set.
      open.push_back(m_openReference[j] * load[j] / resistance);
    }
  }
}

// Completes the traces, packs them into a blob, writes it and then switches the compensation on.
// Standard exceptions raised inside the try block end as a message and a false result, so the
// caller has to look only at the return value for them.
bool ImpedanceModuleImpl::transferToDevice() {
  if (m_calibTraces.mode == CALIB_MODE_NONE) {
    QV_LOG(warning) << noCompensationData;
    m_calibMessages.add(StatusMessages::warning, noCompensationData);
    return false;
  }
  addMessage(StatusMessages::information, "Transfer to device ...");
  try {
    CalibTraces& calib = m_calibTraces;
    // These header fields take the module's values at the time of the transfer, and a further
    // transfer overwrites them.
    calib.time = formatPosixTime(boost::posix_time::second_clock::local_time(), false);
    calib.comment = m_commentParam->value();
    calib.start = m_freqStart;
    calib.stop = m_freqStop;
    calib.points = m_sampleCount;
    calib.currentInput = m_currentInputSelect;
    calib.voltageInput = m_voltageInputSelect;

    const std::vector<CalibRange>& ranges = calibRangesInUse();
    const bool firstEntryOnly =
        m_calibMode == CALIB_MODE_SO || m_calibMode == CALIB_MODE_LLL || m_currentInputAux;
    // The minimum keeps an empty range table at zero entries, so the loop below never reads
    // ranges[0] from it.
    const size_t entries = firstEntryOnly ? std::min<size_t>(1, ranges.size()) : ranges.size();
    // completeTrace indexes the traces without a check of its own. With three range conditions and
    // two traces, the third call would go past the end.
    if (calib.traces.size() < entries) {
      QV_THROW(QVException("Compensation data hold " + std::to_string(calib.traces.size()) + " traces for " +
                           std::to_string(entries) + " range conditions."));
    }
    for (size_t i = 0; i < entries; ++i) {
      completeTrace(i, ranges[i]);
    }

    const PlaceholderMap device("device", m_deviceId);
    // The frequency limits are worked out after completeTrace has filled the traces and before the
    // blob is written, so that the blob can carry them.
    if (m_deviceFamily == DEVICE_FAMILY_ONDRA && m_calibMode != CALIB_MODE_SO &&
        m_calibMode != CALIB_MODE_LLL && m_calibMode != CALIB_MODE_INTERNAL) {
      const bool twoTerminal = connection().getInt(device.replace("/$device$/imps/0/mode")) == 1;
      findFreqLimitsMinRange(calib, twoTerminal);
    }

    checkCompensationTraceLengths(calib);
    std::vector<uint8_t> blob;
    calib.writeCalibTraceBlob(blob);
    // The enable nodes below are written only once the data have gone out, so a failed transfer
    // does not switch them on.
    if (!transferCalibrationData(blob, calib.mode)) {
      m_calibMessages.add(StatusMessages::error, transferFailed);
      return false;
    }

    connection().setInt(device.replace("/$device$/imps/0/enable"), 1);
    // The internal compensation is switched on for user records as well, but not when voltage or
    // current comes from an aux input.
    if (!m_voltageInputAux && !m_currentInputAux) {
      connection().setInt(device.replace("/$device$/imps/0/calib/internal/enable"), 1);
    }
    // Goes by the mode stored in the record, the same one that selects the target node in
    // transferCalibrationData.
    if (calib.mode != CALIB_MODE_INTERNAL) {
      connection().setInt(device.replace("/$device$/imps/0/calib/user/enable"), 1);
    }
    connection().setInt(device.replace("/$device$/imps/0/auto/inputrange"), 1);
    connection().setInt(device.replace("/$device$/imps/0/auto/bw"), 1);
    addMessage(StatusMessages::information, "Transfer to device succeeded.");
    return true;
  } catch (const QVException& e) {
    // The text of a QVException reaches the user's messages, while other standard exceptions give
    // only the general failure text below.
    QV_LOG(error) << "Impedance module: Transfer to device. " << e.what();
    m_calibMessages.add(StatusMessages::error, std::string("Transfer to device. ") + e.what());
  } catch (const std::exception&) {
    QV_LOG(warning) << "Impedance module: Transfer to device failed.";
    m_calibMessages.add(StatusMessages::error, transferFailed);
  }
  return false;
}

// Writes the blob to the internal or the user node, depending on the record's mode. An empty blob
// is refused before anything is sent; errors of the connection pass on to transferToDevice.
bool ImpedanceModuleImpl::transferCalibrationData(const std::vector<uint8_t>& blob,
                                                  ImpedanceCalibMode_enum mode) {
  const std::string node =
      PlaceholderMap("device", m_deviceId)
          .replace(mode == CALIB_MODE_INTERNAL ? "/$device$/raw/impedance/calib/internal/binarydata"
                                               : "/$device$/raw/impedance/calib/user/binarydata");
  if (blob.empty()) {
    QV_LOG(warning) << "Impedance module: Calibration data is empty and won't be transfered to data server.";
    return false;
  }
  // The connection holds the callback weakly: it ends with this write.
  const auto cancel = std::make_shared<FileDownloadCancelCallback>(&interruptFlag());
  connection().setCancelCallback(cancel);
  connection().setVector(node, blob.data(), VECTOR_ELEMENT_UINT8, blob.size());
  return true;
}

} // namespace impl
} // namespace vextro
