// The PLL coefficient search. The proportional gain puts the gain crossover
// where the plant's phase leaves the upper phase-margin target; the
// integrator corner then moves down a logarithmic grid until the phase
// margin interpolated at the crossover exceeds the lower target, and a finer
// grid corrects the last step. Phases in degrees, magnitudes in dB unless
// said otherwise.

#include "CoreModule/PllAdvisor/PllAdvisorModel.hpp"
#include "CoreModule/PllAdvisor/PllAdvisorWorkingValues.hpp"
#include "CoreModule/PllAdvisor/PllBandwidthFit.hpp"
#include "CoreModule/PllAdvisor/PllFrequencyResponse.hpp"
#include "CoreModule/PllAdvisor/PllWindowScan.hpp"

#include "Logger.hpp"
#include "PolynomialHelpers.hpp"

#include <boost/format.hpp>
#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vextro {
namespace impl {

namespace {

constexpr double kSearchPi = boost::math::double_constants::pi;
constexpr size_t kCoarsePoints = 128;
constexpr size_t kCrossoverPoints = 128;
constexpr size_t kWindowPoints = 32;
constexpr size_t kIndexPoints = 64;
constexpr size_t kShiftPoints = 256;
constexpr size_t kFinePoints = 128;
constexpr size_t kCorrectionBelow = 256;
constexpr size_t kCorrectionAbove = 127;
constexpr int kIntegralPasses = 15;
constexpr uint64_t kPllMaxRateIndex = 7;
/// The coarse-grid index past which the crossover grid would leave it.
constexpr size_t kLastCoarseCrossover = 123;

// The gap between the two is the phase the integrator may cost. For order 1 the crossover is
// placed at 65.3 degrees, and about 0.15 of them may be lost.
struct PhaseMarginTargets {
  /// The interpolated margin must exceed it.
  double lower;
  /// The proportional gain puts the crossover at this margin.
  double upper;
};

/// Orders 1 to 8.
constexpr PhaseMarginTargets kPhaseMarginTargets[] = {
    {65.14999999999999, 65.3},  {63.36, 63.5},  {62.97, 63.1},
    {62.580000000000005, 62.7}, {61.84, 61.95}, {61.5, 61.6},
    {61.209999999999994, 61.3}, {61.02, 61.1},
};
constexpr PhaseMarginTargets kIllegalOrderTargets = {68.8, 68.8};

// Converts to dB and degrees so that controller curves can be added to the plant's instead of
// multiplied.
PllCurve plantCurve(const PllFactorList& plant, const std::vector<double>& grid) {
  PllCurve curve;
  productResponse(plant, grid, curve.db, curve.degrees);
  for (double& m : curve.db) {
    m = 20 * std::log10(m);
  }
  for (double& p : curve.degrees) {
    p = p / kSearchPi * 180;
  }
  return curve;
}

PllCurve controllerCurve(const PllAdvisorModel& model, const std::vector<double>& grid) {
  const PllComplexVector response = frequencyResponse(model.controller, grid);
  return {magnitudesDb(response), phasesDegrees(response)};
}

/// sin(π·f/fs) / sin(π·f0/fs): how much the integrator's gain at f0 exceeds
/// its gain at f.
double integratorRatio(double f, double f0, double fs) {
  // The integrator's gain goes as ki / sin(π·f/fs). Dividing ki by this ratio therefore gives it
  // at f0 the gain it had at f, which amounts to moving the controller curve down in frequency
  // without recalculating it. Well below fs, f = 2·f0 gives nearly 2.
  return std::sin(kSearchPi * f / fs) / std::sin(kSearchPi * f0 / fs);
}

// Picks the smallest divider index whose rate is at most 256 times the bandwidth. If that limit is
// a third of the base rate, half the rate is still too fast and a quarter fits, so the index is 2.
// A very low bandwidth stops at index 7, even if the rate is still above the limit.
uint64_t searchRateIndex(double demodBandwidth) {
  const double limit = 256 * demodBandwidth;
  if (limit >= pllBaseSampleRate) {
    return 0;
  }
  uint64_t k = 1;
  while (k < kPllMaxRateIndex && !(pllBaseSampleRate / std::ldexp(1.0, static_cast<int>(k)) <= limit)) {
    ++k;
  }
  return k;
}

// Cuts an ascending grid at its first point not below fs / 2. Past that frequency the sine in
// integratorRatio() falls again and the ratio would no longer grow.
std::vector<double> belowNyquist(std::vector<double> grid, double fs) {
  grid.erase(std::find_if(grid.begin(), grid.end(), [&](double f) { return !(f < fs / 2); }), grid.end());
  return grid;
}

// Runs one search over the working values it refers to. The steps depend on their order:
// proportionalGain() sets kp and m_crossover, indexSearch() makes m_window and its curve from
// them, and integralPasses() and correct() use both. controllerModel() reads kp from the working
// values, so it is meaningful only after the first step. The plant is built with dummy gains, as
// plant() leaves the controller out.
class CoefficientSearch {
public:
  CoefficientSearch(PllAdvisorWorkingValues& values, PhaseMarginTargets targets)
      : m_values(values), m_targets(targets), m_fs(values.rate),
        m_plant(
            PllAdvisorModel(values.filterOrder, values.rateIndex, 1, 0, 0, values.demodBandwidth).plant()) {}

