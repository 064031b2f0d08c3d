// One compensation step: the settings guard around it, the sweeper's
// settings, and the traces of every range condition that the step measures.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "HtmlText.hpp"
#include "CoreModule/Impedance/DisableAutoInputRange.hpp"
#include "CoreModule/Impedance/ImpedanceStepNames.hpp"
#include "CoreModule/Impedance/SetImpedanceMode2T.hpp"
#include "CoreModule/Impedance/SetOpenFreqLimits.hpp"
#include "CoreModule/Impedance/SetVoltageInputOff.hpp"
#include "Logger.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <boost/thread/locks.hpp>

namespace vextro {
namespace impl {

namespace {

/// What a step measures of a range condition: the standard's list of
/// source ranges is empty (the trace is not made from others) and, for a
/// load, the condition's load is measured in this step.
bool needsTrace(size_t step, const std::vector<uint64_t>& shorts, const std::vector<uint64_t>& opens,
                const std::vector<uint64_t>& loads, uint64_t loadStep) {
  // Steps are 0 for the short, 1 for the open and 2 or 3 for a load. An entry whose load step is 3
  // is skipped in step 2, so its load is measured in one step only.
  switch (step) {
  case 0:
    return shorts.empty();
  case 1:
    return opens.empty();
  default:
    return step == loadStep && loads.empty();
  }
}

bool needsFourTerminalTrace(size_t step, const CalibRange& range) {
  return needsTrace(step, range.short4T, range.open4T, range.load4T, range.loadStep4T);
}

bool needsTwoTerminalTrace(size_t step, const CalibRange& range) {
  return needsTrace(step, range.short2T, range.open2T, range.load2T, range.loadStep2T);
}

// Takes the same predicates that the measuring passes use to select entries, so that the total for
// the progress agrees with the traces they sweep.
size_t countTraces(size_t step, const std::vector<CalibRange>& ranges,
                   bool (*needs)(size_t, const CalibRange&)) {
  size_t count = 0;
  for (const CalibRange& range : ranges) {
    count += needs(step, range) ? 1 : 0;
  }
  return count;
}

} // namespace

// Runs one step from the settings check to the closing message: configures the sweeper, counts the
// traces, then measures them in one or two passes. Exceptions derived from std::exception do not
// leave it; they become a message and the result false.
bool ImpedanceModuleImpl::runCalibrationStep(size_t step, const std::atomic<bool>& interrupt) {
  try {
    const std::string name = impedanceStep2String(static_cast<ImpedanceCalibMode_enum>(m_calibMode), step);
    if (m_statusBits != 0) {
      checkSettingsUnchanged(true);
    } else {
      takeSettingsSnapshot();
    }
    setProgress(0);
    {
      // The lock ends with this block. publishProgress() takes the same mutex during the sweeps,
      // so holding it any longer would block this thread on itself.
      boost::lock_guard<boost::mutex> lock(moduleMutex());
      m_progressParam->set(0.0);
      addMessage(StatusMessages::information, "Started calibration step " + name + ".");
      m_calibMessages.progress = m_progressParam->value();
      updateMessageParameter(true);
    }
    const std::vector<CalibRange>& ranges = calibRangesInUse();
    PlaceholderMap channels("device", m_deviceId);
    channels.set("vDemod", m_voltageDemod);
    channels.set("cDemod", m_currentDemod);
    const bool twoTerminal = connection().getInt(channels.replace("/$device$/imps/0/mode")) == 1;
    configureSweeper(channels);

    const bool internal = m_calibMode == CALIB_MODE_INTERNAL;
    const bool ondra = m_deviceFamily == DEVICE_FAMILY_ONDRA;
    // In LLL mode or with m_currentInputAux the four-terminal pass counts as one trace, even where
    // a short or open step sweeps more; setProgress() limits the value for that case.
    size_t total = 1;
    if (m_calibMode != CALIB_MODE_LLL && !m_currentInputAux) {
      total = countTraces(step, ranges, needsFourTerminalTrace);
    }
    if (internal) {
      if (ondra) {
        // With the Ondra internal table and m_currentInputAux off, step 0 counts 9 four-terminal
        // and 3 two-terminal shorts, 12 in all.
        total += countTraces(step, ranges, needsTwoTerminalTrace);
      }
      connection().setInt(channels.replace("/$device$/imps/0/mode"), 0);
    }
    size_t counter = 0;
    // Both passes advance the same counter, so the progress goes on in the second pass instead of
    // starting again. The four-terminal pass goes first because it also fills two-terminal data,
    // which the second pass then replaces with its own measurement.
    measureFourTerminalPass(step, ranges, twoTerminal, counter, total, interrupt);
    if (internal && ondra) {
      measureTwoTerminalPass(step, ranges, counter, total, interrupt);
    }

    if (checkSettingsUnchanged(false)) {
      return false;
    }
    addMessage(StatusMessages::information, "Calibration step " + name + " successfully finished.");
    return true;
  } catch (const QVInterruptException&) {
    // An interrupt is a normal end: it is reported as information, not as an error, though the
    // step still returns false.
    QV_LOG(debug) << "Impedance module: Calibration interrupted.";
    m_calibMessages.add(StatusMessages::information, "Calibration interrupted.");
  } catch (const QVException& e) {
    const std::string text = std::string("Calibration failed. ") + e.what();
    // The message keeps its markup for the message list, while the log gets plain text.
    QV_LOG(error) << htmlToPlainText(text);
    m_calibMessages.add(StatusMessages::error, text);
  } catch (const std::exception&) {
    QV_LOG(warning) << "Impedance module: Calibration failed.";
    m_calibMessages.add(StatusMessages::error, "Calibration failed.");
  }
  // Reached only through one of the handlers above.
  return false;
}

// Sweeps the entries whose four-terminal trace belongs to this step, in table order. The guards
// for the device's limits and input range are local to one loop iteration, so each holds for a
// single trace and ends even when the sweep throws.
void ImpedanceModuleImpl::measureFourTerminalPass(size_t step, const std::vector<CalibRange>& ranges,
                                                  bool twoTerminal, size_t& counter, size_t total,
                                                  const std::atomic<bool>& interrupt) {
  const bool ondra = m_deviceFamily == DEVICE_FAMILY_ONDRA;
  const bool userMode = m_calibMode != CALIB_MODE_LLL && m_calibMode != CALIB_MODE_INTERNAL;
  const bool firstTraceOnly = m_calibMode == CALIB_MODE_LLL || m_currentInputAux;
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (!needsFourTerminalTrace(step, ranges[i])) {
      continue;
    }
    if (ondra && step == 1 && userMode) {
      // The open is measured with the device's limits for open loads.
      SetOpenFreqLimits openLimits(m_deviceId, connection());
      measureCalibrationTrace(step, i, ranges[i], twoTerminal, counter, total, interrupt, true);
    } else if (ondra && step >= 2 && userMode && !m_currentInputAux) {
      DisableAutoInputRange fixedRange(m_deviceId, connection());
      measureCalibrationTrace(step, i, ranges[i], twoTerminal, counter, total, interrupt, true);
    } else {
      measureCalibrationTrace(step, i, ranges[i], twoTerminal, counter, total, interrupt, true);
      // This test is needed in this branch only: LLL mode is not a user mode, and
      // m_currentInputAux rules out the branch above, so a load step limited to one trace always
      // arrives here.
      if (firstTraceOnly && step == 2) {
        return;
      }
    }
  }
}

void ImpedanceModuleImpl::measureTwoTerminalPass(size_t step, const std::vector<CalibRange>& ranges,
                                                 size_t& counter, size_t total,
                                                 const std::atomic<bool>& interrupt) {
  // The mode guard ends before the voltage input is switched on again.
  SetVoltageInputOff voltageOff(m_deviceFamily, m_deviceId, connection());
  // Both guards stay in force for the whole loop, so the device is switched once for the pass and
  // not for each trace.
  SetImpedanceMode2T twoTerminalMode(m_deviceId, connection());
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (needsTwoTerminalTrace(step, ranges[i])) {
      measureCalibrationTrace(step, i, ranges[i], true, counter, total, interrupt, true);
    }
  }
}

