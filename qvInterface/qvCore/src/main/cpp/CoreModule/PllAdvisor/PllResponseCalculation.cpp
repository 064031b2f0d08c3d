// The PLL advisor's response calculation.

#include "CoreModule/PllAdvisor/PllAdvisorModel.hpp"
#include "CoreModule/PllAdvisor/PllAdvisorWorkingValues.hpp"
#include "CoreModule/PllAdvisor/PllFrequencyResponse.hpp"

#include "Logger.hpp"
#include "PolynomialHelpers.hpp"

#include <boost/format.hpp>

#include <cmath>

namespace vextro {
namespace impl {

namespace {

/// 10^(-3/20): 3 dB below the static gain.
constexpr double kLevel3dB = 0.7079457843841379;
constexpr size_t kBodePoints = 250;
/// The Bode grid, 0.1 Hz to 200 kHz, in decades.
constexpr double kBodeFirstDecade = -1.0;
constexpr double kBodeLastDecade = 5.301029995663981;
constexpr int64_t kPllMaxFilterOrder = 8;

} // namespace

void PllAdvisorWorkingValues::calculateResponse() {
  // Corrected here as the search corrects it, so that no order ends the
  // module thread in the filter conversion.
  if (filterOrder < 0 || filterOrder > kPllMaxFilterOrder) {
    QV_LOG(warning) << "Illegal demodulator order " << filterOrder << ".";
    filterOrder = 1;
  }
  const PllAdvisorModel model(filterOrder, rateIndex, kp, ki, kd, demodBandwidth);
  QV_LOG(debug) << boost::format("BW = %f -> calc_bw = %s") % demodBandwidth %
                       crossoverFrequency(model.closedLoop, kLevel3dB);

  const PllFactorList openLoop = model.openLoopFactors();
  bodeGrid = control::logspace(kBodePoints, kBodeFirstDecade, kBodeLastDecade);
  const PllComplexVector bode = closedLoopResponse(openLoop, bodeGrid);
  bodeReal = control::realParts(bode);
  bodeImag = control::imagParts(bode);

  pllBandwidth = closedLoopCrossover(openLoop, kLevel3dB);
  const PllPhaseMargin margin = phaseMarginAtCrossover(openLoop);
  phaseMargin = margin.margin;
  phaseMarginFreq = margin.frequency;
  stableFlag = phaseMargin >= minStablePhaseMargin ? 1 : 0;
}

} // namespace impl
} // namespace vextro
