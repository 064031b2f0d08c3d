// Reactions of the sweeper to parameter changes: corrections of the sweep
// range against the devices' frequency limits, of the mapping and the
// bandwidth control against a range that reaches zero or below, and the
// settling conversions.

#include "CoreModule/Sweeper/SweeperModuleImpl.hpp"

#include "DemodulatorFilter.hpp"
#include "Logger.hpp"

#include <cmath>

namespace vextro {
namespace impl {

namespace {

DemodulatorFilter filterOfOrder(int64_t order) {
  DemodulatorFilter filter;
  filter.setOrder(static_cast<uint64_t>(order));
  return filter;
}

/// The change rule of a fixed bandwidth: relative 1e-12, NaN and infinity
/// counting as different from numbers.
bool bandwidthDiffers(double before, double after) {
  // A comparison with NaN is false, and an infinite new value makes the tolerance infinite too.
  // Without this test a switch between such a value and a number would pass as no change.
  if (std::isnan(before) != std::isnan(after) || std::isinf(before) != std::isinf(after)) {
    return true;
  }
  // The tolerance scales with the new value: around 100 it is 1e-10. At a new value of 0 it is
  // zero, so a nonzero old value counts as different.
  return std::abs(before - after) > 1e-12 * std::abs(after);
}

} // namespace

// An empty device name leaves the device list as it is, but the state is reset in either case.
void SweeperModuleImpl::onChangeDevice() {
  if (!device.empty()) {
    deviceList.clear();
    onChangeDeviceList();
  }
  resetStateIfRunning();
}

void SweeperModuleImpl::onChangeStart() {
  onChangeRange(true);
}

void SweeperModuleImpl::onChangeStop() {
  onChangeRange(false);
}

// Works through a reference to start or stop, so a correction changes the member at once. The
// limits come first, then the order of the two ends, then the settings that depend on the sign of
// the range, because each step may move the values the next one tests.
void SweeperModuleImpl::onChangeRange(bool isStart) {
  double& value = isStart ? start : stop;
  const std::string name = isStart ? "start" : "stop";
  if (gridIsFrequency) {
    const double before = value;
    // Groups as (negativeFrequency || !isStart) ? magnitude test : signed test. A negative start
    // without negative frequencies is therefore below the minimum however large its magnitude.
    const bool belowMinimum =
        negativeFrequency || !isStart ? std::abs(value) < minFrequency : value < minFrequency;
    if (belowMinimum) {
      // Without negative frequencies the device's minimum is the nearest valid value.
      value = negativeFrequency ? std::copysign(minFrequency, value) : minFrequency;
      QV_LOG(warning) << "Sweep " << name << " value smaller than minimal possible frequency. Will adjust "
                      << name << " value.";
    } else if ((negativeFrequency ? std::abs(value) : value) > maxFrequency) {
      // copysign keeps the side of zero: with a maximum of 100, -250 becomes -100 rather than 100.
      value = negativeFrequency ? std::copysign(maxFrequency, value) : maxFrequency;
      QV_LOG(warning) << "Sweep " << name << " value larger than maximal possible frequency. Will adjust "
                      << name << " value.";
    }
    // Writes the parameter back only if a limit moved the value.
    if (value != before) {
      (isStart ? startParam : stopParam)->set(value);
    }
  }
  enforceStartBelowStop(isStart);
  if (hasNonPositiveRange()) {
    checkLogarithmicGrid();
    if (gridIsFrequency) {
      checkAutoBandwidth();
    }
    checkBandwidthPositive();
  }
  resetStateIfRunning();
}

// Keeps the end that was just changed and moves the other to 0.01 from it, so start < stop holds
// afterwards. With start set to 5 and stop at 3, stop becomes 5.01. Equal ends are corrected too.
void SweeperModuleImpl::enforceStartBelowStop(bool startChanged) {
  if (start < stop) {
    return;
  }
  if (startChanged) {
    stop = start + 0.01;
    // There is no room above the limit, so the changed end has to give way as well: with a maximum
    // of 100 and start at 100, stop becomes 100 and start 99.99.
    if (gridIsFrequency && stop > maxFrequency) {
      stop = maxFrequency;
      start = maxFrequency - 0.01;
      startParam->set(start);
    }
    stopParam->set(stop);
    QV_LOG(warning) << "Sweep start value greater than or equal to stop value. Will adjust stop value.";
  } else {
    start = stop - 0.01;
    // The mirror case at the lower limit: with a minimum of 1 and stop at 1, start would be 0.99,
    // so start becomes 1 and stop 1.01.
    if (gridIsFrequency && start < minFrequency) {
      start = minFrequency;
      stop = minFrequency + 0.01;
      stopParam->set(stop);
    }
    startParam->set(start);
    QV_LOG(warning) << "Sweep stop value less than or equal to start value. Will adjust start value.";
  }
}

void SweeperModuleImpl::checkLogarithmicGrid() {
  if (!logarithmic) {
    return;
  }
  QV_LOG(warning) << "For negative grid values only linear sweeps are supported. Will switch to linear mode.";
  logarithmic = false;
  xMappingParam->set(int64_t{0});
}

// Control 2 is the auto mode and 1 the fixed one. Member and parameter are changed together so
// that a read shows the mode in force.
void SweeperModuleImpl::checkAutoBandwidth() {
  if (bandwidthControl != 2) {
    return;
  }
  QV_LOG(warning) << "For negative or zero frequencies auto bandwidth mode is not supported. "
                  << "Will switch to fixed bandwidth mode.";
  bandwidthControl = 1;
  bandwidthControlParam->set(int64_t{1});
}

void SweeperModuleImpl::checkBandwidthPositive() {
  if (bandwidth > 0.0) {
    return;
  }
  QV_LOG(warning) << "When using negative frequencies a bandwidth setting smaller "
                  << "or equal to zero is not supported. Will force a minimal bandwidth of 10Hz. "
                  << "Set the bandwidth to a positive value to avoid this message.";
  bandwidth = 10.0;
  bandwidthParam->set(bandwidth);
}

// Reads both the control and the bandwidth, so it serves a change of either. Whether to reset is
// judged on the requested values, before the corrections below replace them.
void SweeperModuleImpl::onChangeBandwidth() {
  const int32_t oldControl = bandwidthControl;
  bandwidthControl = static_cast<int32_t>(bandwidthControlParam->value());
  bool changed = oldControl != bandwidthControl;
  const double oldBandwidth = bandwidth;
  bandwidth = bandwidthParam->value();
  // The bandwidth value matters only in fixed mode; in the other modes a new value alone causes no
  // reset.
  if (bandwidthControl == 1 && bandwidthDiffers(oldBandwidth, bandwidth)) {
    changed = true;
  }
  // Auto mode cannot be the way out on a range that reaches zero or below, so control goes to
  // fixed first and a bandwidth that is not positive is then raised to 10.
  if (hasNonPositiveRange()) {
    if (gridIsFrequency) {
      checkAutoBandwidth();
    }
    checkBandwidthPositive();
    checkLogarithmicGrid();
  } else {
    // Must precede the next test. Going from control 2 to 1 with a bandwidth of 0 gives 10 and
    // stays fixed; without this step the next test would switch straight back to auto.
    if (oldControl == 2 && bandwidthControl != 2 && bandwidth <= 0.0) {
      bandwidth = 10.0;
      bandwidthParam->set(bandwidth);
    }
    if (bandwidth <= 0.0 && bandwidthControl != 2) {
      QV_LOG(warning) << "Bandwidth is smaller or equal to zero. Will switch to auto bandwidth mode. "
                      << "Set the bandwidth to a positive value to avoid this message.";
      bandwidthControl = 2;
      bandwidthControlParam->set(int64_t{2});
    }
  }
  if (changed) {
    resetStateIfRunning();
  }
}

void SweeperModuleImpl::onChangeXMapping() {
  const bool before = logarithmic;
  const int64_t value = xMappingParam->value();
  logarithmic = value == 1;
  if (hasNonPositiveRange()) {
    checkLogarithmicGrid();
  }
  // Compares the requested value, not the outcome: asking for a logarithmic sweep resets even if
  // the range has just forced the mapping back to linear.
  if (value != (before ? 1 : 0)) {
    resetStateIfRunning();
  }
}

void SweeperModuleImpl::onChangeOrder() {
  const int64_t before = filterOrder;
  filterOrder = orderParam->value();
  // An order of 0 on either side has no filter to convert with, so the bandwidth then stays as it
  // is.
  if (bandwidthControl == 1 && before != 0 && filterOrder != 0 && before != filterOrder) {
    // The fixed bandwidth follows the order at the same time constant.
    const double tc = filterOfOrder(before).bwNEBWToTc(bandwidth);
    bandwidth = filterOfOrder(filterOrder).tcToBwNEBW(tc);
    bandwidthParam->set(bandwidth);
  }
  if (before != filterOrder) {
    // The settling time in time constants depends on the order, so it is derived again for the
    // same inaccuracy before the reset.
    updateSettlingTc();
    resetStateIfRunning();
  }
}

void SweeperModuleImpl::updateSettlingTc() {
  if (filterOrder == 0) {
    return;
  }
  settlingTc = filterOfOrder(filterOrder).settlingFactor(settlingInaccuracy);
  settlingTcParam->set(settlingTc);
}

// Uses exp(-tc) whatever the filter order is: 4.6 time constants give an inaccuracy of about 0.01.
void SweeperModuleImpl::onChangeSettlingTc() {
  settlingInaccuracy = std::exp(-settlingTc);
  settlingInaccuracyParam->set(settlingInaccuracy);
  QV_LOG(warning) << "Sweeper: Deprecated usage of tc settling time specification. "
                  << "Use settling/inaccuracy instead. "
                  << "Will use first order settling behavior to convert " << settlingTc << "tc to "
                  << settlingInaccuracy << " inaccuracy setting.";
  resetStateIfRunning();
}

} // namespace impl
} // namespace vextro
