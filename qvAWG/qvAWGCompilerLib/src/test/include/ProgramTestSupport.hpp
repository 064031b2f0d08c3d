#pragma once
// Whole programs through the compile driver, with the configuration the
// AWG module makes for a target, and the texts the tests compare.

#include "Assembler/AsmToString.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/Compiler.hpp"
#include "DeviceConstants.hpp"
#include "VectorTransferCallbacks.hpp"
#include "Waveform/Wavetable.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

/// What the AWG module sets for a core of the target.
inline AWGCompilerConfig moduleConfig(DeviceType deviceType) {
  AWGCompilerConfig config;
  const bool vosket = deviceType == DEVICE_TYPE_VOSKET;
  config.deviceType = deviceType;
  config.waveFormat = vosket ? 1 : 0;
  config.baseAddress = vosket ? 0x80000000 : 0xd0000000;
  config.wideAddressing = vosket;
  return config;
}

/// One text per instruction, without the leading tab; labels with their colon.
inline std::vector<std::string> assemblyLines(const std::vector<Assembler>& instructions) {
  std::vector<std::string> lines;
  for (const Assembler& instruction : instructions) {
    std::string text = asmToString(instruction);
    lines.push_back(!text.empty() && text.front() == '\t' ? text.substr(1) : text);
  }
  return lines;
}

/// A cancel query that answers with the function's answer, counting its calls.
class ScriptedCancel : public CancelCallback {
public:
  explicit ScriptedCancel(std::function<bool(int)> answer) : m_answer(std::move(answer)) {}
  bool cancel() const override { return m_answer(++calls); }
  mutable int calls = 0;

private:
  std::function<bool(int)> m_answer;
};

class ProgramBed {
public:
  explicit ProgramBed(DeviceType deviceType = DEVICE_TYPE_VOSKET,
                      const std::function<void(AWGCompilerConfig&)>& adjust = {})
      : config(adjusted(moduleConfig(deviceType), adjust)), constants(getDeviceConstants(deviceType)),
        wavetable(std::make_shared<Wavetable>(&constants, config.baseAddress, 0, std::string())),
        compiler(config, &constants, wavetable) {}

  std::vector<std::string> compile(const std::string& source) {
    return assemblyLines(compiler.compile(source));
  }

  AWGCompilerConfig config;
  DeviceConstants constants;
  std::shared_ptr<Wavetable> wavetable;
  Compiler compiler;

private:
  static AWGCompilerConfig adjusted(AWGCompilerConfig config,
                                    const std::function<void(AWGCompilerConfig&)>& adjust) {
    if (adjust) {
      adjust(config);
    }
    return config;
  }
};

} // namespace testing
} // namespace vextro
