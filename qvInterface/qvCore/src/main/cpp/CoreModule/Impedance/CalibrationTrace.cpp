// One compensation trace: swept by the sweeper submodule while the module
// watches for an interrupt, then stored into the record and validated.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreModule/Impedance/TraceValidation.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <chrono>
#include <complex>
#include <thread>

namespace vextro {
namespace impl {

namespace {

// Gives the new ranges and amplitude time to take effect before the sweep starts.
constexpr std::chrono::milliseconds settlingPause{500};
constexpr std::chrono::milliseconds sweepPoll{100};
/// Polls between two progress log lines.
constexpr size_t progressLogInterval = 128;
/// Progress below this step is not published.
constexpr double progressStep = 0.01;

using Complex = std::complex<double>;

constexpr char illegalCalibrationStep[] = "Illegal impedance calibration step.";

/// The first sweep of the newest chunk of `path` in the sweep result.
const CoreSweeperWave& sweepOf(const CoreNodeTree& result, const std::string& path) {
  // The tree is searched with the path in lower case, so the case used in the device ID does not
  // matter.
  const auto it = result.find(boost::algorithm::to_lower_copy(path));
  const auto data = it == result.end() ? nullptr : qvData<CoreSweeperWave>::sameType(it->second);
  // The tests run from the outside in, each making the next one valid: a missing path or another
  // data type gives null, and only existing chunks are asked for their samples.
  if (!data || data->chunks().empty() || data->lastDataChunk()->samples.empty()) {
    QV_THROW(QVException("The sweep gave no result for " + path + "."));
  }
  // The reference points into data that the result tree owns, so the tree has to outlive its use.
  return data->lastDataChunk()->samples.front();
}

/// A column of `wave` that holds one value per trace point.
template <class Value>
const std::vector<Value>& columnOf(const CoreSweeperWave& wave, const std::string& path,
                                   const std::string& name, size_t points) {
  const std::vector<Value>& column = wave.getVector<Value>(name);
  // All columns of a trace are indexed together later, so a short one would be read past its end.
  if (column.size() != points) {
    QV_THROW(QVException((boost::format("The sweep gave %d values of %s of %s for a trace of %d points.") %
                          column.size() % name % path % points)
                             .str()));
  }
  return column;
}

std::vector<Complex> complexSeries(const std::vector<double>& re, const std::vector<double>& im,
                                   double sign) {
  // Sized and looped by the real parts only; the imaginary parts must have the same length, which
  // columnOf() has checked for the callers here.
  std::vector<Complex> out(re.size());
  for (size_t k = 0; k < re.size(); ++k) {
    out[k] = sign * Complex(re[k], im[k]);
  }
  return out;
}

/// The two-terminal impedance from the drive and the current.
std::vector<Complex> fromCurrent(double drive, const std::vector<double>& cx, const std::vector<double>& cy) {
  std::vector<Complex> out(cx.size());
  for (size_t k = 0; k < cx.size(); ++k) {
    out[k] = drive / Complex(cx[k], cy[k]);
  }
  return out;
}

void subtractFromRealParts(std::vector<Complex>& values, double offset) {
  for (Complex& v : values) {
    // Subtracting a real number leaves the imaginary part alone: 3+2i less 0.5 is 2.5+2i.
    v -= offset;
  }
}

} // namespace

// For example, a step counted as one trace that is halfway through its second gives (1 + 0.5) / 1
// = 1.5, which is stored as 1.
void ImpedanceModuleImpl::setProgress(double value) {
  // Steps that measure more traces than they count would go beyond 1.
  m_progress = std::clamp(value, 0.0, 1.0);
}

void ImpedanceModuleImpl::publishProgress(double& published) {
  const double current = progress();
  boost::lock_guard<boost::mutex> lock(moduleMutex());
  // Compares with the last published value, not the last seen one, so small steps add up: after
  // 0.40, 0.405 is held back and 0.42 goes out.
  if (current - published > progressStep) {
    m_progressParam->set(current);
    m_calibMessages.progress = current;
    updateMessageParameter(true);
    published = current;
  }
}

// Sets the ranges, sweeps once and stores the trace. It either returns true or throws; the result
// is stored only after the sweep has finished, so an interrupt during the sweep leaves the record
// untouched.
bool ImpedanceModuleImpl::measureCalibrationTrace(size_t step, const size_t& rangeIndex,
                                                  const CalibRange& range, bool twoTerminal, size_t& counter,
                                                  const size_t& total, const std::atomic<bool>& interrupt,
                                                  bool validate) {
  PlaceholderMap channels("device", m_deviceId);
  channels.set("vDemod", m_voltageDemod);
  channels.set("cDemod", m_currentDemod);
  const Load target = loadForStep(static_cast<size_t>(m_step));
  const double amplitude = setRangesAndAmplitude(range, target.first);
  std::this_thread::sleep_for(settlingPause);

  m_sweeper->execute();
  // Takes the number of traces before this one and advances the shared counter for the next call.
  const size_t trace = counter++;
  double published = 0;
  for (size_t poll = 0; !m_sweeper->finished(); ++poll) {
    // Checked once per poll, so an interrupt is noticed after about 100 ms at the latest plus the
    // work of one pass. The exception ends up in runCalibrationStep().
    if (interrupt) {
      QV_THROW(QVInterruptException());
    }
    std::this_thread::sleep_for(sweepPoll);
    const double sweep = m_sweeper->progress();
    // The third trace of four, half swept, gives (2 + 0.5) / 4 = 0.625.
    setProgress((static_cast<double>(trace) + sweep) / static_cast<double>(total));
    // At 100 ms per poll this logs about every 13 seconds, beginning with the first poll.
    if (poll % progressLogInterval == 0) {
      QV_LOG(debug) << boost::format("Calibration progress %0.0f%% (%0.0f%%)") % (progress() * 100) %
                           (sweep * 100);
    }
    publishProgress(published);
  }

  CoreNodeTree result;
  m_sweeper->read(result);
  // The current input sees the current through the external amplifier.
  double drive = static_cast<double>(range.extCurrentGain * range.extCurrentGainFactor);
  if (m_currentInvert) {
    // An inverted current input flips the sign of the reading; the negative drive cancels it in
    // the quotient.
    drive = -drive;
  }
  storeCalibrationTrace(result, step, rangeIndex, twoTerminal, drive * amplitude, target, validate);
  return true;
}

void ImpedanceModuleImpl::storeCalibrationTrace(const CoreNodeTree& result, size_t step, size_t rangeIndex,
                                                bool twoTerminal, double drive, const Load& target,
                                                bool validate) {
  // Checked before the reference is taken, as indexing a vector out of range is undefined.
  if (rangeIndex >= m_calibTraces.traces.size()) {
    QV_THROW(QVException("The compensation holds no trace for range condition " + std::to_string(rangeIndex) +
                         "."));
  }
  CalibTrace& trace = m_calibTraces.traces[rangeIndex];
  // Has to be read before the frequency vector is replaced below: the old length is what the new
  // columns are checked against.
  const size_t points = trace.frequency.size();
  PlaceholderMap channels("device", m_deviceId);
  channels.set("vDemod", m_voltageDemod);
  channels.set("cDemod", m_currentDemod);
  const std::string impedancePath = channels.replace("/$device$/imps/0/sample");
  const std::string voltagePath = channels.replace("/$device$/demods/$vDemod$/sample");
  const std::string currentPath = channels.replace("/$device$/demods/$cDemod$/sample");
  const CoreSweeperWave& impedance = sweepOf(result, impedancePath);
  const CoreSweeperWave& voltage = sweepOf(result, voltagePath);
  const CoreSweeperWave& current = sweepOf(result, currentPath);
  // Every column is fetched before the record is written, so a missing or wrong one throws while
  // the old trace is still whole.
  const auto& realz = columnOf<double>(impedance, impedancePath, "realz", points);
  const auto& imagz = columnOf<double>(impedance, impedancePath, "imagz", points);
  const auto& grid = columnOf<double>(impedance, impedancePath, "grid", points);
  const auto& flags = columnOf<uint64_t>(impedance, impedancePath, "flags", points);
  const auto& vx = columnOf<double>(voltage, voltagePath, "x", points);
  const auto& vy = columnOf<double>(voltage, voltagePath, "y", points);
  const auto& cx = columnOf<double>(current, currentPath, "x", points);
  const auto& cy = columnOf<double>(current, currentPath, "y", points);

  trace.frequency = grid;
  auto& data = trace.data;
  const bool internal = m_calibMode == CALIB_MODE_INTERNAL;
  // Only internal mode corrects the short by this offset; in the other modes zero is subtracted.
  const double shortOffset = internal ? m_internalShortOffset : 0.0;
  if (twoTerminal && internal) {
    switch (step) {
    case 0:
      data[CALIB_DATA_SHORT2PT] = complexSeries(realz, imagz, 1);
      subtractFromRealParts(data[CALIB_DATA_SHORT2PT], shortOffset);
      trace.short2TRL = target;
      break;
    case 1:
      break;
    case 2:
    case 3:
      data[CALIB_DATA_LOAD2PT] = complexSeries(realz, imagz, 1);
      trace.load2TRC = target;
      break;
    default:
      addErrorMessage(illegalCalibrationStep);
      break;
    }
  } else {
    switch (step) {
    case 0:
      data[CALIB_DATA_SHORT] = complexSeries(realz, imagz, 1);
      subtractFromRealParts(data[CALIB_DATA_SHORT], shortOffset);
      // The voltage measured during the short is kept as the common mode data, with the sign of an
      // inverted voltage input undone.
      data[CALIB_DATA_COMMONMODE] = complexSeries(vx, vy, m_voltageInvert ? -1 : 1);
      trace.shortRL = target;
      trace.short2TRL = target;
      // The same sweep also gives a two-terminal short, worked out from the drive and current
      // alone. No offset is subtracted from it.
      data[CALIB_DATA_SHORT2PT] = fromCurrent(drive, cx, cy);
      break;
    case 1:
      data[CALIB_DATA_OPEN] = complexSeries(realz, imagz, 1);
      trace.openRC = target;
      break;
    case 2:
    case 3:
      data[CALIB_DATA_LOAD] = complexSeries(realz, imagz, 1);
      trace.loadRC = target;
      trace.load2TRC = target;
      // As for the short, one sweep fills both load vectors, which is why both load targets are
      // set together.
      data[CALIB_DATA_LOAD2PT] = fromCurrent(drive, cx, cy);
      break;
    default:
      addErrorMessage(illegalCalibrationStep);
      break;
    }
  }
  if (validate) {
    // Validation follows the storing, so the record it is given already contains the new trace.
    TraceValidationState state{static_cast<ImpedanceCalibMode_enum>(m_calibMode),
                               static_cast<size_t>(m_step),
                               m_displayCurrentRange,
                               m_displayVoltageRange,
                               m_calibMessages,
                               m_calibTraces};
    // With m_currentInputAux or m_voltageInputAux set, validateTrace() is still called, but its
    // last argument is false whatever m_validationEnabled says.
    validateTrace(state, grid, realz, imagz, target, flags, twoTerminal,
                  m_validationEnabled && !m_currentInputAux && !m_voltageInputAux);
  }
}

} // namespace impl
} // namespace vextro
