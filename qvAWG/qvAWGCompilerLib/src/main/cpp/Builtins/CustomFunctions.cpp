/*
 * Turns a call named in a program into its compiled result. The constructor fills a table from
 * built-in names to member functions and a second one of deprecated names with their replacements.
 * A call is looked up among the built-ins, then among the math functions, which are folded to a
 * constant, and at last among the waveform functions, reached through generate. The members share
 * the helpers at the end, which check the device type, pass on warnings and bring a value into a
 * register. Errors of the math compiler and the waveform generator are rethrown as this class's
 * exceptions.
 */
#include "Builtins/CustomFunctions.hpp"

#include "Builtins/BuiltinSupport.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/NodeAddressMap.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceType.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/WaveformGeneratorException.hpp"
#include "Waveform/Wavetable.hpp"

#include <utility>

namespace vextro {

namespace {

using BuiltinMember = std::shared_ptr<EvalResults> (CustomFunctions::*)(const CustomFunctions::Arguments&,
                                                                        std::shared_ptr<Resources>);

} // namespace

// The configuration is kept by address, not copied, so it must outlive this object. Both wavetable
// and waveformGenerator may be shared with others, while otherCoreWavetable is created here.
CustomFunctions::CustomFunctions(const AWGCompilerConfig& config, const DeviceConstants* deviceConstants,
                                 std::shared_ptr<Wavetable> wavetable,
                                 std::shared_ptr<WaveformGenerator> waveformGenerator,
                                 std::shared_ptr<AsmCommands> asmCommands, MessageCallback messageCallback)
    : config(&config), deviceConstants(deviceConstants), wavetable(std::move(wavetable)),
      otherCoreWavetable(
          std::make_shared<Wavetable>(deviceConstants, 0, config.cacheSize, config.cacheDirectory)),
      waveformGenerator(std::move(waveformGenerator)), asmCommands(std::move(asmCommands)),
      messageCallback(std::move(messageCallback)) {
  // The callback holds this, so otherCoreWavetable must not report anything once this object is
  // gone. Going through warn sends its messages the same way as those of the built-ins.
  otherCoreWavetable->setMessageCallback([this](const std::string& text) { warn(text); });
  // Several names may lead to one member: setSeqIndex runs setID, and setUser runs setUserReg. The
  // table holds no object state, so one static copy serves every instance.
  static const std::pair<const char*, BuiltinMember> table[] = {
      {"setDIO", &CustomFunctions::setDIO},
      {"getDIO", &CustomFunctions::getDIO},
      {"getDIOTriggered", &CustomFunctions::getDIOTriggered},
      {"setID", &CustomFunctions::setID},
      {"setSeqIndex", &CustomFunctions::setID},
      {"prefetch", &CustomFunctions::prefetch},
      {"prefetchIndexed", &CustomFunctions::prefetchIndexed},
      {"playWave", &CustomFunctions::playWave},
      {"playWaveNow", &CustomFunctions::playWaveNow},
      {"playWaveIndexed", &CustomFunctions::playWaveIndexed},
      {"playWaveIndexedNow", &CustomFunctions::playWaveIndexedNow},
      {"playAuxWave", &CustomFunctions::playAuxWave},
      {"playAuxWaveIndexed", &CustomFunctions::playAuxWaveIndexed},
      {"playDIOWave", &CustomFunctions::playDIOWave},
      {"playWaveDIO", &CustomFunctions::playWaveDIO},
      {"playWaveDigTrigger", &CustomFunctions::playWaveDigTrigger},
      {"wait", &CustomFunctions::wait},
      {"waitWave", &CustomFunctions::waitWave},
      {"waitTrigger", &CustomFunctions::waitTrigger},
      {"waitAnaTrigger", &CustomFunctions::waitAnaTrigger},
      {"waitDigTrigger", &CustomFunctions::waitDigTrigger},
      {"waitDIOTrigger", &CustomFunctions::waitDIOTrigger},
      {"waitCntTrigger", &CustomFunctions::waitCntTrigger},
      {"waitOscPhaseOfDemod", &CustomFunctions::waitDemodOscPhase},
      {"waitDemodOscPhase", &CustomFunctions::waitDemodOscPhase},
      {"waitSineOscPhase", &CustomFunctions::waitSineOscPhase},
      {"waitDemodSample", &CustomFunctions::waitDemodSample},
      {"waitPlayQueueEmpty", &CustomFunctions::waitPlayQueueEmpty},
      {"setTrigger", &CustomFunctions::setTrigger},
      {"getTrigger", &CustomFunctions::getTrigger},
      {"getAnaTrigger", &CustomFunctions::getAnaTrigger},
      {"getDigTrigger", &CustomFunctions::getDigTrigger},
      {"setInt", &CustomFunctions::setInt},
      {"setDouble", &CustomFunctions::setDouble},
      {"randomSeed", &CustomFunctions::randomSeed},
      {"generate", &CustomFunctions::generate},
      {"setUser", &CustomFunctions::setUserReg},
      {"getUser", &CustomFunctions::getUserReg},
      {"setUserReg", &CustomFunctions::setUserReg},
      {"getUserReg", &CustomFunctions::getUserReg},
      {"getSweeperLength", &CustomFunctions::getSweeperLength},
      {"setRate", &CustomFunctions::setRate},
      {"setPrecompClear", &CustomFunctions::setPrecompClear},
      {"setWaveDIO", &CustomFunctions::setWaveDIO},
      {"now", &CustomFunctions::now},
      {"at", &CustomFunctions::at},
      {"error", &CustomFunctions::error},
      {"info", &CustomFunctions::info},
      {"lock", &CustomFunctions::lock},
      {"unlock", &CustomFunctions::unlock},
      {"sync", &CustomFunctions::sync},
      {"getCnt", &CustomFunctions::getCnt},
      {"waitQAResultTrigger", &CustomFunctions::waitQAResultTrigger},
      {"getQAResult", &CustomFunctions::getQAResult},
  };
  for (const auto& [name, member] : table) {
    // The stored function is bound to this object, so a copy of the map would still call into the
    // original. The init-capture of member is needed because C++17 does not let a lambda capture a
    // structured binding directly.
    functions.emplace(name,
                      [this, member = member](const Arguments& args, std::shared_ptr<Resources> resources) {
                        return (this->*member)(args, std::move(resources));
                      });
  }
  // These names stay in the function table too, so such a call still compiles after its warning.
  // The number of replacements selects the message in call: one gives 46, two give 47.
  deprecated.emplace("setUser", std::vector<std::string>{"setUserReg"});
  deprecated.emplace("getUser", std::vector<std::string>{"getUserReg"});
  deprecated.emplace("getTrigger", std::vector<std::string>{"getDigTrigger", "getAnaTrigger"});
  deprecated.emplace("waitOscPhaseOfDemod", std::vector<std::string>{"waitDemodOscPhase"});
}

CustomFunctions::~CustomFunctions() = default;

// The math lookup ignores the argument count here, so a name counts as known even when a call of
// it would fail for its number of arguments.
bool CustomFunctions::isFunction(const std::string& name) const {
  return functions.count(name) != 0 || deprecated.count(name) != 0 ||
         mathCompiler.hasFunction(name, 0, true) || waveformGenerator->isFunction(name);
}

// The order of the lookups decides which function wins when a name occurs in more than one group:
// built-in, then math, then waveform.
std::shared_ptr<EvalResults> CustomFunctions::call(const std::string& name, const Arguments& args,
                                                   std::shared_ptr<Resources> resources) {
  // Reset before anything can throw, so that the values of an earlier node write are not taken for
  // those of this call. Only writeNode sets them again.
  lastNodeAddress = -1;
  lastNodeWordCount = -1;
  const auto old = deprecated.find(name);
  if (old != deprecated.end()) {
    const std::vector<std::string>& replacements = old->second;
    if (replacements.size() == 1) {
      warn(ErrorMessages::format(46, name, replacements[0]));
    } else if (replacements.size() == 2) {
      warn(ErrorMessages::format(47, name, replacements[0], replacements[1]));
    } else {
      // Reached for a deprecated name with no replacement or more than two; unlike the other two
      // cases it ends the call.
      throw CustomFunctionsException(ErrorMessages::format(48, name));
    }
  }
  const auto builtin = functions.find(name);
  if (builtin != functions.end()) {
    return builtin->second(args, std::move(resources));
  }
  // The count takes part in the match. abs with two arguments is not found here and goes on to
  // callGenerator, which ends in message 180 unless a waveform function has that name; pow with
  // three is found and fails inside the math compiler.
  if (mathCompiler.hasFunction(name, args.size(), false)) {
    std::vector<double> numbers;
    for (const EvalResultValue& argument : args) {
      // Folding needs every number now, so a value in a register is refused, and so is a string or
      // a waveform.
      if (!isConst(argument)) {
        throw CustomFunctionsException(ErrorMessages::format(59, name));
      }
      numbers.push_back(argument.value.toDouble());
    }
    double folded = 0;
    try {
      folded = mathCompiler.call(name, numbers);
    } catch (const MathCompilerException& e) {
      throw CustomFunctionsException(e.what());
    }
    auto result = emptyResult();
    // The folded number is a plain constant without a register, hence the -1.
    result->addValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(folded), -1);
    return result;
  }
  return callGenerator(name, args, std::move(resources));
}

