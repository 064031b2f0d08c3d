// playWave and its family, prefetch, playAuxWave and playDIOWave: each call
// leaves one play, prefetch or dummy-play entry whose node the waveform
// placement turns into loads and plays.

#include "Builtins/BuiltinSupport.hpp"
#include "Builtins/CustomFunctions.hpp"
#include "Builtins/PlayArguments.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/Node.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "Waveform/Waveform.hpp"

namespace vextro {

namespace {

// Selects the variant inside playCommon. The plain playWave passes 1, which playName covers with
// its default case.
constexpr int kindPrefetch = 0;
constexpr int kindNow = 3;
constexpr int kindDigTrigger = 4;

std::string playName(int kind) {
  switch (kind) {
  case kindPrefetch:
    return "prefetch";
  case kindNow:
    return "playWaveNow";
  case kindDigTrigger:
    return "playWaveDigTrigger";
  default:
    return "playWave";
  }
}

} // namespace

std::shared_ptr<EvalResults> CustomFunctions::prefetch(const Arguments& args, std::shared_ptr<Resources>) {
  return playCommon(args, kindPrefetch);
}

std::shared_ptr<EvalResults> CustomFunctions::playWave(const Arguments& args, std::shared_ptr<Resources>) {
  return playCommon(args, 1);
}

std::shared_ptr<EvalResults> CustomFunctions::playWaveNow(const Arguments& args, std::shared_ptr<Resources>) {
  return playCommon(args, kindNow);
}

std::shared_ptr<EvalResults> CustomFunctions::playWaveDigTrigger(const Arguments& args,
                                                                 std::shared_ptr<Resources>) {
  return playCommon(args, kindDigTrigger);
}

// The shared path of four built-ins: split the arguments, build one waveform per group, check the
// compiled group's waveform, then emit one entry. The kind changes the name in messages, the extra
// trigger argument and the entry emitted at the end.
std::shared_ptr<EvalResults> CustomFunctions::playCommon(const Arguments& args, int kind) {
  const std::string name = playName(kind);
  // A prefetch brings in exactly what the same playWave plays.
  const std::string combiningName = kind == kindNow ? "playWaveNow" : "playWave";
  if (kind == kindDigTrigger) {
    requireDeviceType(name, DEVICE_TYPE_VOSKET);
  }
  if (args.empty()) {
    throw CustomFunctionsException(ErrorMessages::format(50, name, 1, 0));
  }
  auto result = voidResult();
  Arguments played = args;
  int32_t triggerIndex = 0;
  if (kind == kindDigTrigger) {
    if (!isConst(args[0])) {
      throw CustomFunctionsException(ErrorMessages::format(51, name));
    }
    triggerIndex = args[0].value.toInt();
    // A parameter's value is not known while its function is being analysed, so the range is
    // checked only for real constants.
    if (!isArgKind(args[0]) && triggerIndex != 1 && triggerIndex != 2) {
      throw CustomFunctionsException(ErrorMessages::format(178, name, "1 or 2"));
    }
    // The trigger index has to go before parsing, or it would be read as a channel number. If
    // nothing is left after it, parsePlayArguments throws message 132.
    played.erase(played.begin());
  }
  const PlayArguments parsed = parsePlayArguments(played, false, ordinaryMode, name);
  const uint32_t length = maxWaveformLength(parsed);

  std::vector<std::shared_ptr<Waveform>> groupWaves(parsed.groups.size());
  int32_t mask = noOutputs;
  // Groups without items keep a null entry in groupWaves. All other groups get their waveform
  // built here, not just the compiled one, because the node carries the whole list.
  for (size_t j = 0; j < parsed.groups.size(); ++j) {
    const std::vector<PlayItem>& items = parsed.groups[j];
    if (items.empty()) {
      continue;
    }
    // Nothing has been appended yet, so the call leaves an empty result until the parameters have
    // values.
    if (hasParameterItem(items)) {
      return result;
    }
    const bool compiled = j == config->coreIndex;
    Arguments waveforms;
    for (size_t k = 0; k < items.size(); ++k) {
      // Continuations add no name of their own, but k still counts them, so the mask blocks follow
      // the items and not the names.
      if (!isConst(items[k].argument)) {
        waveforms.push_back(items[k].argument);
      }
      // Only the compiled group shapes the mask, and an empty name leaves its output bits set. Two
      // named waveforms on channels 1 and 2 clear bits 7 * 0 + 0 = 0 and 7 * 1 + 1 = 8, which
      // turns 0x3FFF into 0x3EFE.
      if (compiled && !items[k].argument.value.toString().empty()) {
        clearItemOutputs(mask, k, items[k]);
      }
    }
    // The longest length of the whole call is the minimum for each group's interleaving, so all
    // groups work from the same figure.
    groupWaves[j] = groupWaveform(waveforms, config->channelCount, false, combiningName, length, !compiled);
  }

  const std::shared_ptr<Waveform> waveform = groupWaves.at(config->coreIndex);
  // Too short a waveform is an error for the digital trigger, whereas the general minimum checked
  // next only warns.
  if (kind == kindDigTrigger && waveform &&
      waveform->length() < waveform->deviceConstants->minDigTriggerWaveformLength) {
    throw CustomFunctionsException(
        ErrorMessages::format(206, waveform->deviceConstants->minDigTriggerWaveformLength));
  }
  checkMinimumLength(waveform);
  checkAlignment(waveform);
  if (kind == kindPrefetch) {
    // With no waveform in the compiled group there is nothing to bring in, so no entry is emitted
    // and the device check is skipped.
    if (waveform) {
      requireExplicitPrefetch();
      emitEntry(*result, asmCommands->prefetchNode(waveform, 0, static_cast<int32_t>(length)), groupWaves);
    }
  } else if (waveform || config->wideAddressing) {
    emitEntry(*result,
              asmCommands->playNode(waveform, kind == kindNow, parsed.rate, mask, false, 0,
                                    static_cast<int32_t>(length), triggerIndex),
              groupWaves);
  } else {
    emitDummyPlay(*result, length, playDuration(length, parsed, name), groupWaves);
  }
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::playAuxWave(const Arguments& args, std::shared_ptr<Resources>) {
  requireDeviceType("playAuxWave", DEVICE_TYPE_TALUMBO);
  if (args.empty()) {
    throw CustomFunctionsException(ErrorMessages::format(50, "playAuxWave", 1, 0));
  }
  auto result = voidResult();
  const PlayArguments parsed = parsePlayArguments(args, false, auxiliaryMode, "playAuxWave");
  // Tested on the rate after parsing: the default 5 passes, a written 7 becomes 5 and passes, and
  // a written 6 becomes 4 and is refused.
  if (parsed.rate <= 4) {
    throw CustomFunctionsException(ErrorMessages::format(135, "playAuxWave"));
  }
  const uint32_t length = maxWaveformLength(parsed);
  const std::vector<PlayItem>& items = parsed.groups.at(config->coreIndex);
  std::shared_ptr<Waveform> waveform;
  int32_t mask = noOutputs;
  if (!items.empty()) {
    if (hasParameterItem(items)) {
      return result;
    }
    // The minimum length is 0 because the auxiliary branch of groupWaveform does not use it.
    waveform = groupWaveform(auxiliarySlots(items), config->channelCountMode2, true, "playAuxWave", 0, false);
    // The mask is fixed, with bits 2 to 5 cleared whichever channels were named, since
    // auxiliarySlots gives the unnamed ones zeros to play.
    mask = auxiliaryOutputs;
  }
  checkMinimumLength(waveform);
  checkAlignment(waveform);
  if (waveform || config->wideAddressing) {
    emitEntry(*result, asmCommands->playNode(waveform, false, parsed.rate, mask, true, 0, 0, 0), {});
  } else {
    // Four times the duration equals a rate two higher, which makes up for the 2 the parser takes
    // off a written rate. For length 64 and a written 7, (67 << 5) / 4 = 536, and the wait is 2144
    // cycles.
    emitDummyPlay(*result, length, 4 * playDuration(length, parsed, "playAuxWave"), {});
  }
  return result;
}

std::shared_ptr<EvalResults> CustomFunctions::playDIOWave(const Arguments& args, std::shared_ptr<Resources>) {
  if (args.empty()) {
    throw CustomFunctionsException(ErrorMessages::format(50, "playDIOWave", 1, 0));
  }
  auto result = voidResult();
  const PlayArguments parsed = parsePlayArguments(args, false, ordinaryMode, "playDIOWave");
  // The default of -1 fails this test too, so the call must state a rate of at least 2.
  if (parsed.rate <= 1) {
    throw CustomFunctionsException(ErrorMessages::text(136));
  }
  const uint32_t length = maxWaveformLength(parsed);
  // Only the compiled group's items are used from here on. The other groups count just through the
  // longest length, which sets the minimum for combining and the wait of a dummy play.
  const std::vector<PlayItem>& items = parsed.groups.at(config->coreIndex);
  std::shared_ptr<Waveform> waveform;
  int32_t mask = noOutputs;
  if (!items.empty()) {
    if (hasParameterItem(items)) {
      return result;
    }
    Arguments waveforms;
    for (const PlayItem& item : items) {
      // A continuation has no name to combine, but its channels still take part in the mask.
      if (!isConst(item.argument)) {
        waveforms.push_back(item.argument);
      }
      // Channel c clears the last bit of block c.
      for (int c : item.channels) {
        clearOutput(mask, 7 * static_cast<uint64_t>(c) + 6);
      }
    }
    waveform = groupWaveform(waveforms, config->channelCount, false, "playDIOWave", length, false);
  }
  checkMinimumLength(waveform);
  checkAlignment(waveform);
  if (waveform || config->wideAddressing) {
    emitEntry(
        *result,
        asmCommands->playNode(waveform, false, parsed.rate, mask, false, 0, static_cast<int32_t>(length), 0),
        {});
  } else {
    emitDummyPlay(*result, length, playDuration(length, parsed, "playDIOWave"), {});
  }
  return result;
}

} // namespace vextro