  /// False when the plant has no usable crossover (kp and ki unchanged).
  bool run() {
    double kiTrial = 0.0;
    if (!proportionalGain(kiTrial)) {
      return false;
    }
    kiTrial = indexSearch(kiTrial);
    const std::optional<size_t> kStar = integralPasses(kiTrial);
    if (kStar) {
      correct(*kStar);
    }
    QV_LOG(debug) << "End of loops, Kp " << m_values.kp << ", Ki_i " << m_values.ki;
    return true;
  }

private:
  PllAdvisorModel controllerModel(double ki) const {
    return PllAdvisorModel(m_values.filterOrder, m_values.rateIndex, m_values.kp, ki, 0,
                           m_values.demodBandwidth);
  }

  // Finds the crossover on a coarse grid, refines it, and sets kp and a first trial for ki. For a
  // 10 kHz target, order 1 and a 20 kHz filter, the coarse grid runs from 100 Hz to 200 kHz.
  bool proportionalGain(double& kiTrial) {
    const auto order = static_cast<double>(m_values.filterOrder);
    const std::vector<double> coarse =
        control::logspace(kCoarsePoints, std::log10(m_values.targetBandwidth / (100 * order)),
                          std::log10(10 * m_values.demodBandwidth / order));
    const PllCurve coarseCurve = plantCurve(m_plant, coarse);
    // A margin of 65.3 degrees means an open-loop phase of -114.7 degrees.
    const double targetPhase = m_targets.upper - 180;
    // Also a NaN phase: no crossover to start from.
    if (!(coarseCurve.degrees[0] >= targetPhase)) {
      return false;
    }
    // Stops at the first fall below the target, so a later return of the phase above it is
    // ignored.
    size_t j = 0;
    while (j + 1 < kCoarsePoints && coarseCurve.degrees[j + 1] >= targetPhase) {
      ++j;
    }
    // The fine grid reaches from point j - 1 to j + 2, and both must exist.
    if (j == 0 || j > kLastCoarseCrossover) {
      return false;
    }
    m_crossover = control::linspace(kCrossoverPoints, coarse[j - 1], coarse[j + 2]);
    std::vector<double> magnitudes;
    std::vector<double> phases;
    productResponse(m_plant, m_crossover, magnitudes, phases);
    // Scans down from the top for the highest frequency whose phase is still above the target.
    size_t u = kCrossoverPoints - 1;
    while (u > 0 && !(phases[u] / kSearchPi * 180 > targetPhase)) {
      --u;
    }
    // Makes the open-loop gain 1 at that frequency: a plant magnitude of 0.004 gives kp = 250.
    m_values.kp = 1 / magnitudes[u];
    QV_LOG(debug) << "Kp search: " << m_values.kp << " at " << u;
    // Well below fs the integrator's gain is about ki·fs / (2π·f), so this start puts it at kp / 8
    // at the crossover.
    kiTrial = m_crossover[u] * kSearchPi * m_values.kp / m_fs * 0.25;
    return true;
  }

  // Estimates how far the controller curve must move before the crossover window straddles both
  // limits. The controller is taken as constant across the window, so one index point serves both
  // edges.
  double indexSearch(double kiTrial) {
    m_window =
        control::logspace(kWindowPoints, std::log10(m_crossover.front()), std::log10(m_crossover.back()));
    m_windowCurve = plantCurve(m_plant, m_window);
    const PllCurve& w = m_windowCurve;
    const double gLow = w.db.front();
    const double gHigh = w.db.back();
    const double pLow = w.degrees.front();
    const double pHigh = w.degrees.back();
    const std::vector<double> index =
        control::logspace(kIndexPoints, std::log10(m_window.front()),
                          std::min(std::log10(m_window.back()) + 3, std::log10(m_fs / 2)));
    const PllCurve c = controllerCurve(controllerModel(kiTrial), index);
    const double lower = m_targets.lower;
    for (size_t i = 0; i < kIndexPoints; ++i) {
      // At the top edge margin and gain must be at or below their limits, at the bottom edge at or
      // above them, so both crossings lie inside the window.
      if (pHigh + c.degrees[i] + 180 <= lower && pLow + c.degrees[i] + 180 >= lower && gHigh + c.db[i] <= 0 &&
          gLow + c.db[i] >= 0) {
        QV_LOG(debug) << "Idx search: " << i;
        // Steps back one point, which leaves ki a little larger, so the passes that follow
        // approach from above.
        return i == 0 ? kiTrial : kiTrial / integratorRatio(index[i - 1], index[0], m_fs);
      }
    }
    return kiTrial / integratorRatio(index.back(), index[0], m_fs);
  }

