/*
 * Compiles the built-ins that read or write digital I/O, user registers, counters and results, and
 * those that set the rate, clear the precompensation, lock waveforms or reseed the random engine.
 * Each one checks the device type where it matters, then the arguments, and only then builds a
 * result, so a refused call emits nothing. Reads load into a fresh register and return it as a
 * variable, writes append instructions, and a few append a node in place of a read or write. Range
 * checks skip a function parameter, whose value is not known yet.
 */
#include "Builtins/CustomFunctions.hpp"

#include "Builtins/BuiltinAddresses.hpp"
#include "Builtins/BuiltinSupport.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "Waveform/RandomEngine.hpp"
#include "Waveform/Wavetable.hpp"

namespace vextro {

namespace {

/// User registers 0 to 15.
constexpr int32_t userRegisterNumbers = 16;
/// The code that tells the host a user register changed.
constexpr int32_t userRegisterChanged = 11;

// Both ends are tested because the number is signed: 0 and 15 pass, -1 and 16 do not.
bool isUserRegister(int32_t n) {
  return n >= 0 && n < userRegisterNumbers;
}

/// The waveform a lock or unlock names, with the call's messages for a
/// wrong count, a wrong type and a missing waveform.
std::shared_ptr<Waveform> namedWaveform(const CustomFunctions::Arguments& args, int countCode, int typeCode,
                                        const Wavetable& wavetable) {
  // The count is tested first, since the lines below read args[0]. Only an argument of the wave
  // type is accepted, and the waveform must already be in the table, so callers never get a null
  // pointer.
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::text(countCode));
  }
  if (args[0].varType != VAR_TYPE_WAVE) {
    throw CustomFunctionsException(ErrorMessages::text(typeCode));
  }
  const std::string name = args[0].value.toString();
  std::shared_ptr<Waveform> waveform = wavetable.getWaveform(name);
  if (!waveform) {
    throw CustomFunctionsValueException(ErrorMessages::format(188, name), 0);
  }
  return waveform;
}

} // namespace

// Accepts a constant or a variable. The operand helper is handed the result before the output
// instruction is appended, so whatever it needs to load the value stands ahead of its use.
std::shared_ptr<EvalResults> CustomFunctions::setDIO(const Arguments& args,
                                                     std::shared_ptr<Resources> resources) {
  if (args.size() != 1 || !(isConst(args[0]) || isVar(args[0]))) {
    throw CustomFunctionsException(ErrorMessages::format(54, "setDIO"));
  }
  auto result = voidResult();
  const int32_t reg = operand(args[0], *result);
  append(*result, asmCommands->sdio(reg));
  return result;
}

// The value is read when the program runs, so the result is a variable bound to the new register
// and not a constant.
std::shared_ptr<EvalResults> CustomFunctions::getDIO(const Arguments& args,
                                                     std::shared_ptr<Resources> resources) {
  requireNoArguments("getDIO", args);
  auto result = emptyResult();
  const int32_t r = Resources::nextRegister();
  append(*result, asmCommands->ldio(r));
  result->addValue(VAR_TYPE_VAR, r);
  return result;
}

// Works like getDIO, with the instruction for the triggered value in place of the direct one.
std::shared_ptr<EvalResults> CustomFunctions::getDIOTriggered(const Arguments& args,
                                                              std::shared_ptr<Resources> resources) {
  requireNoArguments("getDIOTriggered", args);
  auto result = emptyResult();
  const int32_t r = Resources::nextRegister();
  append(*result, asmCommands->ldiotrig(r));
  result->addValue(VAR_TYPE_VAR, r);
  return result;
}

// Takes its argument the way setDIO does, through a register from the operand helper.
std::shared_ptr<EvalResults> CustomFunctions::setID(const Arguments& args,
                                                    std::shared_ptr<Resources> resources) {
  if (args.size() != 1 || !(isConst(args[0]) || isVar(args[0]))) {
    throw CustomFunctionsException(ErrorMessages::format(54, "setID"));
  }
  auto result = emptyResult();
  const int32_t reg = operand(args[0], *result);
  append(*result, asmCommands->sdi(reg));
  return result;
}

