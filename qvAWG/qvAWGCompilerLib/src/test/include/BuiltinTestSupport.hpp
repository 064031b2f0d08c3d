#pragma once
// A built-in function table set up as a compilation sets it up, the
// arguments the compiler hands it, and the listing of the entries a call
// returns beside entries built by hand, for the tests of the built-ins.

#include "AsmListTestSupport.hpp"
#include "Builtins/CustomFunctions.hpp"
#include "Builtins/CustomFunctionsException.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/Node.hpp"
#include "CodeGen/NodeKind.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "FrontEnd/EvalResults.hpp"
#include "FrontEnd/Resources.hpp"
#include "FrontEnd/VarType.hpp"
#include "Waveform/Signal.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/Wavetable.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

inline AWGCompilerConfig builtinConfig(DeviceType deviceType, uint64_t coreCount, uint64_t coreIndex) {
  AWGCompilerConfig config;
  config.deviceType = deviceType;
  config.coreCount = coreCount;
  config.coreIndex = coreIndex;
  return config;
}

/// The table of one compilation; registers count from 1 and labels from 0
/// again, and every warning is kept.
struct BuiltinBench {
  explicit BuiltinBench(DeviceType deviceType = DEVICE_TYPE_TALUMBO, uint64_t coreCount = 1,
                        uint64_t coreIndex = 0)
      : config(builtinConfig(deviceType, coreCount, coreIndex)), constants(getDeviceConstants(deviceType)),
        scope(std::make_shared<Resources>("global", config)),
        table(std::make_shared<Wavetable>(&constants, 0, 0, "")),
        generator(std::make_shared<WaveformGenerator>(
            table, [this](const std::string& t) { warnings.push_back(t); })),
        commands(std::make_shared<AsmCommands>(deviceType)), builders(deviceType),
        functions(config, &constants, table, generator, commands,
                  [this](const std::string& text) { warnings.push_back(text); }) {
    table->setMessageCallback([this](const std::string& text) { warnings.push_back(text); });
  }

  std::shared_ptr<EvalResults> call(const std::string& name, const CustomFunctions::Arguments& args) {
    return functions.call(name, args, scope);
  }

  /// A waveform read already, under its own name: length frames of that
  /// many channels, every sample holding level.
  std::shared_ptr<Waveform> addWave(const std::string& name, size_t length, uint16_t channels = 1,
                                    double level = 0.5) {
    const Signal signal(HugePageVector<double>(length * channels, level), channels);
    return table->addFileData(name, signal, name + ".csv", Waveform::ORIGIN_FILE_DATA);
  }

  AWGCompilerConfig config;
  DeviceConstants constants;
  std::shared_ptr<Resources> scope;
  std::vector<std::string> warnings;
  std::shared_ptr<Wavetable> table;
  std::shared_ptr<WaveformGenerator> generator;
  std::shared_ptr<AsmCommands> commands;
  /// Builds the expected entries; the table's own builder is not touched.
  AsmCommands builders;
  CustomFunctions functions;
};

inline EvalResultValue constArg(double number, int valueKind = VALUE_KIND_NONE) {
  return EvalResultValue(VAR_TYPE_CONST, valueKind, Value(number), -1);
}
inline EvalResultValue cvarArg(double number) {
  return EvalResultValue(VAR_TYPE_CVAR, VALUE_KIND_NONE, Value(number), -1);
}
/// A run-time value in its register.
inline EvalResultValue varArg(int32_t reg) {
  return EvalResultValue(VAR_TYPE_VAR, VALUE_KIND_NONE, Value(), reg);
}
inline EvalResultValue stringArg(const std::string& text) {
  return EvalResultValue(VAR_TYPE_STRING, VALUE_KIND_NONE, Value(text), -1);
}
inline EvalResultValue waveArg(const std::string& name) {
  return EvalResultValue(VAR_TYPE_WAVE, VALUE_KIND_NONE, Value(name), -1);
}
/// The same value depending on a parameter of a user function under analysis.
inline EvalResultValue asParameter(EvalResultValue argument) {
  argument.valueKind = VALUE_KIND_ARG;
  return argument;
}

inline std::vector<std::string> listing(const EvalResults& results) {
  return listing(results.asmList);
}

/// Entries built by hand, in order: `Expected() << b.addi(1, 0, 5) << b.wtrig(1, 1)`.
struct Expected {
  Expected& operator<<(const Asm& entry) {
    entries.push_back(entry);
    return *this;
  }
  Expected& operator<<(const AsmList& more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return *this;
  }
  operator std::vector<std::string>() const { return listing(entries); }
  std::vector<std::string> lines() const { return listing(entries); }

  AsmList entries;
};

/// What a call raised: the class, the text and, for a value error, the position.
struct BuiltinError {
  std::string kind;
  std::string message;
  uint64_t position = 0;

  bool operator==(const BuiltinError& other) const {
    return kind == other.kind && message == other.message && position == other.position;
  }
};

inline std::ostream& operator<<(std::ostream& out, const BuiltinError& error) {
  return out << error.kind << " \"" << error.message << "\" at " << error.position;
}

inline BuiltinError builtinError(const std::function<void()>& call) {
  try {
    call();
  } catch (const CustomFunctionsValueException& e) {
    return {"value", e.what(), e.position};
  } catch (const CustomFunctionsException& e) {
    return {"error", e.what(), 0};
  }
  return {"none", "", 0};
}

inline BuiltinError callError(const std::string& message) {
  return {"error", message, 0};
}
inline BuiltinError valueError(const std::string& message, uint64_t position) {
  return {"value", message, position};
}

} // namespace testing
} // namespace vextro
