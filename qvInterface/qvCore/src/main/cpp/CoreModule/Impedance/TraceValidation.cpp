/*
 * Condenses a measured trace into one resistance and one capacitance or inductance, reports them
 * and checks them against the target. Low frequencies feed the resistance and the decade above a
 * corner frequency feeds the reactance. The message is stored before any check, so the values stay
 * visible when a check throws. An Open that is too small to matter is not an error but takes the
 * Open out of the mode of the collected traces.
 */
#include "CoreModule/Impedance/TraceValidation.hpp"

#include "HtmlText.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "ValueFormat.hpp"

#include <boost/format.hpp>
#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>

namespace vextro {

namespace {

constexpr double kCapacitanceLimit = 1e-11;
// Ohm. Targets above it are modelled as R parallel to C, the others as R in series with L.
constexpr double kModelThreshold = 100;
constexpr double kAssumedParallelCapacitance = 1e-11;
constexpr double kLowestCorner = 2000;
constexpr double kResistanceBandLimit = 100000;
constexpr double kSmallRealPart = 1e-12;
// A point with either of these two flag bits counts as a voltage underflow.
constexpr uint64_t kUnderflowFlags = (uint64_t{1} << 6) | (uint64_t{1} << 24);
constexpr double kInternalTwoTerminalOffset = 100;
constexpr double kOpenTarget = 1e6;
constexpr double kOpenMinimum = 950000;
constexpr double kShortLimit = 10;
constexpr double kSmallOpenCapacitance = 4e-12;

// A value with its decimal prefix: "%0.2f %s" and the like.
std::string traceValueText(const char* format, double value, const std::string& unit) {
  const SiPrefix prefix = siPrefixFor(unit, value);
  return (boost::format(format) % (value * prefix.factor) % prefix.prefix).str();
}

struct TraceAverage {
  double sum = 0;
  size_t count = 0;
  void add(double value) {
    sum += value;
    ++count;
  }
  // Needs at least one value, so callers test `count` first.
  double mean() const { return sum / count; }
};

} // namespace

void validateTrace(TraceValidationState& state, const std::vector<double>& grid, const std::vector<double>& realz,
                   const std::vector<double>& imagz, const std::pair<double, double>& target,
                   const std::vector<uint64_t>& flags, bool twoTerminal, bool validate) {
  // Targets with a capacitance of 10 pF or more are neither reported nor checked. The negation
  // sends NaN the same way.
  if (!(target.second < kCapacitanceLimit)) {
    return;
  }
  const double r = target.first;
  const bool internal = state.calibMode == CALIB_MODE_INTERNAL;
  // Added to the expected resistance further down, not to the target shown in the message.
  const double offset = twoTerminal && internal ? kInternalTwoTerminalOffset : 0;
  const bool parallel = r > kModelThreshold;
  const double twoPi = boost::math::double_constants::two_pi;
  // The corner is where R and the assumed 10 pF have equal impedance: about 15.9 MHz for 1 kOhm
  // and 15.9 kHz for 1 MOhm. For 1 GOhm the result of 15.9 Hz is raised to 2 kHz.
  const double corner = parallel ? std::max(1 / (twoPi * r * kAssumedParallelCapacitance), kLowestCorner) : kLowestCorner;

  TraceAverage resistance;
  TraceAverage reactance;
  bool underflow = false;
  for (size_t n = 0; n < grid.size(); ++n) {
    const double f = grid[n];
    // Leaving the loop here relies on a grid in ascending order.
    if (f >= 10 * corner) {
      break;
    }
    if (f < corner) {
      // Skips instead of leaving the loop, since a corner above 100 kHz still has reactance points
      // to come.
      if (f >= kResistanceBandLimit) {
        continue;
      }
      const double re = realz.at(n);
      if (parallel) {
        const double im = imagz.at(n);
        // Parallel resistance from the series form: 1000 - 1000i gives 2e6 / 1000 = 2000 Ohm. A
        // real part near 0 would blow the quotient up and is left out.
        if (std::abs(re) >= kSmallRealPart) {
          resistance.add((re * re + im * im) / std::abs(re));
        }
        if (flags.at(n) & kUnderflowFlags) {
          underflow = true;
        }
      } else {
        resistance.add(re);
      }
    } else {
      const double re = realz.at(n);
      const double im = imagz.at(n);
      // A sign that does not fit the model, inductive for a parallel or capacitive for a series
      // one, is left out of the mean.
      if (parallel && im < 0) {
        reactance.add(im / (-twoPi * f * (re * re + im * im)));
      } else if (!parallel && im > 0) {
        reactance.add(im / (twoPi * f));
      }
    }
  }

  std::string message = internal ? std::string(twoTerminal ? "2T" : "4T") + " measurement " : "Measurement ";
  const char* resistanceName = parallel ? "Rp" : "Rs";
  // Without a usable point the text says NaN, and the mean is not formed.
  if (resistance.count) {
    message += traceValueText((std::string(resistanceName) + " = %0.2f %s&#8486;, ").c_str(), resistance.mean(),
                              "&#8486;");
  } else {
    message += std::string(resistanceName) + " = NaN ";
  }
  message += traceValueText("(target %0.0f %s&#8486;), ", r, "&#8486;");
  if (reactance.count) {
    message += parallel ? traceValueText("Cp = %0.3f %sF", reactance.mean(), "F")
                        : traceValueText("Ls = %0.3f %sH", reactance.mean(), "H");
  } else {
    message += parallel ? "Cp = NaN" : "Ls = NaN";
  }
  if (internal) {
    const SiPrefix current = siPrefixFor("A", state.displayCurrentRange);
    const SiPrefix voltage = siPrefixFor("V", state.displayVoltageRange);
    message += (boost::format(", (%0.2f%sA / %0.2f%sV).") % (state.displayCurrentRange * current.factor) %
                current.prefix % (state.displayVoltageRange * voltage.factor) % voltage.prefix)
                   .str();
  }
  state.calibMessages.add(StatusMessages::information, message);
  QV_LOG(status) << htmlToPlainText(message);

  if (!validate) {
    return;
  }
  // Without a resistance the tolerance checks are skipped, even if an underflow was seen.
  if (resistance.count) {
    const double measured = resistance.mean();
    // Set for parallel targets alone, so a low-resistance target can't fail here.
    if (underflow) {
      QV_THROW(QVException("Detected a voltage underflow indicating an open terminal on the DUT.Often observed if a "
                           "4T carrier is used for open calibration by mistake."));
    }
    if (state.calibMode == CALIB_MODE_LLL || state.step == 2 || state.step == 3) {
      // Loads must be within 5 %. A 1000 Ohm target in an internal 2T measurement expects 1100 Ohm
      // and accepts 1045 to 1155.
      const double expected = offset + r;
      if (measured > 1.05 * expected || measured < 0.95 * expected) {
        QV_THROW(QVException(std::string("Measurement value out of tolerance. ") +
                             (r < 1000 ? "Try to use a calibration resistor > 1k&#8486;." : "")));
      }
    } else if (r > kOpenTarget) {
      // An open has a lower bound only, as a larger resistance is just a better open.
      if (measured < kOpenMinimum) {
        QV_THROW(QVException("Too small measurement value during calibration."));
      }
    } else if (measured > (offset + kShortLimit) * 1.05) {
      // Shorts pass up to 10.5 Ohm, or up to 115.5 Ohm in an internal 2T measurement.
      QV_THROW(QVException("Too big measurement value during calibration."));
    }
  }
  // Step 1 is the Open in these two modes.
  if (state.step == 1 && (state.calibMode == CALIB_MODE_OL || state.calibMode == CALIB_MODE_SOL)) {
    if (!parallel || reactance.count == 0) {
      QV_LOG(warning) << "Could not validate Open measurement as no Cp data available";
    } else if (reactance.mean() < kSmallOpenCapacitance) {
      // Below 4 pF the Open is dropped with a warning, and the compensation goes on without it.
      state.calibMessages.add(StatusMessages::warning,
                              traceValueText("Will ignore Open of User Compensation as Cp = %0.3f %sF is small.",
                                             reactance.mean(), "F"));
      QV_LOG(warning) << "Ignore Open of User Compensation as parasitics don't differ from pure device parasitics.";
      // Takes the O out of the mode: OL becomes L and SOL becomes SL. Just the traces' mode
      // changes; state.calibMode keeps the chosen one.
      state.calibTraces.mode = state.calibMode == CALIB_MODE_OL ? CALIB_MODE_L : CALIB_MODE_SL;
    }
  }
}

} // namespace vextro
