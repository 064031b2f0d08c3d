// The indexed forms of playWave, playWaveNow, playAuxWave and prefetch:
// a stretch of the group's waveform from an offset, of a const length.

#include "Builtins/BuiltinSupport.hpp"
#include "Builtins/CustomFunctions.hpp"
#include "Builtins/PlayArguments.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/Node.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/Wavetable.hpp"

namespace vextro {

namespace {

// The value 1 has no constant: playWaveIndexed passes it, and indexedPlayName reaches that name
// through its default case.
constexpr int kindPrefetchIndexed = 0;
constexpr int kindAuxIndexed = 2;
constexpr int kindIndexedNow = 3;

std::string indexedPlayName(int kind) {
  switch (kind) {
  case kindPrefetchIndexed:
    return "prefetchIndexed";
  case kindAuxIndexed:
    return "playAuxWaveIndexed";
  case kindIndexedNow:
    return "playWaveIndexedNow";
  default:
    return "playWaveIndexed";
  }
}

} // namespace

std::shared_ptr<EvalResults> CustomFunctions::prefetchIndexed(const Arguments& args,
                                                              std::shared_ptr<Resources>) {
  return playIndexedCommon(args, kindPrefetchIndexed);
}

std::shared_ptr<EvalResults> CustomFunctions::playWaveIndexed(const Arguments& args,
                                                              std::shared_ptr<Resources>) {
  return playIndexedCommon(args, 1);
}

std::shared_ptr<EvalResults> CustomFunctions::playAuxWaveIndexed(const Arguments& args,
                                                                 std::shared_ptr<Resources>) {
  return playIndexedCommon(args, kindAuxIndexed);
}

std::shared_ptr<EvalResults> CustomFunctions::playWaveIndexedNow(const Arguments& args,
                                                                 std::shared_ptr<Resources>) {
  return playIndexedCommon(args, kindIndexedNow);
}

// Shared body of the four indexed forms. It parses the arguments, combines this core's group into
// one waveform, checks the stretch against its length, brings the offset into a register, and then
// emits a play, a prefetch or a dummy play. A length of zero or an item that depends on a
// parameter ends it early with a result without entries.
std::shared_ptr<EvalResults> CustomFunctions::playIndexedCommon(const Arguments& args, int kind) {
  const std::string name = indexedPlayName(kind);
  // A prefetch brings in exactly what the same playWaveIndexed plays.
  const std::string combiningName = kind == kindPrefetchIndexed ? "playWaveIndexed" : name;
  const bool aux = kind == kindAuxIndexed;
  if (aux) {
    requireDeviceType(name, DEVICE_TYPE_TALUMBO);
  }
  if (args.size() < 3) {
    throw CustomFunctionsException(ErrorMessages::format(50, name, 3, args.size()));
  }
  auto result = voidResult();
  const PlayArguments parsed = parsePlayArguments(args, true, aux ? auxiliaryMode : ordinaryMode, name);
  // An auxiliary play needs a rate above 4; 4 itself is refused.
  if (aux && parsed.rate <= 4) {
    throw CustomFunctionsException(ErrorMessages::format(135, name));
  }
  if (!parsed.offset || !parsed.length) {
    throw CustomFunctionsException(ErrorMessages::format(127, name));
  }
  const EvalResultValue& offset = *parsed.offset;
  const EvalResultValue& lengthArgument = *parsed.length;
  if (!isConst(lengthArgument)) {
    throw CustomFunctionsException(ErrorMessages::format(129, name));
  }
  // A negative length turns into a huge unsigned one, -1 into 4294967295, so the check against the
  // waveform finds it too long.
  const auto length = static_cast<uint32_t>(lengthArgument.value.toInt());
  // Not an error: the call warns and compiles to nothing.
  if (length == 0) {
    warn(ErrorMessages::format(131, name));
    return result;
  }

  // These values remain when this core's group is empty: register 0, no outputs and no waveform.
  int32_t offsetRegister = 0;
  int32_t mask = noOutputs;
  std::shared_ptr<Waveform> waveform;
  const std::vector<PlayItem>& items = parsed.groups.at(config->coreIndex);
  if (!items.empty()) {
    if (hasParameterItem(items)) {
      return result;
    }
    Arguments waveforms;
    // Auxiliary plays take their slots from a helper and use one fixed mask, whereas the other
    // forms work out the mask item by item.
    if (aux) {
      waveforms = auxiliarySlots(items);
      mask = auxiliaryOutputs;
    } else {
      for (size_t k = 0; k < items.size(); ++k) {
        if (!isConst(items[k].argument)) {
          waveforms.push_back(items[k].argument);
        }
        // An item with an empty text clears no outputs, though if it is not a constant it keeps
        // its place among the waveforms.
        if (!items[k].argument.value.toString().empty()) {
          clearItemOutputs(mask, k, items[k]);
        }
      }
    }
    waveform = groupWaveform(waveforms, aux ? config->channelCountMode2 : config->channelCount, aux,
                             combiningName, 0, false);
    const uint64_t available = waveform->length();
    // The length is the last argument and the offset the one before it, counted from zero: with
    // three arguments they are at 2 and 1.
    const uint64_t lengthPosition = args.size() - 1;
    // Numbers a parameter stands for are checked once the call is compiled.
    if (!isArgKind(lengthArgument) && available < length) {
      throw CustomFunctionsValueException(ErrorMessages::format(128, name), lengthPosition);
    }
    wavetable->prepareWaveform(waveform);
    if (isConst(offset)) {
      const int32_t start = offset.value.toInt();
      if (!isArgKind(offset)) {
        // Compared as unsigned, so a negative offset counts as beyond the end. An offset equal to
        // the length passes here and is caught by the next check, as the stretch has at least one
        // sample.
        if (available < static_cast<uint32_t>(start)) {
          throw CustomFunctionsValueException(ErrorMessages::format(126, name), lengthPosition - 1);
        }
        // The sum is formed in 64 bits so that it cannot wrap. With 1000 samples, offset 900 and
        // length 200 give 1100, which is refused.
        if (!isArgKind(lengthArgument) && available < uint64_t{static_cast<uint32_t>(start)} + length) {
          throw CustomFunctionsValueException(ErrorMessages::format(128, name), lengthPosition);
        }
      }
      // A constant offset is loaded into a register too, so the play or prefetch below takes its
      // offset the same way in both cases.
      offsetRegister = Resources::nextRegister();
      append(*result, asmCommands->addi(offsetRegister, 0, start));
      appendNode(*result, asmCommands->setVarNode(offsetRegister));
    } else if (isVar(offset)) {
      offsetRegister = offset.reg;
    } else {
      throw CustomFunctionsException(ErrorMessages::format(130, name));
    }
  }
  // The waveform is still null here if this core's group was empty.
  checkMinimumLength(waveform);
  checkAlignment(waveform);

  // With wide addressing a play is emitted even without a waveform. A prefetch without one adds
  // nothing in that case.
  if (waveform || config->wideAddressing) {
    if (kind != kindPrefetchIndexed) {
      emitEntry(*result,
                asmCommands->playNode(waveform, kind == kindIndexedNow, parsed.rate, mask, aux,
                                      offsetRegister, static_cast<int32_t>(length), 0),
                {});
    } else if (waveform) {
      requireExplicitPrefetch();
      emitEntry(*result, asmCommands->prefetchNode(waveform, offsetRegister, static_cast<int32_t>(length)),
                {});
    }
  } else {
    // The dummy play lasts 3 cycles more than the computed duration, and four times the sum for an
    // auxiliary play: a duration of 10 gives 13, or 52.
    const uint64_t cycles = playDuration(length, parsed, name) + 3;
    emitDummyPlay(*result, length, aux ? 4 * cycles : cycles, {});
  }
  return result;
}

} // namespace vextro