// Stores the value and then tells the host which register changed. The register number has to be a
// constant, because it becomes part of the instruction, while the value may be a constant or a
// variable.
std::shared_ptr<EvalResults> CustomFunctions::setUserReg(const Arguments& args,
                                                         std::shared_ptr<Resources> resources) {
  if (args.size() != 2) {
    throw CustomFunctionsException(ErrorMessages::text(172));
  }
  if (!isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::text(170));
  }
  const int32_t n = args[0].value.toInt();
  // A parameter passes unchecked here because its value is not settled yet; a real constant must
  // be 0 to 15.
  if (!isArgKind(args[0]) && !isUserRegister(n)) {
    throw CustomFunctionsValueException(ErrorMessages::text(171), 1);
  }
  auto result = voidResult();
  const int32_t b = Resources::nextRegister();
  if (isVar(args[1])) {
    // A variable already sits in a register and is stored straight from there. A constant goes
    // through b first.
    append(*result, asmCommands->suser(args[1].reg, n));
  } else if (isConst(args[1])) {
    append(*result, asmCommands->addi(b, 0, args[1].value.toInt()));
    append(*result, asmCommands->suser(b, n));
  } else {
    throw CustomFunctionsException(ErrorMessages::text(173));
  }
  // Register b is reused, which works because each value is stored before the next is loaded. For
  // setUserReg(3, 7) it holds 7, then the code 11, then the number 3.
  append(*result, asmCommands->addi(b, 0, userRegisterChanged));
  append(*result, asmCommands->suser(b, userAddress::requestCode));
  append(*result, asmCommands->addi(b, 0, n));
  append(*result, asmCommands->suser(b, userAddress::requestAddress));
  // The trap comes last, so that the code and the register number are both in place when it is
  // raised.
  append(*result, asmCommands->trap());
  return result;
}

// Reads a user register into a new register. As in setUserReg, the number must be a constant from
// 0 to 15 unless it is a parameter.
std::shared_ptr<EvalResults> CustomFunctions::getUserReg(const Arguments& args,
                                                         std::shared_ptr<Resources> resources) {
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::text(86));
  }
  if (!isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, "getUserReg"));
  }
  const int32_t n = args[0].value.toInt();
  if (!isArgKind(args[0]) && !isUserRegister(n)) {
    throw CustomFunctionsValueException(ErrorMessages::text(87), 1);
  }
  auto result = emptyResult();
  const int32_t r = Resources::nextRegister();
  append(*result, asmCommands->luser(r, n));
  if (config->deviceType == DEVICE_TYPE_VOSKET) {
    // On this device the read is followed by a write to the wait address. It uses a second
    // register, because loading the count into r would overwrite the value just read.
    const int32_t e = Resources::nextRegister();
    append(*result, asmCommands->addi(e, 0, deviceConstants->userRegReadFollowUp));
    append(*result, asmCommands->suser(e, userAddress::waitCyclesVosket));
  }
  result->addValue(VAR_TYPE_VAR, r);
  return result;
}

// The sweep count is kept in a user register, so this reads it with the same instruction as
// getUserReg. The register's number is not fixed here but looked up as a predefined constant; for
// argument 1 it is AWG_USERREG_SWEEP_COUNT0.
std::shared_ptr<EvalResults> CustomFunctions::getSweeperLength(const Arguments& args,
                                                               std::shared_ptr<Resources> resources) {
  requireDeviceType("getSweeperLength", DEVICE_TYPE_TALUMBO);
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::text(90));
  }
  if (!isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, "getSweeperLength"));
  }
  const int32_t n = args[0].value.toInt();
  if (!isArgKind(args[0]) && n != 1) {
    throw CustomFunctionsValueException(ErrorMessages::text(91), 1);
  }
  const int32_t countRegister =
      predefinedConstant(resources, n == 2 ? "AWG_USERREG_SWEEP_COUNT1" : "AWG_USERREG_SWEEP_COUNT0");
  auto result = emptyResult();
  const int32_t r = Resources::nextRegister();
  append(*result, asmCommands->luser(r, countRegister));
  result->addValue(VAR_TYPE_VAR, r);
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::getCnt(const Arguments& args,
                                                     std::shared_ptr<Resources> resources) {
  requireDeviceType("getCnt", DEVICE_TYPE_VOSKET);
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::format(54, "getCnt"));
  }
  if (!isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(51, "getCnt"));
  }
  const int32_t n = args[0].value.toInt();
  // The cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused like any
  // number from counterCount upwards.
  if (!isArgKind(args[0]) && static_cast<uint32_t>(n) >= deviceConstants->counterCount) {
    throw CustomFunctionsValueException(ErrorMessages::text(89), 1);
  }
  auto result = emptyResult();
  const int32_t r = Resources::nextRegister();
  append(*result, asmCommands->lcnt(r, n));
  result->addValue(VAR_TYPE_VAR, r);
  return result;
}

