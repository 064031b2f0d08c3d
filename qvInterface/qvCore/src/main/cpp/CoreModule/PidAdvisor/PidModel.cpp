/*
 * Models the control loop as five transfer functions in a ring: input, demodulator, PID, output
 * and device under test. The constructor builds them from the device's table and the advisor's
 * settings, and on the way gathers the time constants and integrators that describe the loop's
 * speed. A path is then the product of the blocks between two points of the ring. The forward and
 * feedback paths for the same two points share out the five blocks, so that closing the loop
 * counts each block once.
 */
#include "CoreModule/PidAdvisor/PidModel.hpp"

#include "QVException.hpp"

#include <boost/format.hpp>
#include <boost/math/constants/constants.hpp>

#include <cmath>

namespace vextro {
namespace impl {

using control::TransferFn;
using control::TransferFnProps;

namespace {

constexpr double kPidModelTwoPi = boost::math::constants::two_pi<double>();
// Damping of the instrument's second-order input and output filters.
constexpr double kPidFilterDamping = 0.706;

// The order is that of the signal round the loop. The path functions step through it modulo 5 and
// tf/input and tf/output use the same numbers, so a block cannot be moved without changing their
// meaning.
enum PidBlockIndex : size_t { kInputBlock, kDemodulatorBlock, kPidBlock, kOutputBlock, kDutBlock };

TransferFnProps pidBlockProps(const char* name, double delay) {
  TransferFnProps props;
  props.name = name;
  props.delay = delay;
  return props;
}

// ω²/(s² + 2ζωs + ω²) with ω = 2π·bandwidth.
TransferFn pidSecondOrderLowPass(double gain, double bandwidth, double damping, TransferFnProps props) {
  const double w = kPidModelTwoPi * bandwidth;
  return TransferFn({gain * w * w}, {1.0, 2 * damping * w, w * w}, std::move(props));
}

// Starts from unity, so an empty index list gives a plain 1; the feedback path of the whole loop
// relies on this.
TransferFn pidPathProduct(const std::array<TransferFn, 5>& systems, const std::vector<uint64_t>& indices) {
  TransferFn product({1.0}, {1.0}, TransferFnProps());
  for (uint64_t index : indices) {
    product = control::mult(product, systems[index]);
  }
  return product;
}

} // namespace

PidModel::PidModel(const DeviceParams& deviceParams, const PidAdvisorSettings& advisorSettings)
    : device(deviceParams), settings(advisorSettings),
      dominantTimeConstant(1 / (kPidModelTwoPi * deviceParams.maxFrequency)) {
  // Resolved first because the input kind also decides whether there is a demodulator. An index
  // missing from the device's table throws out of the constructor.
  const PidInputSignalType_enum inputKind = getInputSignalType(settings.inputSignal);
  buildInput(inputKind);
  buildDemodulator(inputKind);
  buildPid();
  buildOutput(getOutputSignalType(settings.outputSignal));
  buildDut();
}

// Each candidate adds to the sum, but the dominant one changes just when it is exceeded. The
// dominant value starts at 1/(2π·maxFrequency), so a block faster than that does not take its
// place.
void PidModel::addCandidate(double timeConstant, uint64_t order) {
  timeConstantSum += timeConstant;
  // Strictly greater: on a tie the earlier block stays dominant.
  if (timeConstant > dominantTimeConstant) {
    dominantTimeConstant = timeConstant;
    dominantOrder = order;
  }
}

void PidModel::buildInput(PidInputSignalType_enum kind) {
  if (kind == PID_INPUT_FILTERED) {
    systems[kInputBlock] = pidSecondOrderLowPass(1.0, device.filteredInputBandwidth, kPidFilterDamping,
                                                 pidBlockProps("Input", device.filteredInputDelay));
    // The input filter adds to the sum without being offered as the dominant time constant.
    timeConstantSum += 1 / (kPidModelTwoPi * device.filteredInputBandwidth);
  } else if (kind == PID_INPUT_DIRECT) {
    systems[kInputBlock] = TransferFn({1.0}, {1.0}, pidBlockProps("Input", device.directInputDelay));
  } else {
    systems[kInputBlock] = TransferFn({1.0}, {1.0}, pidBlockProps("Input", device.demodInputDelay));
  }
}

void PidModel::buildDemodulator(PidInputSignalType_enum kind) {
  // These inputs bypass the demodulator, so the block is unity without delay and the demodulator
  // settings have no effect.
  if (kind == PID_INPUT_FILTERED || kind == PID_INPUT_DIRECT) {
    systems[kDemodulatorBlock] = TransferFn({1.0}, {1.0}, pidBlockProps("Demodulator", 0));
    return;
  }
  const double tau = settings.demodTimeConstant;
  const double order = static_cast<double>(settings.demodOrder);
  // The stages together attenuate by 3 dB, except on input 3, whose
  // demodulator the PLL reads without that loss.
  const double stageGain = settings.inputSignal == 3 ? 1.0 : std::pow(2.0, -0.5 / order);
  // One stage, raised to the filter order below. For order 4 the stage gain is 2^(-0.125), about
  // 0.917, and its fourth power is 0.707, which is the 3 dB.
  TransferFn block({stageGain}, {tau, 1.0}, TransferFnProps());
  block.power(static_cast<unsigned>(settings.demodOrder));
  // Name and delay are set after power(), so the delay counts once for the whole filter and not
  // once for each stage.
  block.props.name = "Demodulator";
  block.props.delay = device.demodDelay;
  systems[kDemodulatorBlock] = block;
  addCandidate(tau, static_cast<uint64_t>(settings.demodOrder));
}

// The block has a pole at zero from the integral part. A rate of 100 kHz adds 5 µs of delay.
void PidModel::buildPid() {
  const double minimumLimit = 1 / (kPidModelTwoPi * device.dLimitBandwidth);
  // The larger time constant wins, so a setting of 0 gives the fastest D filter the device allows.
  const double w = minimumLimit > settings.dLimitTimeConstant ? minimumLimit : settings.dLimitTimeConstant;
  // Over the denominator s(Ws + 1) the numerator is P(Ws² + s) + I(Ws + 1) + Ds², which sorted by
  // powers gives the three coefficients W·P + D, W·I + P and I.
  const double p = settings.p;
  const double i = settings.i;
  const double d = settings.d;
  // P + I/s + D·s/(W·s + 1) over one denominator; the sampling enters as
  // half a sample of delay.
  systems[kPidBlock] =
      TransferFn({w * p + d, w * i + p, i}, {w, 1.0, 0.0}, pidBlockProps("PID", 0.5 / settings.rate));
}

void PidModel::buildOutput(PidOutputSignalType_enum kind) {
  const double harmonic = static_cast<double>(settings.demodHarmonic);
  // Both harmonic outputs carry the extra delay; the plain ones do not.
  const double slowDelay = device.outputDelay + device.extraOutputDelay;
  switch (kind) {
  case PID_OUTPUT_PLAIN:
  case PID_OUTPUT_PLAIN_OTHER:
    systems[kOutputBlock] = TransferFn({1.0}, {1.0}, pidBlockProps("Output", device.outputDelay));
    break;
  case PID_OUTPUT_HARMONIC:
    systems[kOutputBlock] = TransferFn({harmonic}, {1.0}, pidBlockProps("Output", slowDelay));
    break;
  case PID_OUTPUT_SIGNED_HARMONIC: {
    // The sign turns just when input 3 reads the channel that this output drives.
    // readDeviceConfiguration() refreshes sameChannel for this very pairing.
    const double sign = (settings.inputSignal == 3 && settings.sameChannel) ? -1.0 : 1.0;
    systems[kOutputBlock] = TransferFn({sign * harmonic}, {1.0}, pidBlockProps("Output", slowDelay));
    break;
  }
  case PID_OUTPUT_FILTERED:
    systems[kOutputBlock] = pidSecondOrderLowPass(1.0, device.filteredOutputBandwidth, kPidFilterDamping,
                                                  pidBlockProps("Output", device.filteredOutputDelay));
    break;
  // An output kind without a case of its own passes through with unit gain and no delay.
  default:
    systems[kOutputBlock] = TransferFn({1.0}, {1.0}, pidBlockProps("Output", 0));
    break;
  }
}

// Chooses the model by dutSource, with the coefficients in falling powers of s. Sources 3 to 5
// carry a factor of 360, as their output is a phase in degrees, and the device's phase sign
// applies to sources 3 and 4.
void PidModel::buildDut() {
  const TransferFnProps props = pidBlockProps("DUT", settings.dutDelay);
  const double k = settings.dutGain;
  const double phaseSign = device.invertPhase ? -1.0 : 1.0;
  TransferFn& dut = systems[kDutBlock];
  switch (settings.dutSource) {
  case 0:
    dut = TransferFn({k}, {1.0}, props);
    break;
  case 1: {
    // The time constant of a first-order low pass: a bandwidth of 1 kHz gives about 0.16 ms.
    const double tau = 1 / (kPidModelTwoPi * settings.dutBw);
    dut = TransferFn({k}, {tau, 1.0}, props);
    addCandidate(tau, 1);
    break;
  }
  case 2:
    dut = pidSecondOrderLowPass(k, settings.dutBw, settings.dutDamping, props);
    addCandidate(1 / (kPidModelTwoPi * settings.dutBw), 2);
    break;
  case 3: {
    const double f = settings.dutFcenter;
    // This equals Q/(π·f), and the gain below is 360 times that. For Q = 1000 and f = 1 MHz, tau
    // is about 0.32 ms and the gain about 0.115 in size.
    const double tau = 2 * settings.dutQ / (kPidModelTwoPi * f);
    dut = TransferFn({phaseSign * 360 * settings.dutQ / (boost::math::constants::pi<double>() * f)},
                     {tau, 1.0}, props);
    addCandidate(tau, 1);
    break;
  }
  case 4:
    // A pure integrator, 360/s: an offset of 1 Hz adds 360 degrees each second. It has no time
    // constant to offer as a candidate, so it is counted as an integrator instead.
    dut = TransferFn({phaseSign * 360}, {1.0, 0.0}, props);
    ++integratorCount;
    break;
  case 5: {
    const double tau = 1 / (kPidModelTwoPi * settings.dutBw);
    dut = TransferFn({360 * k}, {tau, 1.0, 0.0}, props);
    ++integratorCount;
    break;
  }
  case 6: {
    // A resonator needs a positive centre frequency.
    if (settings.dutFcenter <= 0) {
      // Keeps the division below finite. settings is the model's own copy, so the caller's value
      // is not altered.
      settings.dutFcenter = 1e-6;
    }
    const double tau = 2 * settings.dutQ / (kPidModelTwoPi * settings.dutFcenter);
    dut = TransferFn({k}, {tau, 1.0}, props);
    addCandidate(tau, 1);
    break;
  }
  default:
    dut = TransferFn({1.0}, {1.0}, props);
    break;
  }
}

const TransferFn& PidModel::getSystemByIdx(uint64_t index) const {
  if (index > 4) {
    QV_THROW(QVException("Unknown system index in PID model."));
  }
  return systems[index];
}

// An unknown index throws instead of falling back to a default; within calculateResponse() the
// exception ends as a logged warning and a false return. The output lookup works the same way.
PidInputSignalType_enum PidModel::getInputSignalType(int64_t index) const {
  const auto kind = device.inputSignalTypes.find(index);
  if (kind == device.inputSignalTypes.end()) {
    QV_THROW(QVException(
        (boost::format("Invalid or not yet supported pid input signal index %ld for device type %s.") %
         index % device.deviceType)
            .str()));
  }
  return kind->second;
}

PidOutputSignalType_enum PidModel::getOutputSignalType(int64_t index) const {
  const auto kind = device.outputSignalTypes.find(index);
  if (kind == device.outputSignalTypes.end()) {
    QV_THROW(QVException(
        (boost::format("Invalid or not yet supported pid output signal index %ld for device type %s.") %
         index % device.deviceType)
            .str()));
  }
  return kind->second;
}

// The whole loop is cut at block 1, which gives the product of all five blocks beginning with the
// PID. Otherwise tfInput and tfOutput choose the section.
TransferFn PidModel::forwardPath(bool wholeLoop) const {
  return wholeLoop ? pidPathProduct(systems, forwardSystemIndices(1, 1))
                   : pidPathProduct(systems, forwardSystemIndices(static_cast<uint64_t>(settings.tfInput),
                                                                  static_cast<uint64_t>(settings.tfOutput)));
}

TransferFn PidModel::feedbackPath(bool wholeLoop) const {
  return wholeLoop ? pidPathProduct(systems, feedbackSystemIndices(1, 1))
                   : pidPathProduct(systems, feedbackSystemIndices(static_cast<uint64_t>(settings.tfInput),
                                                                   static_cast<uint64_t>(settings.tfOutput)));
}

// Lists the blocks after from up to and including to, wrapping round the ring. From 0 to 4 gives
// 1, 2, 3, 4; from 3 to 1 gives 4, 0, 1. Equal ends give all five blocks.
std::vector<uint64_t> forwardSystemIndices(uint64_t from, uint64_t to) {
  const uint64_t last = to > from ? to : to + 5;
  std::vector<uint64_t> indices;
  for (uint64_t i = from + 1; i <= last; ++i) {
    indices.push_back(i % 5);
  }
  return indices;
}

// Lists the blocks that the forward path leaves out, from the one after to round to from itself.
// From 0 to 4 gives 0; from 3 to 1 gives 2, 3. Equal ends give an empty list, so the feedback is
// then unity.
std::vector<uint64_t> feedbackSystemIndices(uint64_t from, uint64_t to) {
  const uint64_t first = to > from ? to + 1 : to + 6;
  std::vector<uint64_t> indices;
  for (uint64_t i = first; i <= from + 5; ++i) {
    indices.push_back(i % 5);
  }
  return indices;
}

} // namespace impl
} // namespace vextro
