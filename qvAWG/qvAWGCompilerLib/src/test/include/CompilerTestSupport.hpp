#pragma once
// A compiler for one target with a fresh global scope, as a compilation sets
// them up, and the texts the tests compare: the instruction entries as the
// listing writes them and the messages with their kind and line.

#include "AsmListTestSupport.hpp"
#include "CodeGen/Node.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Compiler/Compiler.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "DeviceConstants.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/Wavetable.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

inline AWGCompilerConfig compilerConfig(DeviceType deviceType) {
  AWGCompilerConfig config;
  config.deviceType = deviceType;
  return config;
}

class CompilerTestBed {
public:
  explicit CompilerTestBed(DeviceType deviceType = DEVICE_TYPE_TALUMBO)
      : config(compilerConfig(deviceType)), constants(getDeviceConstants(deviceType)),
        wavetable(std::make_shared<Wavetable>(&constants, config.baseAddress, 0, std::string())),
        compiler(config, &constants, wavetable), scope(std::make_shared<Resources>("global", config)) {}

  /// Parses the source and evaluates its tree in the global scope.
  Compiler::Result run(const std::string& source) { return compiler.evaluate(compiler.parse(source), scope); }

  /// The result of the program's last statement alone, evaluated after the
  /// others.
  Compiler::Result runLast(const std::string& source) {
    const Expression::Ptr_t tree = compiler.parse(source);
    if (tree->type != eSTMTLIST) {
      return compiler.evaluate(tree, scope);
    }
    Expression* list = tree.get();
    while (list->children.back()->type == eSTMTLIST) {
      list = list->children.back().get();
    }
    const Expression::Ptr_t last = list->children.back();
    list->children.pop_back();
    compiler.evaluate(tree, scope);
    return compiler.evaluate(last, scope);
  }

  /// A wave variable bound to a table waveform of n samples 0, 1, ...,
  /// each with marker bits 1.
  std::shared_ptr<Waveform> bindWave(const std::string& name, size_t n) {
    auto waveform = wavetable->newWaveform(name);
    waveform->channels = 1;
    for (size_t i = 0; i < n; ++i) {
      waveform->samples.push_back(static_cast<double>(i));
      waveform->markers.push_back(1);
    }
    scope->addWave(name, waveform->name);
    return waveform;
  }

  AWGCompilerConfig config;
  DeviceConstants constants;
  std::shared_ptr<Wavetable> wavetable;
  Compiler compiler;
  std::shared_ptr<Resources> scope;
};

/// An operand result of one value, as an evaluation hands it to an operation.
inline Compiler::Result operand(int type, Value value, int reg = -1, int kind = VALUE_KIND_NONE) {
  auto result = std::make_shared<EvalResults>();
  result->addValue(type, kind, value, reg);
  return result;
}

inline std::vector<std::string> listing(const Compiler::Result& result) {
  return result ? listing(result->asmList) : std::vector<std::string>{"null result"};
}

/// "error 3: text", "warning 3: text", "info 3: text".
inline std::vector<std::string> messageTexts(const Compiler& compiler) {
  static const char* const kinds[] = {"error", "warning", "info"};
  std::vector<std::string> texts;
  for (const CompilerMessage& message : compiler.messages) {
    texts.push_back(std::string(kinds[message.type]) + " " + std::to_string(message.line) + ": " +
                    message.message);
  }
  return texts;
}

} // namespace testing
} // namespace vextro
