/*
 * Emits waits for, and reads of, triggers that the script picks by number. Each method validates
 * the number, appends it to a constant's name, and looks up either a bit mask or, on the Vosket
 * paths, a trigger index. Masks feed wtrig through registers, whereas indexes go into stZero or a
 * wtrig node. The two getters share readTrigger, which reduces the trigger word to 0 or 1.
 */
#include "Builtins/CustomFunctions.hpp"

#include "Builtins/BuiltinSupport.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "Compiler/AWGCompilerConfig.hpp"

#include <optional>

namespace vextro {

namespace {

// Both ends count as inside: for the range 1 to 2, indexes 1 and 2 pass while 0 and 3 fail.
bool triggerIndexIn(int32_t index, int32_t first, int32_t last) {
  return index >= first && index <= last;
}

/// Message 178 for the index of a trigger built-in.
std::string badTriggerIndex(const std::string& function, const std::string& accepted) {
  return ErrorMessages::format(178, function, accepted);
}

/// The index of a demodulator or oscillator trigger, from 1 to `last`. Out of
/// range it is none for an argument under analysis (the call emits nothing),
/// else message 178 on the first argument.
std::optional<int32_t> checkedTriggerIndex(const EvalResultValue& argument, const std::string& function,
                                           int32_t last, const std::string& accepted) {
  const int32_t index = argument.value.toInt();
  // The range is tested before the argument kind, so an argument under analysis that already holds
  // a valid index still leads to emitted code.
  if (triggerIndexIn(index, 1, last)) {
    return index;
  }
  if (isArgKind(argument)) {
    return std::nullopt;
  }
  throw CustomFunctionsValueException(badTriggerIndex(function, accepted), 0);
}

} // namespace

// Waits until the chosen analog trigger has the level given by the second argument. Both arguments
// must be constant, because the index selects a constant's name and the level selects the value to
// load at compile time.
std::shared_ptr<EvalResults> CustomFunctions::waitAnaTrigger(const Arguments& args,
                                                             std::shared_ptr<Resources> resources) {
  const std::string name = "waitAnaTrigger";
  requireDeviceType(name, DEVICE_TYPE_TALUMBO);
  if (args.size() != 2 || !isConst(args[0]) || !isConst(args[1])) {
    throw CustomFunctionsException(ErrorMessages::format(52, name));
  }
  auto result = voidResult();
  const int32_t index = args[0].value.toInt();
  if (!triggerIndexIn(index, 1, 2)) {
    // An index still under analysis may be out of range without being an error, so the call then
    // emits nothing. This has to come before the constant lookup, which would otherwise be asked
    // for a name built from that index.
    if (isArgKind(args[0])) {
      return result;
    }
    throw CustomFunctionsException(badTriggerIndex(name, "1 or 2"));
  }
  // The index becomes part of the name: 2 looks up AWG_ANA_TRIGGER2.
  const int32_t mask = predefinedConstant(resources, "AWG_ANA_TRIGGER" + std::to_string(index));
  const int32_t r1 = Resources::nextRegister();
  append(*result, asmCommands->addi(r1, 0, mask));
  const int32_t r2 = Resources::nextRegister();
  // Only the truth value of the second argument counts. With a mask of 4, a true level expects 4
  // and a false one expects 0, in both cases looking at that one bit.
  append(*result, asmCommands->addi(r2, 0, args[1].value.toBool() ? mask : 0));
  append(*result, asmCommands->wtrig(r1, r2));
  return result;
}

// The signature depends on the target: Vosket takes the index alone, other targets take an index
// and a level. The argument count is therefore checked separately in each branch.
std::shared_ptr<EvalResults> CustomFunctions::waitDigTrigger(const Arguments& args,
                                                             std::shared_ptr<Resources> resources) {
  const std::string name = "waitDigTrigger";
  if (config->deviceType == DEVICE_TYPE_VOSKET) {
    if (args.size() != 1) {
      throw CustomFunctionsException(ErrorMessages::format(51, name));
    }
    if (!isConst(args[0])) {
      throw CustomFunctionsException(ErrorMessages::format(52, name));
    }
    const int32_t index = args[0].value.toInt();
    if (!triggerIndexIn(index, 1, 2)) {
      throw CustomFunctionsException(badTriggerIndex(name, "either 1 or 2"));
    }
    auto result = voidResult();
    // Here the constant is an index, not a mask, and stZero adds it to the clear base address.
    // Index 1 looks up AWG_DIG_TRIGGER1_INDEX.
    append(*result, asmCommands->stZero(
                        predefinedConstant(resources, "AWG_DIG_TRIGGER" + std::to_string(index) + "_INDEX")));
    return result;
  }
  if (args.size() != 2 || !isConst(args[0]) || !isConst(args[1])) {
    throw CustomFunctionsException(ErrorMessages::format(52, name));
  }
  const int32_t index = args[0].value.toInt();
  if (!triggerIndexIn(index, 1, 2)) {
    throw CustomFunctionsException(badTriggerIndex(name, "1 or 2"));
  }
  auto result = voidResult();
  const int32_t r = Resources::nextRegister();
  append(*result,
         asmCommands->addi(r, 0, predefinedConstant(resources, "AWG_DIG_TRIGGER" + std::to_string(index))));
  // The second operand is a register number, not a level. For a true level r doubles as the
  // expected value; for a false one register 0 supplies the zero, so no second register is needed.
  append(*result, asmCommands->wtrig(r, args[1].value.toBool() ? r : 0));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitCntTrigger(const Arguments& args,
                                                             std::shared_ptr<Resources> resources) {
  const std::string name = "waitCntTrigger";
  requireDeviceType(name, DEVICE_TYPE_VOSKET);
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::format(54, name));
  }
  if (!isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(52, name));
  }
  // The unsigned cast lets one comparison reject both sides of the range: -1 becomes 4294967295
  // and fails like 2 does. Counters are numbered from 0, unlike the other triggers here.
  const uint32_t counter = static_cast<uint32_t>(args[0].value.toInt());
  if (counter > 1) {
    throw CustomFunctionsException(badTriggerIndex(name, "either 0 or 1"));
  }
  auto result = voidResult();
  // The wait is built as a node, so it must go in through appendNode, not append.
  appendNode(*result, asmCommands->wtrigNode(predefinedConstant(
                          resources, "AWG_CNT_TRIGGER" + std::to_string(counter) + "_INDEX")));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitDemodOscPhase(const Arguments& args,
                                                                std::shared_ptr<Resources> resources) {
  const std::string name = "waitDemodOscPhase";
  requireDeviceType(name, DEVICE_TYPE_TALUMBO);
  // Two arguments are still accepted, but only the first has to be constant. The second draws a
  // warning and is never read.
  if ((args.size() != 1 && args.size() != 2) || !isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, name));
  }
  if (args.size() == 2) {
    warn("second argument to waitDemodOscPhase is deprecated and will be ignored");
  }
  auto result = voidResult();
  const std::optional<int32_t> index = checkedTriggerIndex(args[0], name, 8, "between 1 and 8");
  // No index means an argument under analysis was out of range, so the result goes back without
  // commands.
  if (!index) {
    return result;
  }
  const int32_t r = Resources::nextRegister();
  append(*result, asmCommands->addi(
                      r, 0, predefinedConstant(resources, "AWG_DEMOD_TRIGGER" + std::to_string(*index))));
  // Using r for both operands waits for the masked bit to be set.
  append(*result, asmCommands->wtrig(r, r));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitSineOscPhase(const Arguments& args,
                                                               std::shared_ptr<Resources> resources) {
  const std::string name = "waitSineOscPhase";
  requireDeviceType(name, DEVICE_TYPE_VOSKET);
  if (args.size() != 1 || !isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, name));
  }
  auto result = voidResult();
  const std::optional<int32_t> index = checkedTriggerIndex(args[0], name, 2, "1 or 2");
  if (!index) {
    return result;
  }
  // The sine oscillators are looked up under the demodulator trigger names, so index 2 gives
  // AWG_DEMOD_TRIGGER2_INDEX. As in the Vosket branch of waitDigTrigger, the index selects the
  // address that stZero writes.
  append(*result, asmCommands->stZero(predefinedConstant(resources, "AWG_DEMOD_TRIGGER" +
                                                                        std::to_string(*index) + "_INDEX")));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitDemodSample(const Arguments& args,
                                                              std::shared_ptr<Resources> resources) {
  const std::string name = "waitDemodSample";
  requireDeviceType(name, DEVICE_TYPE_TALUMBO);
  if (args.size() != 1 || !isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, name));
  }
  auto result = voidResult();
  const std::optional<int32_t> index = checkedTriggerIndex(args[0], name, 8, "between 1 and 8");
  if (!index) {
    return result;
  }
  // These masks have their own constant family, apart from the AWG_DEMOD_TRIGGER one used by
  // waitDemodOscPhase; index 8 looks up AWG_DEMODRATE_TRIGGER8.
  const int32_t mask = predefinedConstant(resources, "AWG_DEMODRATE_TRIGGER" + std::to_string(*index));
  // The sample's trigger bit must rise: wait for it set, then for it clear.
  const int32_t r1 = Resources::nextRegister();
  append(*result, asmCommands->addi(r1, 0, mask));
  const int32_t r2 = Resources::nextRegister();
  append(*result, asmCommands->addi(r2, 0, mask));
  const int32_t r3 = Resources::nextRegister();
  append(*result, asmCommands->addi(r3, 0, 0));
  append(*result, asmCommands->wtrig(r1, r2));
  append(*result, asmCommands->wtrig(r1, r3));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::getAnaTrigger(const Arguments& args,
                                                            std::shared_ptr<Resources> resources) {
  const std::string name = "getAnaTrigger";
  requireDeviceType(name, DEVICE_TYPE_TALUMBO);
  if (args.size() != 1 || !isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, name));
  }
  const int32_t index = args[0].value.toInt();
  // Unlike waitAnaTrigger, this throws for an index out of range even when the argument is under
  // analysis.
  if (!triggerIndexIn(index, 1, 2)) {
    throw CustomFunctionsException(badTriggerIndex(name, "1 or 2"));
  }
  auto result = emptyResult();
  readTrigger(*result, predefinedConstant(resources, "AWG_ANA_TRIGGER" + std::to_string(index)), "atzero");
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::getDigTrigger(const Arguments& args,
                                                            std::shared_ptr<Resources> resources) {
  const std::string name = "getDigTrigger";
  if (args.size() != 1 || !isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, name));
  }
  // Only the two digital triggers have a bit in the trigger word, on both targets.
  const int32_t index = args[0].value.toInt();
  if (!triggerIndexIn(index, 1, 2)) {
    throw CustomFunctionsException(badTriggerIndex(name, "1 or 2"));
  }
  auto result = emptyResult();
  // The label prefix differs from the one in getAnaTrigger, which tells the branches of the two
  // getters apart in the assembler text.
  readTrigger(*result, predefinedConstant(resources, "AWG_DIG_TRIGGER" + std::to_string(index)), "dtzero");
  return result;
}

// Appends code that leaves 1 in a new register if a bit of the mask is set in the trigger word,
// else 0, and adds that register to the result as a variable. With mask 4, a word of 6 ands to 4
// and is then set to 1, while a word of 3 ands to 0 and stays 0.
void CustomFunctions::readTrigger(EvalResults& result, int32_t mask, const std::string& labelPrefix) {
  const int32_t r = Resources::nextRegister();
  const int32_t s = Resources::nextRegister();
  append(result, asmCommands->addi(s, 0, mask));
  append(result, asmCommands->ltrig(r));
  append(result, asmCommands->andr(r, s));
  const std::string zero = Resources::newLabel(labelPrefix);
  // When the and gives zero, r already holds the right answer, so the branch skips setRegOne. The
  // label must follow setRegOne directly, or the skip would miss its target.
  append(result, asmCommands->brz(r, zero));
  append(result, asmCommands->setRegOne(r));
  append(result, asmCommands->label(zero));
  result.addValue(VAR_TYPE_VAR, r);
}

} // namespace vextro