void ImpedanceModuleImpl::configureSweeper(const PlaceholderMap& channels) {
  SweeperModule& sweeper = *m_sweeper;
  // The sweeper has to be running before measureCalibrationTrace() executes it; one still running
  // from an earlier step is reused.
  if (sweeper.isFinished()) {
    sweeper.start();
  }
  // Precise mode lowers the bandwidth limit from 10 to 2 and the settling inaccuracy tenfold, from
  // 4.5e-5 to 4.5e-6, and averages over 50 instead of 20 time constants. Each point takes longer
  // in return.
  const bool precise = m_precision == 1;
  sweeper.set("sweep/device", m_deviceId);
  sweeper.set("sweep/gridnode", std::string("oscs/0/freq"));
  sweeper.set("sweep/start", m_freqStart);
  sweeper.set("sweep/stop", m_freqStop);
  // Has to agree with the length of the frequency vector in the record, since
  // storeCalibrationTrace() rejects columns of any other length.
  sweeper.set("sweep/samplecount", m_sampleCount);
  // One loop per execute, so that the sweeper reports finished after a single trace.
  sweeper.set("sweep/loopcount", int64_t(1));
  // A logarithmic grid, swept in sequence.
  sweeper.set("sweep/xmapping", int64_t(1));
  sweeper.set("sweep/scan", int64_t(0));
  sweeper.set("sweep/bandwidth", 0.0);
  sweeper.set("sweep/maxbandwidth", precise ? 2.0 : 10.0);
  sweeper.set("sweep/bandwidthoverlap", int64_t(1));
  sweeper.set("sweep/omegasuppression", precise ? 200.0 : 160.0);
  sweeper.set("sweep/settling/time", 0.001);
  sweeper.set("sweep/settling/inaccuracy", precise ? 4.5e-6 : 4.5e-5);
  sweeper.set("sweep/averaging/tc", precise ? 50.0 : 20.0);
  sweeper.set("sweep/averaging/sample", int64_t(20));
  sweeper.set("sweep/averaging/time", precise ? 0.5 : 0.1);
  // storeCalibrationTrace() looks for its results under these same three paths; a change here has
  // to be made there too.
  sweeper.subscribe(channels.replace("/$device$/imps/0/sample"));
  sweeper.subscribe(channels.replace("/$device$/demods/$vDemod$/sample"));
  sweeper.subscribe(channels.replace("/$device$/demods/$cDemod$/sample"));
}

} // namespace impl
} // namespace vextro
