// The precompensation advisor's parameters, the handling of their changes
// and its three waves; the device part is in PrecompAdvisorDevice.cpp.

#include "CoreModule/PrecompensationAdvisor/PrecompAdvisorImpl.hpp"

#include "CoreModule/ModuleValueRef.hpp"
#include "PlaceholderMap.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

namespace vextro {
namespace impl {

namespace precomp_advisor {

// Shared by onStart() alone, which hands it to setPriority().
constexpr QVBaseImpl::QVPriority normalPriority = 0;
constexpr std::chrono::milliseconds runStepPause{5};
constexpr double maxDouble = std::numeric_limits<double>::max();
constexpr int64_t defaultLength = 1500;

const ModuleParamLimits<int64_t> switchLimits{0, 1};
const ModuleParamLimits<double> nonNegative{0.0, maxDouble};

// A leading one followed by zeros is the identity filter: with these coefficients an enabled FIR
// leaves the samples as they are, though its latency still counts.
std::vector<double> defaultFirCoefficients() {
  std::vector<double> coefficients(firCoefficientCount, 0.0);
  coefficients.front() = 1.0;
  return coefficients;
}

/// Sets a value the module derived itself; true when the set counted as a
/// change, so that the parameter's callback ran and took over.
bool writeBack(ModuleParamDouble& param, double value) {
  // Must be evaluated before the set, because afterwards param.value() would already be the new
  // value and no change could be seen.
  const bool change = doubleValueChanged(param.value(), value);
  param.warnIfDeprecated();
  param.set(value);
  return change;
}

} // namespace precomp_advisor

// Registers each parameter under its path, with its default and the callback that reacts to a
// change. The defaults come from default-constructed settings structs, so the parameters and
// settings() start from the same values.
PrecompAdvisorImpl::PrecompAdvisorImpl(ChildExceptionSlot* threadContext, const std::string& host,
                                       uint16_t port, uint32_t apiLevel, const std::string& baseDirectory,
                                       const std::string& sessionName)
    : CoreBaseImpl("precompensationAdvisor", threadContext, host, port, apiLevel, baseDirectory,
                   sessionName) {
  using Self = PrecompAdvisorImpl;
  using namespace precomp_advisor;
  const ExponentialSetting defaults;
  for (size_t n = 0; n < exponentialFilterCount; ++n) {
    // Fills the filter's number into the paths, so n = 0 gives exponentials/0/enable.
    const PlaceholderMap index("expindex", std::to_string(n));
    addIntParam(m_exponentialEnable[n], index.replace("exponentials/$expindex$/enable"), 0,
                &Self::onChangeFilter, switchLimits);
    addDoubleParam(m_exponentialTimeConstant[n], index.replace("exponentials/$expindex$/timeconstant"),
                   defaults.timeConstant, &Self::onChangeExponential);
    addDoubleParam(m_exponentialAmplitude[n], index.replace("exponentials/$expindex$/amplitude"),
                   defaults.amplitude, &Self::onChangeExponential);
  }
  const PrecompSettings initial;
  addIntParam(m_highpassEnable, "highpass/0/enable", 0, &Self::onChangeFilter, switchLimits);
  addDoubleParam(m_highpassTimeConstant, "highpass/0/timeconstant", initial.highpassTimeConstant,
                 &Self::onChangeHighpass);
  addIntParam(m_bounceEnable, "bounces/0/enable", 0, &Self::onChangeFilter, switchLimits);
  addDoubleParam(m_bounceDelay, "bounces/0/delay", initial.bounceDelay, &Self::onChangeBounce, nonNegative);
  addDoubleParam(m_bounceAmplitude, "bounces/0/amplitude", initial.bounceAmplitude, &Self::onChangeBounce,
                 ModuleParamLimits<double>{-1.0, 1.0});
  addIntParam(m_firEnable, "fir/enable", 0, &Self::onChangeFilter, switchLimits);
  addVectorParam(m_firCoefficients, "fir/coefficients", defaultFirCoefficients(),
                 &Self::onChangeFirCoefficients);
  addVectorParam(m_inputVector, "wave/input/inputvector", {}, &Self::onChangeInputWave);
  // Limited like AWG waves: a longer generated wave would only cost memory.
  addIntParam(m_length, "wave/input/length", defaultLength, &Self::onChangeInputWave,
              ModuleParamLimits<int64_t>{minWaveLength, maxWaveLength});
  // Has no limits here; onChangeInputWave() sets an unknown source back to SOURCE_STEP.
  addIntParam(m_source, "wave/input/source", SOURCE_STEP, &Self::onChangeInputWave);
  addIntParam(m_awgIndex, "wave/input/awgindex", 0, &Self::onChangeAwgIndex,
              ModuleParamLimits<int64_t>{0, 8});
  addIntParam(m_waveIndex, "wave/input/waveindex", 0, &Self::onChangeWaveIndex,
              ModuleParamLimits<int64_t>{0, 16000});
  addAdvisorWaveParam(m_initialWave, "wave/output/initialwave");
  addAdvisorWaveParam(m_forwardWave, "wave/output/forwardwave");
  addAdvisorWaveParam(m_backwardWave, "wave/output/backwardwave");
  addIntParam(m_latencyEnable, "latency/enable", 0, &Self::onChangeLatency, switchLimits);
  // Has no callback because updateLatency() writes it from within other callbacks, which go on to
  // compute the waves themselves.
  addDoubleParamNoCallback(m_latencyValue, "latency/value", 0.0, nonNegative, ModuleParamBase::flagReadOnly);
  addDoubleParam(m_samplingFreq, "samplingfreq", initial.samplingFreq, &Self::onChangeSamplingFreq,
                 nonNegative, ModuleParamBase::flagReadOnly);
  addStringParam(m_device, "device", "", &Self::onChangeDevice);
  // Comes last because it reads the source, the length, the sampling rate and the filter settings.
  // It gives the three output waves their first content, a step with the default source.
  onChangeInputWave();
}

PrecompAdvisorImpl::~PrecompAdvisorImpl() = default;

void PrecompAdvisorImpl::onStart() {
  setPriority(precomp_advisor::normalPriority);
}

// One step of the module's work: pending requests first, then a short pause that keeps repeated
// steps from spinning, then the device if one is named.
void PrecompAdvisorImpl::run() {
  handleRequests();
  std::this_thread::sleep_for(precomp_advisor::runStepPause);
  if (!m_device->value().empty()) {
    followDevice();
  }
}

double PrecompAdvisorImpl::progress() {
  return 0.5;
}

void PrecompAdvisorImpl::resetState() {}

// Takes a snapshot of the filter parameters, so that the filter code works on plain values and
// never touches the parameters. Any nonzero switch counts as enabled.
PrecompSettings PrecompAdvisorImpl::settings() const {
  PrecompSettings s;
  s.samplingFreq = m_samplingFreq->value();
  for (size_t n = 0; n < exponentialFilterCount; ++n) {
    s.exponentials[n] = {m_exponentialEnable[n]->value() != 0, m_exponentialTimeConstant[n]->value(),
                         m_exponentialAmplitude[n]->value()};
  }
  s.highpassEnable = m_highpassEnable->value() != 0;
  s.highpassTimeConstant = m_highpassTimeConstant->value();
  s.bounceEnable = m_bounceEnable->value() != 0;
  s.bounceDelay = m_bounceDelay->value();
  s.bounceAmplitude = m_bounceAmplitude->value();
  s.firEnable = m_firEnable->value() != 0;
  s.firCoefficients = m_firCoefficients->value();
  return s;
}

// The latency goes first, since computeWaves() shifts the forward grid by the stored latency
// value.
void PrecompAdvisorImpl::onChangeFilter() {
  updateLatency();
  computeWaves();
}

// Replaces each time constant and amplitude by what the quantized coefficients really give, for
// disabled filters too, so the user sees the realised values.
void PrecompAdvisorImpl::onChangeExponential() {
  const double fs = m_samplingFreq->value();
  // A write that counts as a change runs this callback again, nested; the
  // innermost call, which writes nothing, computes the waves.
  bool handedOn = false;
  for (size_t n = 0; n < exponentialFilterCount; ++n) {
    const double timeConstant = m_exponentialTimeConstant[n]->value();
    const double amplitude = m_exponentialAmplitude[n]->value();
    const ExponentialParameters realised =
        exponentialParameters(exponentialCoefficients(timeConstant, amplitude, fs), fs);
    // An exact comparison, which is also true for NaN: a NaN amplitude is realised as 0 and
    // written back. A difference too small for doubleValueChanged() is stored without a nested
    // call, and this call then computes the waves.
    if (realised.amplitude != amplitude) {
      handedOn |= precomp_advisor::writeBack(*m_exponentialAmplitude[n], realised.amplitude);
    }
    if (realised.timeConstant != timeConstant) {
      handedOn |= precomp_advisor::writeBack(*m_exponentialTimeConstant[n], realised.timeConstant);
    }
  }
  if (!handedOn) {
    updateLatency();
    computeWaves();
  }
}

// Stores the realised time constant even when the filter is off, but computes only when it is on,
// since a disabled high-pass adds neither latency nor samples.
void PrecompAdvisorImpl::onChangeHighpass() {
  const double timeConstant = m_highpassTimeConstant->value();
  const double realised = realisedHighpassTimeConstant(timeConstant, m_samplingFreq->value());
  // When the write counts as a change, the nested callback has already done the rest, so computing
  // here would only repeat it.
  if (realised != timeConstant && precomp_advisor::writeBack(*m_highpassTimeConstant, realised)) {
    return;
  }
  if (m_highpassEnable->value() != 0) {
    updateLatency();
    computeWaves();
  }
}

void PrecompAdvisorImpl::onChangeBounce() {
  const double delay = m_bounceDelay->value();
  // Rounds the delay to whole samples: at 2.0e9 samples per second, 1.3 ns is 2.6 samples, which
  // becomes 3 samples or 1.5 ns.
  const double realised = realisedBounceDelay(delay, m_samplingFreq->value());
  const bool enabled = m_bounceEnable->value() != 0;
  if (realised != delay || !enabled) {
    // A disabled bounce has its delay realised, nothing more.
    if (precomp_advisor::writeBack(*m_bounceDelay, realised) || !enabled) {
      return;
    }
  }
  updateLatency();
  computeWaves();
}

void PrecompAdvisorImpl::onChangeFirCoefficients() {
  const std::vector<double> stored = m_firCoefficients->value();
  // Sanitizing a sanitized list changes nothing, so the nested call finds both lists equal and the
  // recursion ends there.
  const std::vector<double> sanitized = sanitizedFirCoefficients(stored);
  if (sanitized != stored) {
    // Differs bytewise too (the stored list holds a NaN or another value),
    // so the set runs this callback again, which computes the waves.
    m_firCoefficients->warnIfDeprecated();
    m_firCoefficients->set(sanitized);
    return;
  }
  updateLatency();
  computeWaves();
}

// The switch only moves the forward wave in time. Neither the samples nor the latency value depend
// on it, so no filter has to run.
void PrecompAdvisorImpl::onChangeLatency() {
  applyLatency();
}

// The realised filter values depend on the rate, so they are derived again first. The input wave
// comes last: a generated or vector wave gets its grid rebuilt in seconds at the new rate, and the
// outputs computed then replace those of the earlier steps.
void PrecompAdvisorImpl::onChangeSamplingFreq() {
  onChangeExponential();
  onChangeHighpass();
  onChangeBounce();
  onChangeInputWave();
}

void PrecompAdvisorImpl::onChangeInputWave() {
  switch (m_source->value()) {
  case SOURCE_STEP:
    makeGeneratedWave(false);
    break;
  case SOURCE_PULSE:
    makeGeneratedWave(true);
    break;
  case SOURCE_AWG:
    // The test wave stays until the AWG wave arrives.
    requestDescriptors();
    break;
  case SOURCE_VECTOR:
    // True means that the wave's length changed and the nested callback has already built and
    // computed everything.
    if (makeVectorWave()) {
      return;
    }
    break;
  default:
    // Its callback builds the step.
    m_source->warnIfDeprecated();
    m_source->set(int64_t{SOURCE_STEP});
    return;
  }
  updateLatency();
  computeWaves();
}

// Converts the latency to seconds: one enabled exponential gives 88 + 72 = 160 samples, which is
// 80 ns at 2.0e9 samples per second. Must run before computeWaves() whenever a switch or the rate
// has changed.
void PrecompAdvisorImpl::updateLatency() {
  m_latencyValue->warnIfDeprecated();
  m_latencyValue->set(static_cast<double>(latencySamples(settings())) / m_samplingFreq->value());
}

void PrecompAdvisorImpl::computeWaves() {
  // The shared pointer keeps the wave alive while grid and x refer into it.
  const std::shared_ptr<const CoreAdvisorWave> initial = m_initialWave->sharedValue();
  const AdvisorColumn& grid = initial->getVector("grid");
  const AdvisorColumn& x = initial->getVector("x");
  const PrecompSettings s = settings();
  // The stages work in place, so they get a copy and the test wave stays intact for the backward
  // pass.
  AdvisorColumn forward = copiedColumn(x);
  applyForwardStages(s, forward);
  m_forwardWave->set(CoreAdvisorWave(ADVISOR_RESULT_TIME, 0, forwardGrid(grid), std::move(forward),
                                     zeroColumn(grid.size())));
  // From the test wave again, not from the forward wave.
  AdvisorColumn backward = copiedColumn(x);
  applyModelStages(s, backward);
  // Keeps the unshifted grid, whatever the latency switch says.
  m_backwardWave->set(CoreAdvisorWave(ADVISOR_RESULT_TIME, 0, copiedColumn(grid), std::move(backward),
                                      zeroColumn(grid.size())));
}

// Keeps the forward samples and replaces their grid. The grid starts from the test wave, not from
// the forward wave, which may already be shifted: otherwise switching off would not undo the
// shift.
void PrecompAdvisorImpl::applyLatency() {
  const std::shared_ptr<const CoreAdvisorWave> forward = m_forwardWave->sharedValue();
  m_forwardWave->set(
      CoreAdvisorWave(ADVISOR_RESULT_TIME, 0, forwardGrid(m_initialWave->sharedValue()->getVector("grid")),
                      copiedColumn(forward->getVector("x")), copiedColumn(forward->getVector("y"))));
}

AdvisorColumn PrecompAdvisorImpl::forwardGrid(const AdvisorColumn& grid) const {
  AdvisorColumn shifted = copiedColumn(grid);
  if (m_latencyEnable->value() != 0) {
    const double latency = m_latencyValue->value();
    for (double& t : shifted) {
      t += latency;
    }
  }
  return shifted;
}

// Builds a step or a single-sample pulse around stepIndex, which lies at time zero; earlier
// samples have negative times.
void PrecompAdvisorImpl::makeGeneratedWave(bool pulse) {
  const int64_t length = m_length->value();
  const double fs = m_samplingFreq->value();
  AdvisorColumn grid = zeroColumn(static_cast<size_t>(length));
  AdvisorColumn x = zeroColumn(grid.size());
  for (int64_t i = 0; i < length; ++i) {
    grid[i] = static_cast<double>(i - stepIndex) / fs;
    // The pulse is 1 at stepIndex alone, while the step is still 0 there and becomes 1 one sample
    // later.
    x[i] = pulse ? (i == stepIndex ? 1.0 : 0.0) : (i > stepIndex ? 1.0 : 0.0);
  }
  // Read before the call below, because the order in which arguments are evaluated is unspecified
  // and grid may already have been moved from.
  const size_t samples = grid.size();
  m_initialWave->set(
      CoreAdvisorWave(ADVISOR_RESULT_TIME, 0, std::move(grid), std::move(x), zeroColumn(samples)));
}

// Returns true when the caller must stop because a nested callback took over. An empty vector
// leaves the previous test wave in place and returns false, so the outputs are still computed.
bool PrecompAdvisorImpl::makeVectorWave() {
  std::vector<double> vector = m_inputVector->value();
  if (vector.empty()) {
    return false;
  }
  // The length is set before the wave. If it changes, its callback comes back here, finds the
  // length settled and sets the wave in that inner call.
  if (setLength(vector.size())) {
    return true;
  }
  setInitialWave(vector);
  return false;
}

// Compares the stored length before and after the set, so a repeated call with the same size
// returns false and ends the recursion. A vector shorter than minWaveLength raises only this
// parameter; the wave keeps the vector's own size.
bool PrecompAdvisorImpl::setLength(size_t samples) {
  const int64_t before = m_length->value();
  m_length->warnIfDeprecated();
  m_length->set(std::max<int64_t>(static_cast<int64_t>(samples), minWaveLength));
  return m_length->value() != before;
}

// Replaces only the test wave; the forward and backward waves need a computeWaves() afterwards.
// With no AWG wave yet, the current test wave stays.
void PrecompAdvisorImpl::makeAwgWave() {
  if (!m_awgWave.empty()) {
    setInitialWave(m_awgWave);
  }
}

// The grid starts at time zero with the first sample, unlike that of a generated wave, and its
// size follows the values, not the length parameter.
void PrecompAdvisorImpl::setInitialWave(const std::vector<double>& values) {
  const double fs = m_samplingFreq->value();
  AdvisorColumn x = copiedColumn(values);
  AdvisorColumn grid = zeroColumn(x.size());
  for (size_t i = 0; i < grid.size(); ++i) {
    grid[i] = static_cast<double>(i) / fs;
  }
  const size_t samples = grid.size();
  m_initialWave->set(
      CoreAdvisorWave(ADVISOR_RESULT_TIME, 0, std::move(grid), std::move(x), zeroColumn(samples)));
}

std::string PrecompAdvisorImpl::devicePath(const std::string& pattern) const {
  PlaceholderMap placeholders("device", m_device->value());
  // Two neighbouring AWG indices share a core: the integer division maps both 4 and 5 to 2.
  const int64_t core = m_awgIndex->value() / 2;
  placeholders.set("index", core);
  placeholders.set("AWGindex", core);
  placeholders.set("waveIndex", m_waveIndex->value());
  return placeholders.replace(pattern);
}

} // namespace impl
} // namespace vextro
