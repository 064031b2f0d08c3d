/*
 * Turns the timing built-ins into assembler commands: each method checks its arguments, and where
 * needed the device type, then appends commands to a fresh result and returns it. Outside Vosket a
 * timed wait has two parts, a store that sets the count or time and a wtrig that blocks on the
 * matching trigger mask, while Vosket needs only the store of the cycle count. Temporary values go
 * into registers drawn from Resources::nextRegister.
 */
#include "Builtins/CustomFunctions.hpp"

#include "Builtins/BuiltinAddresses.hpp"
#include "Builtins/BuiltinSupport.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"

namespace vextro {

// The kind of the argument decides the output. One under analysis yields an empty result, a
// variable is stored from its own register at run time, and a constant is resolved here, which
// lets short waits become plain nops. A boolean only draws a warning and then goes through the
// same tests.
std::shared_ptr<EvalResults> CustomFunctions::wait(const Arguments& args,
                                                   std::shared_ptr<Resources> resources) {
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::format(54, "wait"));
  }
  const EvalResultValue& cycles = args[0];
  auto result = voidResult();
  if (cycles.valueKind == VALUE_KIND_BOOL) {
    warn(ErrorMessages::format(45, "wait"));
  }
  if (isArgKind(cycles)) {
    return result;
  }
  const bool vosket = config->deviceType == DEVICE_TYPE_VOSKET;
  if (isVar(cycles)) {
    if (vosket) {
      append(*result, asmCommands->suser(cycles.reg, userAddress::waitCyclesVosket));
    } else {
      const int32_t r = Resources::nextRegister();
      // The mask is loaded before the count is stored, so wtrig follows the store directly. One
      // register serves as both mask and expected value, which makes the wait end once the masked
      // bits are set.
      append(*result, asmCommands->addi(r, 0, predefinedConstant(resources, "AWG_WAIT_TRIGGER")));
      append(*result, asmCommands->suser(cycles.reg, userAddress::waitCyclesTalumbo));
      append(*result, asmCommands->wtrig(r, r));
    }
    return result;
  }
  if (!isConst(cycles)) {
    throw CustomFunctionsException(ErrorMessages::format(54, "wait"));
  }
  const double x = cycles.value.toDouble();
  // The sign is tested on the double, before the conversion to an integer, so -0.5 is rejected
  // too.
  if (x < 0) {
    throw CustomFunctionsValueException(ErrorMessages::text(187), 0);
  }
  if (vosket) {
    const int32_t e = Resources::nextRegister();
    append(*result, asmCommands->addi(e, 0, cycles.value.toInt()));
    append(*result, asmCommands->suser(e, userAddress::waitCyclesVosket));
    return result;
  }
  const uint32_t overhead = deviceConstants->waitOverheadCycles;
  // With an overhead of 4, wait(4) becomes four nops, wait(0) emits nothing, and wait(6) goes on
  // to store a count of 2. This branch also keeps counts below the overhead away from the unsigned
  // subtraction, which would wrap.
  if (x <= overhead) {
    for (int32_t k = cycles.value.toInt(); k > 0; --k) {
      append(*result, asmCommands->nop());
    }
    return result;
  }
  const int32_t e = Resources::nextRegister();
  append(*result, asmCommands->addi(e, 0, predefinedConstant(resources, "AWG_WAIT_TRIGGER")));
  const int32_t f = Resources::nextRegister();
  // The count is a 32-bit word, so the overhead comes off its unsigned reading.
  append(*result, asmCommands->addi(f, 0, static_cast<uint32_t>(cycles.value.toInt()) - overhead));
  append(*result, asmCommands->suser(f, userAddress::waitCyclesTalumbo));
  append(*result, asmCommands->wtrig(e, e));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::at(const Arguments& args,
                                                 std::shared_ptr<Resources> resources) {
  requireDeviceType("at", DEVICE_TYPE_TALUMBO);
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::format(54, "at"));
  }
  if (args[0].valueKind == VALUE_KIND_BOOL) {
    warn(ErrorMessages::format(45, "at"));
  }
  if (!(isConst(args[0]) || isVar(args[0]))) {
    throw CustomFunctionsException(ErrorMessages::format(54, "at"));
  }
  auto result = emptyResult();
  // operand is handed the result as well, so it has to run before the store that reads its
  // register.
  const int32_t reg = operand(args[0], *result);
  append(*result, asmCommands->suser(reg, userAddress::timeTrigger));
  const int32_t t = Resources::nextRegister();
  append(*result, asmCommands->addi(t, 0, predefinedConstant(resources, "AWG_TIME_TRIGGER")));
  append(*result, asmCommands->wtrig(t, t));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::now(const Arguments& args,
                                                  std::shared_ptr<Resources> resources) {
  requireDeviceType("now", DEVICE_TYPE_TALUMBO);
  requireNoArguments("now", args);
  auto result = emptyResult();
  // Register 0 serves as a constant zero, so nothing has to be loaded for this store.
  append(*result, asmCommands->suser(0, userAddress::timeReset));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitWave(const Arguments& args,
                                                       std::shared_ptr<Resources> resources) {
  requireNoArguments("waitWave", args);
  auto result = voidResult();
  append(*result, asmCommands->wwvf());
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::sync(const Arguments& args,
                                                   std::shared_ptr<Resources> resources) {
  requireNoArguments("sync", args);
  auto result = voidResult();
  // Vosket gets the plain sync instruction. Other targets get a node, which goes in through
  // appendNode rather than append.
  if (config->deviceType == DEVICE_TYPE_VOSKET) {
    append(*result, asmCommands->sync());
  } else {
    appendNode(*result, asmCommands->syncNode());
  }
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::waitPlayQueueEmpty(const Arguments& args,
                                                                 std::shared_ptr<Resources> resources) {
  requireDeviceType("waitPlayQueueEmpty", DEVICE_TYPE_VOSKET);
  requireNoArguments("waitPlayQueueEmpty", args);
  auto result = voidResult();
  append(*result, asmCommands->wprf());
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::playWaveDIO(const Arguments& args,
                                                          std::shared_ptr<Resources> resources) {
  requireDeviceType("playWaveDIO", DEVICE_TYPE_VOSKET);
  requireNoArguments("playWaveDIO", args);
  auto result = voidResult();
  append(*result, asmCommands->wvft());
  return result;
}

} // namespace vextro
