// The PID advisor's exchange with the instrument: following the PID's (or
// PLL's) wiring on every run step, and 'To Device'.

#include "CoreModule/PidAdvisor/PidAdvisorImpl.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

namespace vextro {
namespace impl {

// Copies the wiring read from the instrument into m_settings and asks for a new calculation if it
// differs. run() calls this on every step before it handles its state, so a change made on the
// instrument itself is picked up without a parameter callback. With no device named, nothing is
// read and the settings stand.
void PidAdvisorImpl::readDeviceConfiguration() {
  if (m_deviceParam->value().empty()) {
    return;
  }
  const PlaceholderMap map = deviceMap();
  CoreConnection& c = connection();
  bool changed = false;
  try {
    if (pllMode()) {
      changed = m_settings.inputSignal != 3 || m_settings.outputSignal != 0;
      // This read comes before the three assignments, so if it throws, the settings stay as they
      // were.
      const bool automatic = c.getInt(map.replace("/$device$/plls/$pll$/autotimeconstant")) != 0;
      changed = changed || automatic != m_settings.pllAutoTimeConstant;
      m_settings.inputSignal = 3;
      m_settings.outputSignal = 0;
      m_settings.pllAutoTimeConstant = automatic;
    } else {
      // The PLL's automatic time constant plays no part in PID mode.
      const int64_t input = c.getInt(map.replace("/$device$/pids/$pid$/input"));
      const int64_t output = c.getInt(map.replace("/$device$/pids/$pid$/output"));
      changed = input != m_settings.inputSignal || output != m_settings.outputSignal;
      const auto kind = m_deviceParams.outputSignalTypes.find(output);
      if (kind != m_deviceParams.outputSignalTypes.end() && kind->second == PID_OUTPUT_SIGNED_HARMONIC &&
          input == 3) {
        // The channels matter for this pairing alone: PidModel::buildOutput() turns the output's
        // sign when input 3 and a signed harmonic output share a channel. The assignments follow
        // the last read, so a failed read changes no setting.
        const int64_t outputChannel = c.getInt(map.replace("/$device$/pids/$pid$/outputchannel"));
        const int64_t inputChannel = c.getInt(map.replace("/$device$/pids/$pid$/inputchannel"));
        const bool same = inputChannel == outputChannel;
        changed = changed || same != m_settings.sameChannel;
        m_settings.sameChannel = same;
      }
      m_settings.inputSignal = input;
      m_settings.outputSignal = output;
    }
  } catch (const QVException&) {
    QV_LOG(warning) << "Could not access device in PID advisor.";
    // The earlier configuration stays in force, and the next run step tries the read again.
    return;
  }
  // Or-ed in, so that an unchanged reading does not wipe out a change recorded earlier.
  m_settings.modelChanged = m_settings.modelChanged || changed;
  // The reset depends on a real difference; an unconditional one would ask for a new calculation
  // on every run step.
  if (changed) {
    resetStateIfRunning();
  }
}

// Writes the present parameter values node by node. The first QVException ends the sequence, nodes
// written before it keep their new values, and the false return takes run() to its failed state.
bool PidAdvisorImpl::toDevice() {
  const PlaceholderMap map = deviceMap();
  CoreConnection& c = connection();
  auto setDouble = [&](const char* node, double value) { c.setDouble(map.replace(node), value); };
  auto setInt = [&](const char* node, int64_t value) { c.setInt(map.replace(node), value); };
  try {
    if (pllMode()) {
      // Both automatic modes go off before the values are written; the other order would leave a
      // span with new values and automatic mode in force together. The next
      // readDeviceConfiguration() sees the 0 and reports a change if the settings still held
      // automatic.
      setInt("/$device$/plls/$index$/autotimeconstant", 0);
      setInt("/$device$/plls/$index$/autopid", 0);
      setDouble("/$device$/plls/$index$/p", m_pParam->value());
      setDouble("/$device$/plls/$index$/i", m_iParam->value());
      setDouble("/$device$/plls/$index$/d", m_dParam->value());
      setDouble("/$device$/plls/$index$/timeconstant", m_demodTimeConstantParam->value());
      setInt("/$device$/plls/$index$/order", m_demodOrderParam->value());
      setInt("/$device$/plls/$index$/harmonic", m_demodHarmonicParam->value());
    } else {
      setDouble("/$device$/pids/$index$/p", m_pParam->value());
      setDouble("/$device$/pids/$index$/i", m_iParam->value());
      setDouble("/$device$/pids/$index$/d", m_dParam->value());
      // A Tarvo PID runs at its own rate and has no D-limit filter.
      if (!m_isTarvo) {
        setDouble("/$device$/pids/$index$/rate", m_rateParam->value());
        setDouble("/$device$/pids/$index$/dlimittimeconstant", m_dLimitTimeConstantParam->value());
      }
      setDouble("/$device$/pids/$index$/demod/timeconstant", m_demodTimeConstantParam->value());
      setInt("/$device$/pids/$index$/demod/order", m_demodOrderParam->value());
      setInt("/$device$/pids/$index$/demod/harmonic", m_demodHarmonicParam->value());
      // Source 4 is the integrating model of PidModel::buildDut(), and its centre and limits are
      // sent for that source alone.
      if (m_dutSourceParam->value() == 4) {
        setDouble("/$device$/pids/$index$/center", m_dutFcenterParam->value());
        if (m_autoLimitParam->value() != 0) {
          const double bw = m_bwParam->value();
          // The same span is written in two forms: with a published bandwidth of 1000, a Tarvo
          // gets range 2000, any other device the limits -2000 and 2000.
          if (m_isTarvo) {
            setDouble("/$device$/pids/$index$/range", 2 * bw);
          } else {
            setDouble("/$device$/pids/$index$/limitlower", -2 * bw);
            setDouble("/$device$/pids/$index$/limitupper", 2 * bw);
          }
        }
      }
    }
  } catch (const QVException&) {
    QV_LOG(warning) << "Could not access device in PID advisor during 'To Device' command.";
    return false;
  }
  return true;
}

} // namespace impl
} // namespace vextro