// Takes no arguments and loads from a fixed address with ld, not with the user register
// instruction the other reads here use.
std::shared_ptr<EvalResults> CustomFunctions::getQAResult(const Arguments& args,
                                                          std::shared_ptr<Resources> resources) {
  requireDeviceType("getQAResult", DEVICE_TYPE_TALUMBO);
  requireNoArguments("getQAResult", args);
  auto result = emptyResult();
  const int32_t r = Resources::nextRegister();
  append(*result, asmCommands->ld(r, userAddress::qaResult));
  result->addValue(VAR_TYPE_VAR, r);
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::setRate(const Arguments& args,
                                                      std::shared_ptr<Resources> resources) {
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::text(167));
  }
  if (!isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::text(166));
  }
  auto result = emptyResult();
  // The rate has to be a constant because it is stored in the node. Its range is not checked here;
  // the number is passed on as it was written.
  appendNode(*result, asmCommands->rateNode(args[0].value.toInt()));
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::setPrecompClear(const Arguments& args,
                                                              std::shared_ptr<Resources> resources) {
  requireDeviceType("setPrecompClear", DEVICE_TYPE_VOSKET);
  if (args.size() != 1) {
    throw CustomFunctionsException(ErrorMessages::text(169));
  }
  if (!isConst(args[0])) {
    throw CustomFunctionsException(ErrorMessages::text(168));
  }
  auto result = emptyResult();
  // The argument is reduced to true or false first, so the node receives 1 or 0 and no other
  // number.
  appendNode(*result, asmCommands->setPrecompNode(args[0].value.toBool() ? 1 : 0));
  return result;
}

// Finds the waveform by name and hands it to a lock node. The two numbers are the messages for a
// wrong count and a wrong type, which differ from those of unlock.
std::shared_ptr<EvalResults> CustomFunctions::lock(const Arguments& args,
                                                   std::shared_ptr<Resources> resources) {
  requireDeviceType("lock", DEVICE_TYPE_TALUMBO);
  const std::shared_ptr<Waveform> waveform = namedWaveform(args, 100, 101, *wavetable);
  auto result = emptyResult();
  appendNode(*result, asmCommands->lockNode(waveform));
  return result;
}

// The counterpart of lock, with the same lookup. It does not check whether the waveform was locked
// before.
std::shared_ptr<EvalResults> CustomFunctions::unlock(const Arguments& args,
                                                     std::shared_ptr<Resources> resources) {
  requireDeviceType("unlock", DEVICE_TYPE_TALUMBO);
  const std::shared_ptr<Waveform> waveform = namedWaveform(args, 182, 183, *wavetable);
  auto result = emptyResult();
  appendNode(*result, asmCommands->unlockNode(waveform));
  return result;
}

// Takes effect while the program is being compiled: the engine is reseeded at once and the result
// returned is empty, so no instruction reaches the program.
std::shared_ptr<EvalResults> CustomFunctions::randomSeed(const Arguments& args,
                                                         std::shared_ptr<Resources> resources) {
  if (!args.empty()) {
    throw CustomFunctionsException(ErrorMessages::format(144, "randomSeed", 0, args.size()));
  }
  // The temporary lives until the end of the statement and so spans the whole seeding call.
  RandomEngineLock().seedFromDevice();
  return emptyResult();
}

} // namespace vextro
