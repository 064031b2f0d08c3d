#pragma once
// A waveform generator on a fresh table of the Talumbo target that records
// its warnings, for the tests of the waveform functions.

#include "DeviceConstants.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/Wavetable.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

struct GeneratorBench {
  GeneratorBench()
      : constants(getDeviceConstants(DEVICE_TYPE_TALUMBO)),
        table(std::make_shared<Wavetable>(&constants, 0, 0, "")),
        generator(table, [this](const std::string& text) { warnings.push_back(text); }) {
    table->setMessageCallback([this](const std::string& text) { warnings.push_back(text); });
  }

  /// The waveform a call makes or reuses.
  std::shared_ptr<Waveform> call(const std::string& name, const std::vector<Value>& arguments) {
    return generator.call(name, arguments);
  }
  /// Its name, the argument a later call passes.
  Value wave(const std::string& name, const std::vector<Value>& arguments) {
    return Value(call(name, arguments)->name);
  }

  DeviceConstants constants;
  std::shared_ptr<Wavetable> table;
  std::vector<std::string> warnings;
  WaveformGenerator generator;
};

} // namespace testing
} // namespace vextro
