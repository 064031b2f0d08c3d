/*
 * Emits the code that sets, reads and waits for trigger bits given directly as masks, plus the DIO
 * and QA result waits, whose masks are predefined constants. A mask is loaded with addi from
 * register 0 and handed to wtrig, which takes a mask register and a register with the expected
 * value. The DIO wait on Vosket differs: it passes a trigger index as an immediate.
 */
#include "Builtins/CustomFunctions.hpp"

#include "Builtins/BuiltinSupport.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "Compiler/AWGCompilerConfig.hpp"

namespace vextro {

std::shared_ptr<EvalResults> CustomFunctions::setTrigger(const Arguments& args,
                                                         std::shared_ptr<Resources> resources) {
  if (args.size() != 1 || !(isConst(args[0]) || isVar(args[0]))) {
    throw CustomFunctionsException(ErrorMessages::text(174));
  }
  auto result = voidResult();
  // The cores of a Vosket share the trigger outputs, so they set them together.
  if (config->deviceType == DEVICE_TYPE_VOSKET && config->coreCount > 1) {
    append(*result, asmCommands->sync());
  }
  const int32_t reg = operand(args[0], *result);
  append(*result, asmCommands->strig(reg));
  return result;
}

// Reads the trigger word into r and ands it with the mask in place, so the script gets the masked
// bits, not 0 or 1: a word of 7 with mask 6 gives 6.
std::shared_ptr<EvalResults> CustomFunctions::getTrigger(const Arguments& args,
                                                         std::shared_ptr<Resources> resources) {
  if (args.size() != 1 || !isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, "getTrigger"));
  }
  auto result = emptyResult();
  const int32_t r = Resources::nextRegister();
  const int32_t c = Resources::nextRegister();
  append(*result, asmCommands->addi(c, 0, args[0].value.toInt()));
  append(*result, asmCommands->ltrig(r));
  append(*result, asmCommands->andr(r, c));
  result->addValue(VAR_TYPE_VAR, r);
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitTrigger(const Arguments& args,
                                                          std::shared_ptr<Resources> resources) {
  if (args.size() != 2 || !isConst(args[0]) || !isConst(args[1])) {
    throw CustomFunctionsException(ErrorMessages::format(52, "waitTrigger"));
  }
  const int32_t mask = args[0].value.toInt();
  const int32_t value = args[1].value.toInt();
  auto result = voidResult();
  const int32_t m = Resources::nextRegister();
  append(*result, asmCommands->addi(m, 0, mask));
  // Waiting for the whole mask to be set takes one register for both operands. waitTrigger(3, 3)
  // loads 3 once, while waitTrigger(3, 1) loads 3 and 1 and waits for bit 0 set and bit 1 clear.
  if (mask == value) {
    append(*result, asmCommands->wtrig(m, m));
    return result;
  }
  const int32_t v = Resources::nextRegister();
  append(*result, asmCommands->addi(v, 0, value));
  append(*result, asmCommands->wtrig(m, v));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitDIOTrigger(const Arguments& args,
                                                             std::shared_ptr<Resources> resources) {
  requireNoArguments("waitDIOTrigger", args);
  auto result = voidResult();
  if (config->deviceType == DEVICE_TYPE_VOSKET) {
    // The index travels inside the instruction, so this path uses no register.
    append(*result, asmCommands->wtrigi(predefinedConstant(resources, "AWG_MAP_TRIGGER_INDEX")));
    return result;
  }
  const int32_t t = Resources::nextRegister();
  append(*result, asmCommands->addi(t, 0, predefinedConstant(resources, "AWG_MAP_TRIGGER")));
  append(*result, asmCommands->wtrig(t, t));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitQAResultTrigger(const Arguments& args,
                                                                  std::shared_ptr<Resources> resources) {
  requireDeviceType("waitQAResultTrigger", DEVICE_TYPE_TALUMBO);
  requireNoArguments("waitQAResultTrigger", args);
  auto result = voidResult();
  const int32_t t = Resources::nextRegister();
  append(*result, asmCommands->addi(t, 0, predefinedConstant(resources, "AWG_DEMOD_TRIGGER2")));
  append(*result, asmCommands->wtrig(t, t));
  return result;
}

} // namespace vextro