  /// The crossing position of the winning window; none when every pass
  /// ended without a winner.
  std::optional<size_t> integralPasses(double kiTrial) {
    // The shift grid keeps the window's logarithmic step, so a move by s points is the same
    // frequency ratio on both grids.
    const double step = std::log10(m_window[1]) - std::log10(m_window[0]);
    const double first = std::log10(m_window[0]);
    const std::vector<double> shift =
        belowNyquist(control::logspace(kShiftPoints, first, first + (kShiftPoints - 1) * step), m_fs);
    for (int pass = 0; pass < kIntegralPasses; ++pass) {
      QV_LOG(debug) << "Start Ki loop " << pass << ", Kp " << m_values.kp << ", Kitmp " << kiTrial;
      const PllWindowScan scan =
          scanWindows(controllerCurve(controllerModel(kiTrial), shift), m_windowCurve, m_targets.lower);
      if (scan.winner) {
        // Converts the winning shift into the ki that has the same effect with no shift at all.
        m_values.ki = kiTrial / integratorRatio(shift[*scan.winner], shift[0], m_fs);
        return scan.kStar;
      }
      if (!scan.examined) {
        return size_t{0};
      }
      // No window won, so ki is lowered by the shift of the last full window, and the next pass
      // goes on from there.
      kiTrial /= integratorRatio(shift[shift.size() - kWindowPoints], shift[0], m_fs);
    }
    return std::nullopt;
  }

  // Recovers the part of ki lost to the width of the window's steps. The fine grid spreads seven
  // window steps over 127 intervals, which makes it about 18 times finer.
  void correct(size_t kStar) {
    const double step = std::log10(m_window[1]) - std::log10(m_window[0]);
    const double centre = std::log10(m_window[kStar]);
    const std::vector<double> fine = control::logspace(kFinePoints, centre - 3 * step, centre + 4 * step);
    const PllCurve fineCurve = plantCurve(m_plant, fine);
    const double fineStep = std::log10(fine[1]) - std::log10(fine[0]);
    const double first = std::log10(fine[0]);
    // Uses the same step as the fine grid and puts its first point at index kCorrectionBelow,
    // which thus means no shift. Smaller indices stand for a larger ki.
    const std::vector<double> correction =
        control::logspace(kCorrectionBelow + kCorrectionAbove + 1, first - kCorrectionBelow * fineStep,
                          first + kCorrectionAbove * fineStep);
    const PllCurve c = controllerCurve(controllerModel(m_values.ki), correction);
    size_t winner = kCorrectionBelow;
    // Walks towards larger ki and remembers the last window with enough margin. The first passing
    // window at or under the limit ends the walk; if none does, ki stays as it is.
    for (size_t s = kCorrectionBelow; s-- > 0;) {
      const PllWindow window = examineWindow(c, fineCurve, s, m_targets.lower);
      if (!window.passed) {
        continue;
      }
      if (window.margin > m_targets.lower) {
        winner = s;
        continue;
      }
      // Below 1 when winner has moved, so the division raises ki; exactly 1 when the first passing
      // window is already at the limit.
      const double factor = integratorRatio(correction[winner], correction[kCorrectionBelow], m_fs);
      QV_LOG(debug) << boost::format("Correcting the winning Ki by %0.4f on %d") % factor % winner;
      m_values.ki /= factor;
      return;
    }
  }

  PllAdvisorWorkingValues& m_values;
  const PhaseMarginTargets m_targets;
  const double m_fs;
  const PllFactorList m_plant;
  std::vector<double> m_crossover;
  std::vector<double> m_window;
  PllCurve m_windowCurve;
};

} // namespace

// Fills in bandwidth, rate, kp and ki for the target bandwidth, with kd fixed at 0. Even a failed
// search leaves the new bandwidth, rate and kd behind.
void PllAdvisorWorkingValues::searchCoefficients() {
  searchFailed = false;
  demodBandwidth = fittedDemodBandwidth(filterOrder, targetBandwidth);
  kd = 0;
  PhaseMarginTargets targets = kIllegalOrderTargets;
  if (filterOrder >= 1 && filterOrder <= 8) {
    targets = kPhaseMarginTargets[filterOrder - 1];
  } else {
    QV_LOG(warning) << "Illegal demodulator order " << filterOrder << ".";
    // The search goes on with one filter stage but keeps the special margin targets. The corrected
    // order is what publish() later shows.
    filterOrder = 1;
  }
  // Rate and index must be set before CoefficientSearch is constructed, because it copies the rate
  // and builds the plant from them at that point.
  rateIndex = searchRateIndex(demodBandwidth);
  rate = pllBaseSampleRate / std::ldexp(1.0, static_cast<int>(rateIndex));
  if (!CoefficientSearch(*this, targets).run()) {
    searchFailed = true;
    QV_LOG(warning) << "PLL coefficient search found no usable crossover for the target bandwidth "
                    << targetBandwidth << " Hz; p and i keep their values.";
  }
}

} // namespace impl
} // namespace vextro
