/*
 * Translates a device type name into the delays, bandwidths, rates and signal kinds that the PID
 * model works with. setDeviceType() looks up the constant table of the matching family and copies
 * it into the DeviceParams fields, so later readers need no knowledge of families. An unknown name
 * is logged and ends in an exception.
 */
#include "CoreModule/PidAdvisor/DeviceParams.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <map>

namespace vextro {
namespace impl {

namespace {

// The tables below fill this by position. Most fields are doubles, so a field moved or inserted
// here shifts the values without a compile error unless each table changes too.
struct PidDeviceFamily {
  double filteredInputDelay;
  double filteredInputBandwidth;
  double filteredOutputDelay;
  double filteredOutputBandwidth;
  double demodInputDelay;
  double directInputDelay;
  double demodDelay;
  double outputDelay;
  double extraOutputDelay;
  double dLimitBandwidth;
  double pidRate;
  double maxFrequency;
  bool invertPhase;
  std::map<int64_t, int64_t> inputs;
  std::map<int64_t, int64_t> outputs;
};

// clang-format off
// Columns: filtered input delay and bandwidth, filtered output delay and
// bandwidth, demodulator-input, direct-input, demodulator, output and extra
// output delay, D-limit bandwidth, PID rate, highest model frequency, phase
// inversion; then input index -> kind and output index -> kind.
const PidDeviceFamily kPidFamilyPellas = {
    1e-6, 100000, 1.1e-6, 7e6, 2e-7, 2e-8, 1.2e-6, 2e-7, 1.6e-7, 1.4e7, 14062500, 6e8, true,
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 8}, {7, 9}},
    {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {7, 4}, {11, 0}}};
// Index gaps are deliberate entries in the maps: output 1 is absent here, so it gets no signal
// kind at all.
const PidDeviceFamily kPidFamilyOndra = {
    8e-7, 5e6, 4e-6, 120000, 2.5e-7, 5.5e-8, 8.5e-7, 5e-7, 3.1e-7, 4.28e6, 2142857.1428571427, 5e6, true,
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 8}, {7, 9}},
    {{0, 0}, {2, 1}, {3, 2}, {5, 3}, {7, 4}}};
const PidDeviceFamily kPidFamilyTarvoPll = {
    4.89e-6, 100000, 1.1e-6, 200000, 1.01e-7, 2.4e-8, 1.533e-6, 2e-6, 2e-7, 1e6, 1842105.2631578948, 5e7,
    false,
    {{3, 0}},
    {{0, 1}}};
const PidDeviceFamily kPidFamilyTarvo = {
    1e-6, 100000, 1.1e-6, 200000, 2e-7, 2.4e-8, 4.8e-6, 2e-6, 3e-7, 1e6, 426000, 5e7, true,
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}},
    {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 5}}};
// clang-format on

// The first matching rule decides; null when none does.
const PidDeviceFamily* pidDeviceFamilyOf(const std::string& type) {
  if (boost::starts_with(type, "Pellas")) {
    return &kPidFamilyPellas;
  }
  if (boost::starts_with(type, "Ondra")) {
    return &kPidFamilyOndra;
  }
  // Must stay ahead of the "Tarvo" prefix rule, which would match this name as well. The Tarvo
  // comparisons ignore case, while the Pellas and Ondra prefixes are case-sensitive.
  if (boost::iequals(type, "TarvoPLL")) {
    return &kPidFamilyTarvoPll;
  }
  if (boost::istarts_with(type, "Tarvo") || boost::iequals(type, "DEFAULT")) {
    return &kPidFamilyTarvo;
  }
  return nullptr;
}

} // namespace

// The name is stored and both maps are emptied before the lookup. When the type is unknown, the
// exception therefore leaves the new name, empty maps and the previous numeric values.
void DeviceParams::setDeviceType(const std::string& type) {
  deviceType = type;
  inputSignalTypes.clear();
  outputSignalTypes.clear();
  const PidDeviceFamily* family = pidDeviceFamilyOf(type);
  if (family == nullptr) {
    QV_LOG(error) << "Device has unknown device type '" << type << "'.";
    QV_THROW(QVAPIException("Unknown device type."));
  }
  filteredInputDelay = family->filteredInputDelay;
  filteredInputBandwidth = family->filteredInputBandwidth;
  filteredOutputDelay = family->filteredOutputDelay;
  filteredOutputBandwidth = family->filteredOutputBandwidth;
  demodInputDelay = family->demodInputDelay;
  directInputDelay = family->directInputDelay;
  demodDelay = family->demodDelay;
  outputDelay = family->outputDelay;
  extraOutputDelay = family->extraOutputDelay;
  dLimitBandwidth = family->dLimitBandwidth;
  pidRate = family->pidRate;
  maxFrequency = family->maxFrequency;
  invertPhase = family->invertPhase;
  // The cast is unchecked, so the numbers in the tables must agree with the enum's values.
  for (const auto& entry : family->inputs) {
    inputSignalTypes[entry.first] = static_cast<PidInputSignalType_enum>(entry.second);
  }
  for (const auto& entry : family->outputs) {
    outputSignalTypes[entry.first] = static_cast<PidOutputSignalType_enum>(entry.second);
  }
}

} // namespace impl
} // namespace vextro
