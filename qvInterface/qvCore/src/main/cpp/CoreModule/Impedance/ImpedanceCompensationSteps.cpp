// What a compensation in each mode needs: its steps, their reference loads
// and the check of the user's load values.

#include "CoreModule/Impedance/ImpedanceModuleImpl.hpp"

#include "HtmlText.hpp"
#include "Logger.hpp"

#include <algorithm>
#include <cmath>

namespace vextro {
namespace impl {

namespace {

constexpr size_t compensationSteps = 4;
// Bit 3 of the status, which belongs to step 3 and the fourth load.
constexpr int64_t fourthLoadBit = 8;
// Lies slightly below the 100k the message asks for, so a nominal 100k resistor entered as 98500
// still passes.
constexpr double secondLoadMinimum = 98000;
constexpr double shortResistanceLimit = 0.1;
constexpr double openResistanceLimit = 1e8;
constexpr double capacitiveLoad = 1e-10;

/// Resistances within a decade of each other cannot tell the error terms
/// of a compensation apart.
bool tooClose(double first, double second) {
  // 1000 against 150 gives 6.7 and is too close; 1000 against 100 gives exactly 10 and passes. The
  // order of the two values does not matter, as the limits are reciprocal.
  const double ratio = first / second;
  return ratio > 0.1 && ratio < 10;
}

} // namespace

// Bit n of the result stands for step n: short is 1, open is 2, the third load is 4. SL is thus 1
// + 4 = 5 and SOL is 7.
int64_t ImpedanceModuleImpl::expectedStatusForMode(int64_t mode, uint32_t deviceFamily,
                                                   bool highImpedanceLoad) {
  int64_t expected = 0;
  switch (mode) {
  case CALIB_MODE_SO:
    expected = 3;
    break;
  case CALIB_MODE_L:
    expected = 4;
    break;
  case CALIB_MODE_SL:
    expected = 5;
    break;
  case CALIB_MODE_OL:
    expected = 6;
    break;
  case CALIB_MODE_SOL:
  case CALIB_MODE_LLL:
    expected = 7;
    break;
  case CALIB_MODE_INTERNAL:
    // Neither value has the open bit, so an internal compensation does not ask for an open step;
    // 13 adds the fourth load to short and load.
    expected = deviceFamily == DEVICE_FAMILY_TARVO ? 5 : 13;
    break;
  default:
    break;
  }
  // SOL with a high impedance load becomes 7 + 8 = 15. The internal 13 already holds this bit and
  // does not change.
  if (highImpedanceLoad && mode != CALIB_MODE_SO && mode != CALIB_MODE_LLL) {
    expected |= fourthLoadBit;
  }
  return expected;
}

// Picks the lowest step that is expected but not yet done. With 13 expected and status 1 the
// answer is 2, since step 1 is not asked for.
int64_t ImpedanceModuleImpl::nextCalibrationStep() const {
  const int64_t expected = m_expectedStatusParam->value();
  // Once the set is complete, or when nothing is expected, the current step stays selected.
  if (m_statusBits == expected || expected == 0) {
    return m_step;
  }
  for (size_t n = 0; n < compensationSteps; ++n) {
    const int64_t bit = int64_t(1) << n;
    if ((expected & bit) != 0 && (m_statusBits & bit) == 0) {
      return static_cast<int64_t>(n);
    }
  }
  // Reached when no expected bit among the four steps is open although the values differ, for
  // example status 7 with 5 expected.
  return std::min<int64_t>(m_step, compensationSteps - 1);
}

// Gives resistance and capacitance of the reference for a step. Steps 2 and 3, and every step in
// LLL, use the load parameters; otherwise step 0 is an ideal short and step 1 an open, taken from
// the device's values in internal mode and nearly infinite in the user modes.
ImpedanceModuleImpl::Load ImpedanceModuleImpl::loadForStep(size_t step) const {
  if (step >= compensationSteps) {
    return {0, 0};
  }
  if (step >= 2 || m_calibMode == CALIB_MODE_LLL) {
    return m_loads[step];
  }
  if (step == 0) {
    return {0, 0};
  }
  if (m_calibMode == CALIB_MODE_INTERNAL) {
    return {m_internalOpenResistance, m_internalOpenCapacitance + m_internalOpenStrayCapacitance};
  }
  return {1e18, 0};
}

// Messages may hold HTML entities such as the ohm sign, so the log gets a plain text form while
// the message list keeps the original.
void ImpedanceModuleImpl::addMessage(int32_t level, const std::string& text) {
  m_calibMessages.add(level, text);
  QV_LOG(status) << htmlToPlainText(text);
}

// Returns false, with a message for the user, if the loads cannot serve the mode. LLL goes on to
// the resistance checks, since its three loads take the place of short and open; other modes pass
// at once without a high impedance load.
bool ImpedanceModuleImpl::checkLoadValues() {
  // A NaN would pass every comparison below and reach the compensation.
  if (!checkLoadsFinite()) {
    return false;
  }
  if (m_calibMode != CALIB_MODE_LLL) {
    if (!m_highImpedanceLoad) {
      return true;
    }
    if (m_calibMode != CALIB_MODE_SO) {
      if (m_loads[3].first < secondLoadMinimum) {
        addMessage(StatusMessages::information,
                   "Second load is too small. Please use a resistor >= 100k&#8486; for second load.");
        return false;
      }
      return true;
    }
  }
  // One load above 100 pF is enough to skip the resistance checks, which look at the resistive
  // part alone.
  if (m_loads[0].second > capacitiveLoad || m_loads[1].second > capacitiveLoad ||
      m_loads[2].second > capacitiveLoad) {
    return true;
  }
  return checkLoadResistances();
}

bool ImpedanceModuleImpl::checkLoadsFinite() {
  // Short and open of the user modes are fixed; LLL measures all loads.
  const size_t first = m_calibMode == CALIB_MODE_LLL ? 0 : 2;
  // The result is collected rather than returned at once, so the user sees every bad value in one
  // go.
  bool finite = true;
  for (size_t n = first; n < compensationSteps; ++n) {
    const std::string number = std::to_string(n + 1);
    if (!std::isfinite(m_loads[n].first)) {
      addMessage(StatusMessages::information,
                 "Load R" + number + " is not a finite number. Please set a finite resistance.");
      finite = false;
    }
    if (!std::isfinite(m_loads[n].second)) {
      addMessage(StatusMessages::information,
                 "Load C" + number + " is not a finite number. Please set a finite capacitance.");
      finite = false;
    }
  }
  return finite;
}

// Tests the first three loads against the short and open limits and then against each other.
// Nearly all findings are reported before the result is returned, so several values can be
// corrected together.
bool ImpedanceModuleImpl::checkLoadResistances() {
  bool failed = false;
  for (size_t n = 1; n < compensationSteps; ++n) {
    // n is the number shown to the user, one above the array index; the loop ends at R3 and leaves
    // out the fourth load.
    const double resistance = m_loads[n - 1].first;
    const std::string number = std::to_string(n);
    if (resistance < shortResistanceLimit) {
      addMessage(StatusMessages::information,
                 "Load R" + number + " is too close to the Short. Please set it above 100m&#8486;.");
      failed = true;
    } else if (resistance > openResistanceLimit) {
      addMessage(StatusMessages::information,
                 "Load R" + number + " is too close to the Open. Please set it below 100M&#8486;.");
      failed = true;
    }
  }
  const double r1 = m_loads[0].first;
  const double r2 = m_loads[1].first;
  const double r3 = m_loads[2].first;
  if (r2 > 0 && tooClose(r1, r2)) {
    addMessage(StatusMessages::information, "Load values R1 and R2 are too close to each other.");
    failed = true;
  }
  if (r3 > 0) {
    if (tooClose(r1, r3)) {
      addMessage(StatusMessages::information, "Load values R1 and R3 are too close to each other.");
      failed = true;
    }
    if (tooClose(r2, r3)) {
      addMessage(StatusMessages::information, "Load values R2 and R3 are too close to each other.");
      return false;
    }
  }
  return !failed;
}

} // namespace impl
} // namespace vextro
