/*
 * Sets up the demodulator filters for a sweep and collects the numbers its timing is planned with.
 * configure picks a filter order and then at most one of three branches: fast mode writes the
 * order, manual control derives the bandwidth from what the devices have, and slow mode finds one
 * bandwidth for the demodulators in use. The filter settings are read back last, so the plan rests
 * on what the devices report. The branches also fill in the sampling rates, which the read-back
 * uses but does not read itself.
 */
#include "CoreModule/Sweeper/SweepFilterConfiguration.hpp"

#include "DemodulatorFilter.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cmath>

namespace vextro {
namespace impl {

namespace {

DemodulatorFilter filterOfOrder(uint64_t order) {
  DemodulatorFilter filter;
  filter.setOrder(order);
  return filter;
}

/// Restores a probed time constant when the probe ends by an exception.
class TimeConstantRestore {
public:
  TimeConstantRestore(std::function<void()> restore) : m_restore(std::move(restore)) {}
  // A copy would write the time constant back a second time.
  TimeConstantRestore(const TimeConstantRestore&) = delete;
  TimeConstantRestore& operator=(const TimeConstantRestore&) = delete;
  ~TimeConstantRestore() {
    if (!m_restore) {
      return;
    }
    // A destructor must not let an exception out, least of all while another one is unwinding the
    // stack: the program would terminate. The failure is logged instead.
    try {
      m_restore();
    } catch (const std::exception& e) {
      QV_LOG(error) << "Could not restore the time constant after the minimum time constant probe: "
                    << e.what();
    }
  }
  /// The normal path restores itself, so that its errors propagate.
  void dismiss() { m_restore = nullptr; }

private:
  // Empty once dismissed, which turns the destructor into a no-op.
  std::function<void()> m_restore;
};

} // namespace

SweepFilterConfiguration::SweepFilterConfiguration(CoreConnection& connection,
                                                   std::vector<SweeperDevice>& devices,
                                                   const SweepFilterSettings& settings,
                                                   DeviceAction suppressImpedanceAutoRange)
    : m_connection(connection), m_devices(devices), m_settings(settings),
      m_suppressImpedanceAutoRange(std::move(suppressImpedanceAutoRange)) {}

// minTimeConstant goes in and out: 0.0 means not probed yet, and a probed value is handed back, so
// a caller that keeps it spares later calls the probe. Manual control does not probe and uses the
// value as it comes in.
SweepFilterResult SweepFilterConfiguration::configure(double& minTimeConstant) {
  SweepFilterResult result;
  result.bandwidth = m_settings.bandwidth;
  result.settlingTc = m_settings.settlingTc;
  SweepPlanInputs& plan = result.planInputs;

  for (const SweeperDevice& device : m_devices) {
    const auto [found, index] = device.firstDemodInUse();
    plan.anyDemodInUse |= found;
    if (minTimeConstant == 0.0 && found && m_settings.bandwidthControl != 0) {
      minTimeConstant = probeMinTimeConstant(index);
    }
  }

  result.effectiveOrder = chooseEffectiveOrder();
  if (m_settings.fastMode) {
    for (SweeperDevice& device : m_devices) {
      if (!device.impedances.empty()) {
        m_suppressImpedanceAutoRange(device);
      }
    }
  }

  // The settling time of a filter is this factor times its time constant. configureManual replaces
  // the factor with one taken from the devices' own orders.
  plan.settlingFactor = filterOfOrder(result.effectiveOrder).settlingFactor(m_settings.settlingInaccuracy);
  // Any other value of bandwidthControl than 0, 1 or 2 runs none of the branches, and the devices
  // are just read back.
  const bool controlled = m_settings.bandwidthControl == 1 || m_settings.bandwidthControl == 2;
  if (m_settings.fastMode && controlled) {
    configureFastControlled(result.effectiveOrder);
  } else if (m_settings.bandwidthControl == 0) {
    configureManual(result, minTimeConstant);
  } else if (!m_settings.fastMode && controlled) {
    configureSlowControlled(result);
  }
  readBackDemodulators(result);
  return result;
}

// A configured order of 0 means the order of the first demodulator in use, or 4 if there is none
// or it reports 0. A negative order, configured or read, throws, since the cast to unsigned would
// turn it into a huge number.
uint64_t SweepFilterConfiguration::chooseEffectiveOrder() {
  int64_t order = m_settings.filterOrder;
  if (order == 0) {
    order = 4;
    for (const SweeperDevice& device : m_devices) {
      const auto [found, index] = device.firstDemodInUse();
      if (found) {
        const int64_t read = m_connection.getInt(device.demodPath(index, "order"));
        order = read == 0 ? 4 : read;
        break;
      }
    }
  }
  if (order < 0) {
    QV_THROW(QVAPIException("Order must be larger than zero."));
  }
  return static_cast<uint64_t>(order);
}

void SweepFilterConfiguration::configureFastControlled(uint64_t order) {
  bool rateAboveMinimum = false;
  for (SweeperDevice& device : m_devices) {
    for (size_t i = 0; i < device.demods.size(); ++i) {
      SweeperDemod& demod = device.demods[i];
      if (demod.inUse()) {
        m_connection.setInt(device.demodPath(i, "order"), static_cast<int64_t>(order));
      }
      // The rate is read for unused demodulators too, but only those in use count for the check
      // below.
      demod.rate = m_connection.getDouble(device.demodPath(i, "rate"));
      demod.order = order;
      rateAboveMinimum |= demod.inUse() && demod.rate > 0.01;
    }
  }
  // One usable rate is enough to leave the rates alone. Otherwise each demodulator in use is set
  // to 200.0, and the field gets the same value because nothing reads the rate back later.
  if (rateAboveMinimum) {
    return;
  }
  QV_LOG(warning) << "All subscribed demodulator sampling rates are smaller than 10mHz. "
                  << "Will force higher value.";
  for (SweeperDevice& device : m_devices) {
    for (size_t i = 0; i < device.demods.size(); ++i) {
      if (device.demods[i].inUse()) {
        m_connection.setDouble(device.demodPath(i, "rate"), 200.0);
        device.demods[i].rate = 200.0;
      }
    }
  }
}

void SweepFilterConfiguration::configureManual(SweepFilterResult& result, double minTimeConstant) {
  // Starting from the minimum means that a shorter time constant on a device does not widen the
  // bandwidth; the effective order then applies.
  double maxTc = minTimeConstant;
  uint64_t maxTcOrder = result.effectiveOrder;
  double maxSettle = 0.0;
  double factor = result.planInputs.settlingFactor;
  for (SweeperDevice& device : m_devices) {
    for (size_t i = 0; i < device.demods.size(); ++i) {
      SweeperDemod& demod = device.demods[i];
      if (!demod.inUse()) {
        continue;
      }
      const double tc = m_connection.getDouble(device.demodPath(i, "timeconstant"));
      const double rate = m_connection.getDouble(device.demodPath(i, "rate"));
      const auto order = static_cast<uint64_t>(m_connection.getInt(device.demodPath(i, "order")));
      const double settling = filterOfOrder(order).settlingFactor(m_settings.settlingInaccuracy);
      if (tc * settling > maxSettle) {
        maxSettle = tc * settling;
        factor = settling;
      }
      if (tc > maxTc) {
        maxTc = tc;
        maxTcOrder = order;
      }
      demod.rate = rate;
    }
    result.settlingTc = factor;
  }
  if (maxTc == 0.0) {
    QV_LOG(error) << "Timeconstant is zero. This condition is illegal and could "
                  << "only be triggered if no demodulator is subscribed.";
  }
  result.bandwidth = filterOfOrder(maxTcOrder).tcToBwNEBW(maxTc);
  result.planInputs.settlingFactor = factor;
}

void SweepFilterConfiguration::configureSlowControlled(SweepFilterResult& result) {
  const DemodulatorFilter filter = filterOfOrder(result.effectiveOrder);
  // Solves the attenuation of n equal low-pass stages, (1 + x * x) to the power n, for 1 / x. A
  // suppression of 40 dB at order 4 gives 10 to the power 40 / 40 = 10, minus 1 is 9, so ratio is
  // 1 / 3 and the corner lies at a third of the frequency. Without a positive suppression the
  // ratio is so large that the bound has no practical effect.
  const double ratio =
      m_settings.omegaSuppression > 0.0
          ? 1.0 / std::sqrt(std::pow(10.0, m_settings.omegaSuppression /
                                               (10.0 * static_cast<double>(result.effectiveOrder))) -
                            1.0)
          : 1e9;
  const auto omegaBound = [&](double f) { return filter.bw3dBToBwNEBW(filter.factor3dB() * f * ratio); };
  // A fixed bandwidth needs a positive value; without one the automatic choice is used even if
  // bandwidthControl is 1.
  const bool automatic = m_settings.bandwidthControl == 2 || m_settings.bandwidth <= 0.0;
  if (automatic) {
    // The upper limit: each demodulator with a valid frequency can only lower it. If there is
    // none, it stays at 2000.
    result.bandwidth = 2000.0;
  }
  for (SweeperDevice& device : m_devices) {
    for (size_t i = 0; i < device.demods.size(); ++i) {
      SweeperDemod& demod = device.demods[i];
      if (!demod.inUse()) {
        continue;
      }
      const double f = m_connection.getDouble(device.oscillatorFrequencyPath(demod.oscillator));
      // Written as a negation so that NaN is passed over as well as zero and negative values.
      if (!(f > 0.0)) {
        continue;
      }
      const std::string sincPath = device.demodPath(i, "sinc");
      // With a fixed bandwidth only the sinc filter is left to decide. It goes on when the
      // bandwidth is wider than the bound that gives the wanted suppression.
      if (!automatic) {
        if (demod.usedByImpedance) {
          demod.sinc = m_connection.getInt(sincPath) == 1;
        } else {
          demod.sinc = m_settings.sincFilter && m_settings.bandwidth > omegaBound(f);
          m_connection.setInt(sincPath, demod.sinc ? 1 : 0);
        }
        continue;
      }
      double candidate = omegaBound(f);
      // The sinc setting of a demodulator used by an impedance is read and respected, not written.
      if (demod.usedByImpedance) {
        demod.sinc = m_connection.getInt(sincPath) == 1;
        if (demod.sinc) {
          candidate = std::min(50.0, f);
        }
      } else if (m_settings.sincFilter && f < 50.0) {
        // With the sinc filter on, the bandwidth may be as wide as the frequency itself: at 10 Hz
        // the candidate is 10 and not the narrower or wider omega bound.
        candidate = f;
        demod.sinc = true;
        m_connection.setInt(sincPath, 1);
      } else {
        demod.sinc = false;
        m_connection.setInt(sincPath, 0);
      }
      // The smallest candidate wins, because the single time constant computed below goes to every
      // demodulator in use.
      result.bandwidth = std::min(result.bandwidth, candidate);
    }
  }
  const double tc = filter.bwNEBWToTc(result.bandwidth);
  for (SweeperDevice& device : m_devices) {
    for (size_t i = 0; i < device.demods.size(); ++i) {
      SweeperDemod& demod = device.demods[i];
      if (demod.inUse()) {
        m_connection.setInt(device.demodPath(i, "order"), static_cast<int64_t>(result.effectiveOrder));
        m_connection.setDouble(device.demodPath(i, "timeconstant"), tc);
      }
      demod.rate = m_connection.getDouble(device.demodPath(i, "rate"));
      demod.order = result.effectiveOrder;
    }
  }
}

void SweepFilterConfiguration::readBackDemodulators(SweepFilterResult& result) {
  QV_LOG(debug) << "Sweep fast: " << (m_settings.fastMode ? 1 : 0)
                << ", bandwidth control: " << m_settings.bandwidthControl << ", bw: " << result.bandwidth;
  SweepPlanInputs& plan = result.planInputs;
  for (SweeperDevice& device : m_devices) {
    for (size_t i = 0; i < device.demods.size(); ++i) {
      SweeperDemod& demod = device.demods[i];
      if (demod.inUse()) {
        const double tc = m_connection.getDouble(device.demodPath(i, "timeconstant"));
        const int64_t order = m_connection.getInt(device.demodPath(i, "order"));
        const int64_t harmonic = m_connection.getInt(device.demodPath(i, "harmonic"));
        const int64_t sinc = m_connection.getInt(device.demodPath(i, "sinc"));
        demod.timeConstant = tc;
        demod.bandwidth = filterOfOrder(static_cast<uint64_t>(order)).tcToBwNEBW(tc);
        demod.sinc = sinc == 1;
        demod.harmonic = static_cast<uint64_t>(harmonic);
        demod.order = static_cast<uint64_t>(order);
        // sinc was read before this write, but its old value does not enter sincRequested or
        // sincOn in this mode.
        if (m_settings.bandwidthControl != 0 && m_settings.fastMode) {
          // The run step switches the sinc filter per point.
          m_connection.setInt(device.demodPath(i, "sinc"), 0);
          demod.sinc = false;
        } else {
          plan.sincRequested |= sinc != 0;
          if (demod.controlled) {
            result.sincOn |= plan.sincRequested;
          }
        }
        plan.minDemodRate = std::min(plan.minDemodRate, demod.rate);
        // harmonicFound stays unset unless a harmonic lies below the initial minHarmonic, so the
        // minimum counts as measured only with that flag.
        if (demod.harmonic < plan.minHarmonic) {
          plan.minHarmonic = demod.harmonic;
          plan.harmonicFound = true;
        }
      }
      QV_LOG(debug) << "D" << i << " " << device.serial << ": subscribed=" << demod.subscribed
                    << ", active=" << demod.controlled << ", sinc=" << demod.sinc
                    << ", harm=" << demod.harmonic << ", order=" << demod.order << ", rate=" << demod.rate
                    << ", tc=" << demod.timeConstant;
    }
  }
}

// Writes a time constant far too small and reads back what the device made of it. The largest
// answer counts, since it is the one every device accepts: 3e-8 and 1e-7 give 1e-7. The same
// demodulator index is used on each device.
double SweepFilterConfiguration::probeMinTimeConstant(uint64_t demod) {
  double accepted = 0.0;
  for (const SweeperDevice& device : m_devices) {
    const std::string path = device.demodPath(demod, "timeconstant");
    // What is written back is the old value, or the time constant of the configured order and
    // bandwidth if both are set.
    double restore = m_connection.getDouble(path);
    // A bandwidth of zero or below has no time constant of its own.
    if (m_settings.filterOrder > 0 && m_settings.bandwidth > 0.0 && std::isfinite(m_settings.bandwidth)) {
      restore = filterOfOrder(static_cast<uint64_t>(m_settings.filterOrder)).bwNEBWToTc(m_settings.bandwidth);
    }
    // Created before the probe value is written, so a failure in the write or in the read still
    // puts the time constant back.
    TimeConstantRestore guard([&] { writeTimeConstant(device, path, restore); });
    writeTimeConstant(device, path, 1e-12);
    accepted = std::max(accepted, m_connection.getDouble(path));
    // Dismissed before the write, so a failing restore throws to the caller and is not tried again
    // by the destructor.
    guard.dismiss();
    writeTimeConstant(device, path, restore);
  }
  return accepted;
}

void SweepFilterConfiguration::writeTimeConstant(const SweeperDevice& device, const std::string& path,
                                                 double value) {
  // The probe reads the node straight after this write, so a plain set is followed by an echo and
  // the other devices use the synchronous set.
  if (device.setWithEcho) {
    m_connection.setDouble(path, value);
    m_connection.echoDevice(device.serial);
  } else {
    m_connection.syncSetDouble(path, value);
  }
}

} // namespace impl
} // namespace vextro