// Rewrites the call to the form generate takes: f(8, 1) becomes generate("f", 8, 1), so both
// spellings share one set of checks.
std::shared_ptr<EvalResults> CustomFunctions::callGenerator(const std::string& name, const Arguments& args,
                                                            std::shared_ptr<Resources> resources) {
  // Said here, so that a call of an unknown name without arguments is not
  // taken for a waveform function missing its arguments.
  if (!waveformGenerator->isFunction(name)) {
    throw CustomFunctionsValueException(ErrorMessages::format(180, name), 0);
  }
  Arguments named;
  named.emplace_back(VAR_TYPE_STRING, VALUE_KIND_NONE, Value(name), -1);
  named.insert(named.end(), args.begin(), args.end());
  return generate(named, std::move(resources));
}

// Evaluates the waveform function named by the first argument with the values after it. These must
// be known while compiling, because the waveform is produced now and not at run time.
std::shared_ptr<EvalResults> CustomFunctions::generate(const Arguments& args,
                                                       std::shared_ptr<Resources> resources) {
  if (args.empty() || args[0].varType != VAR_TYPE_STRING) {
    throw CustomFunctionsException(ErrorMessages::text(84));
  }
  const std::string function = args[0].value.toString();
  // The name alone counts as one argument, so fewer than two means that the waveform function got
  // none.
  if (args.size() < 2) {
    throw CustomFunctionsException(ErrorMessages::format(74, function));
  }
  WaveformGenerator::Arguments values;
  for (auto argument = args.begin() + 1; argument != args.end(); ++argument) {
    if (isVar(*argument)) {
      throw CustomFunctionsException(ErrorMessages::format(85, function));
    }
    // The samples cannot be computed while a parameter is still open, so a wave marked as
    // depending on it stands in. The return comes at once: arguments after this one are not looked
    // at.
    if (isArgKind(*argument)) {
      auto placeholder = emptyResult();
      placeholder->addValue(VAR_TYPE_WAVE, VALUE_KIND_ARG, Value(std::string()), -1);
      return placeholder;
    }
    values.push_back(argument->value);
  }
  try {
    return waveformGenerator->evaluate(function, values);
  } catch (const WaveformGeneratorValueException& e) {
    // The position reported by the generator is passed on unchanged with the text.
    throw CustomFunctionsValueException(e.what(), e.position);
  } catch (const WaveformGeneratorException& e) {
    throw CustomFunctionsException(e.what());
  }
}

// Message 58 names the function and the device type actually configured, not the one required.
void CustomFunctions::requireDeviceType(const std::string& name, int32_t deviceType) const {
  if (config->deviceType != deviceType) {
    throw CustomFunctionsException(ErrorMessages::format(58, name, deviceTypeToString(config->deviceType)));
  }
}

// Without a callback the message is dropped and compilation goes on.
void CustomFunctions::warn(const std::string& message) const {
  if (messageCallback) {
    messageCallback(message);
  }
}

// Gives the register that holds the argument. A variable already has one and costs no code;
// another value is converted to an integer and loaded into a fresh register, with the load
// appended to the result. The type is not checked, so callers have to rule out strings and
// waveforms themselves.
int32_t CustomFunctions::operand(const EvalResultValue& argument, EvalResults& result) {
  if (isVar(argument)) {
    return argument.reg;
  }
  const int32_t reg = Resources::nextRegister();
  append(result, asmCommands->addi(reg, 0, argument.value.toInt()));
  return reg;
}

} // namespace vextro
