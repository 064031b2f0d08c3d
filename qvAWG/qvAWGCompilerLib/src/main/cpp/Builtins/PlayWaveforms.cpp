// The waveforms of the play built-ins: looked up with their warnings,
// combined into the one waveform a channel group plays, checked for length,
// and the entries that play them or wait in their place.

#include "Builtins/BuiltinAddresses.hpp"
#include "Builtins/BuiltinSupport.hpp"
#include "Builtins/CustomFunctions.hpp"
#include "Builtins/PlayArguments.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/Node.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/WaveformGeneratorException.hpp"
#include "Waveform/Wavetable.hpp"

#include <algorithm>

namespace vextro {

namespace {

/// Runs a waveform-generator step, its errors turned into the built-ins' own.
template <class Step> auto generatorStep(Step step) {
  // A value exception keeps the position of the argument it complains about. The other two carry
  // none here, so position 0 is reported for them.
  try {
    return step();
  } catch (const WaveformGeneratorValueException& e) {
    throw CustomFunctionsValueException(e.what(), e.position);
  } catch (const WaveformGeneratorException& e) {
    throw CustomFunctionsValueException(e.what(), 0);
  } catch (const WavetableException& e) {
    throw CustomFunctionsValueException(e.what(), 0);
  }
}

} // namespace

// Looks a waveform up by name and has the wavetable prepare it before returning it, so the result
// is never null. A missing name or a failed preparation is reported at the given argument
// position, while a name that is not unique only warns.
std::shared_ptr<Waveform> CustomFunctions::findWaveform(const std::string& name, uint64_t position) const {
  const std::shared_ptr<Waveform> waveform = wavetable->getWaveform(name);
  if (!waveform) {
    throw CustomFunctionsValueException(ErrorMessages::format(188, name), position);
  }
  if (waveform->notUnique) {
    warn(ErrorMessages::format(196, name, waveform->file ? waveform->file->path : std::string()));
  }
  try {
    wavetable->prepareWaveform(waveform);
  } catch (const WavetableException& e) {
    throw CustomFunctionsValueException(e.what(), position);
  }
  return waveform;
}

// Finds the longest waveform over all groups, not just the compiled one, so that a group with
// nothing to play can wait as long as the others play. The result is 0 when no item names a
// waveform.
uint32_t CustomFunctions::maxWaveformLength(const PlayArguments& arguments) const {
  uint32_t longest = 0;
  for (const std::vector<PlayItem>& group : arguments.groups) {
    for (const PlayItem& item : group) {
      // A parameter has no waveform to measure yet. It ends the scan of its own group only; the
      // remaining groups are still measured.
      if (isArgKind(item.argument)) {
        break;
      }
      // Continuations are constants, and their waveform was already measured through its first
      // item.
      if (isConst(item.argument)) {
        continue;
      }
      const std::string text = item.argument.value.toString();
      if (text.empty()) {
        continue;
      }
      const std::shared_ptr<Waveform> waveform = wavetable->getWaveform(text);
      try {
        // The check comes before the length is read, and its error is turned into the built-ins'
        // own.
        Wavetable::checkWaveform(waveform, text);
      } catch (const WavetableException& e) {
        throw CustomFunctionsValueException(e.what(), 0);
      }
      longest = std::max(longest, waveform->length());
    }
  }
  return longest;
}

// Turns the waveform names of one group into the single waveform it plays. Empty names are
// dropped, a single remaining name is used as it is, and several are interleaved into a generated
// waveform under combiningName. The result is never null: a list with only empty names ends in
// message 200.
std::shared_ptr<Waveform> CustomFunctions::groupWaveform(const Arguments& arguments, uint16_t channelLimit,
                                                         bool aux, const std::string& combiningName,
                                                         uint32_t minLength, bool otherGroup) {
  WaveformGenerator::Arguments kept;
  bool secondChannel = false;
  for (size_t k = 0; k < arguments.size(); ++k) {
    const std::string text = arguments[k].value.toString();
    if (!text.empty()) {
      wavetable->requireWaveform(text);
      kept.push_back(arguments[k].value);
    } else if (k == 0) {
      // Only an empty first name matters here. For the names "" and "w" one waveform is kept, and
      // it is marked as playing on the second channel.
      secondChannel = true;
    }
  }
  if (kept.empty()) {
    throw CustomFunctionsValueException(ErrorMessages::format(200, combiningName), 0);
  }
  std::shared_ptr<Waveform> waveform;
  if (kept.size() == 1) {
    // This is the object the wavetable shares between plays, so the flag has to be written each
    // time, whether true or false.
    waveform = wavetable->getWaveform(kept[0].toString());
    // A later play without the empty first channel clears it again.
    waveform->onSecondChannel = secondChannel;
  } else if (otherGroup) {
    // The other group's combination lives in that group's table. It is searched for first, so the
    // same names under the same combining name are interleaved and added just once.
    waveform = generatorStep([&] {
      std::shared_ptr<Waveform> combined = otherCoreWavetable->findGenerated(combiningName, kept);
      if (!combined) {
        combined = otherCoreWavetable->addGenerated(waveformGenerator->interleaveChannels(kept, minLength),
                                                    combiningName, kept);
      }
      return combined;
    });
  } else if (aux) {
    // The auxiliary combination uses plain interleaving and does not look at minLength.
    waveform = generatorStep([&] {
      return waveformGenerator->makeWaveform(
          combiningName, kept,
          [this](const WaveformGenerator::Arguments& a) { return waveformGenerator->interleave(a); });
    });
  } else {
    waveform = generatorStep([&] {
      return waveformGenerator->makeWaveform(combiningName, kept,
                                             [this, minLength](const WaveformGenerator::Arguments& a) {
                                               return waveformGenerator->interleaveChannels(a, minLength);
                                             });
    });
  }
  // Checked after combining, because a single multi-channel waveform can break the limit just as
  // several names can.
  if (waveform->channels > channelLimit) {
    throw CustomFunctionsValueException(
        ErrorMessages::format(133, combiningName, channelLimit, waveform->channels), 0);
  }
  // What is played goes into the image; the other group's table counts its own.
  if (!otherGroup && !wavetable->placeWaveform(waveform)) {
    throw CustomFunctionsValueException(
        ErrorMessages::format(79, "'" + kept.front().toString() + "'", combiningName, "positive"), 0);
  }
  return waveform;
}

// Spreads the items over one slot per auxiliary channel and fills the gaps with zeros. With two
// slots and one item on channel 2, slot 0 gets a zeros waveform and slot 1 the item. The list must
// not be empty, since the zeros take their length from the first item.
CustomFunctions::Arguments CustomFunctions::auxiliarySlots(const std::vector<PlayItem>& items) {
  for (const PlayItem& item : items) {
    wavetable->requireWaveform(item.argument.value.toString());
  }
  // An empty text, so that a slot no item fills is skipped like an empty name.
  Arguments slots(config->channelCountMode2,
                  EvalResultValue(VAR_TYPE_NOTYPE, VALUE_KIND_NONE, Value(std::string()), -1));
  for (const PlayItem& item : items) {
    for (int c : item.channels) {
      slots.at(c - 1) = item.argument;
    }
  }
  // An item may cover several channels, so the counts can differ although no slot is free. The
  // type of each slot decides whether it gets the zeros.
  if (items.size() != slots.size()) {
    const uint32_t length = wavetable->getLength(items.front().argument.value.toString());
    const std::string zeros =
        generatorStep([&] { return waveformGenerator->call("zeros", {Value(length)}); })->name;
    for (EvalResultValue& slot : slots) {
      if (slot.varType == VAR_TYPE_NOTYPE) {
        slot = EvalResultValue(VAR_TYPE_WAVE, VALUE_KIND_NONE, Value(zeros), -1);
      }
    }
  }
  return slots;
}

void CustomFunctions::checkMinimumLength(const std::shared_ptr<Waveform>& waveform) const {
  if (waveform && waveform->length() < waveform->deviceConstants->minWaveformLength) {
    warn(ErrorMessages::format(207, waveform->deviceConstants->minWaveformLength));
  }
}

void CustomFunctions::checkAlignment(const std::shared_ptr<Waveform>& waveform) const {
  if (!waveform) {
    return;
  }
  const uint32_t length = waveform->length();
  const uint32_t granularity = waveform->deviceConstants->waveformAlignment;
  if (length % granularity != 0) {
    // The message suggests the next multiple: for length 100 and granularity 16 it is 16 * (100 /
    // 16 + 1) = 112. Like the minimum length this is a warning, and compilation goes on.
    warn(ErrorMessages::format(191, waveform->name, length, granularity,
                               granularity * (length / granularity + 1)));
  }
}

// Works out how many cycles a group without a waveform has to wait while the others play. A rate r
// stretches the length by 2 to the power r, and a rate that was not given (-1) counts as 0.
uint64_t CustomFunctions::playDuration(uint32_t length, const PlayArguments& arguments,
                                       const std::string& name) const {
  constexpr int32_t shiftLimit = 32;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such rates have to be refused
  // before the shifts below.
  if (arguments.rate >= shiftLimit) {
    throw CustomFunctionsValueException(
        ErrorMessages::format(79, WaveformGenerator::label(arguments.ratePosition + 1, "rate"), name,
                              "positive"),
        arguments.ratePosition);
  }
  const int32_t shift = std::max(arguments.rate, 0);
  if (config->deviceType == DEVICE_TYPE_VOSKET) {
    // For length 64 and rate 1 this gives 2 * 71 / 8 - 3 = 17 - 3 = 14. Short waveforms come out
    // negative, which is why the sum is signed and then held at 0.
    const int64_t cycles = (int64_t{1} << shift) * (int64_t{length} + 7) / 8 - 3;
    return static_cast<uint64_t>(std::max<int64_t>(cycles, 0));
  }
  // Adding 3 before dividing by 4 rounds up at rate 0: length 64 gives 67 / 4 = 16, and length 65
  // gives 17.
  return static_cast<uint32_t>((length + 3) << shift) >> 2;
}

std::shared_ptr<EvalResults> CustomFunctions::setPlayWait(uint64_t cycles) {
  auto result = voidResult();
  const int32_t r = Resources::nextRegister();
  append(*result, asmCommands->addi(r, 0, static_cast<double>(cycles)));
  append(*result, asmCommands->suser(r, userAddress::playWait));
  return result;
}

// The first node stays the head of the result, and a later one is linked directly behind it.
void CustomFunctions::attachNode(EvalResults& result, const std::shared_ptr<Node>& node) {
  if (!result.node) {
    result.node = node;
  } else {
    result.node->next = node;
  }
}

// The node has to be set up and linked before the entry is moved into the list, because the entry
// is not usable afterwards.
void CustomFunctions::emitEntry(EvalResults& result, Asm entry,
                                const std::vector<std::shared_ptr<Waveform>>& groupWaves) {
  entry.node->groupWaves = groupWaves;
  attachNode(result, entry.node);
  append(result, std::move(entry));
}

// Stands in for a play when the compiled group has no waveform. The zeros are requested first,
// then come the dummy entry and, behind it, the instructions that set the wait.
void CustomFunctions::emitDummyPlay(EvalResults& result, uint32_t zerosLength, uint64_t waitCycles,
                                    const std::vector<std::shared_ptr<Waveform>>& groupWaves) {
  generatorStep([&] { waveformGenerator->useZeros(zerosLength); });
  emitEntry(result, asmCommands->dummyPlayNode(), groupWaves);
  append(result, std::move(setPlayWait(waitCycles)->asmList));
}

void CustomFunctions::requireExplicitPrefetch() const {
  if (config->deviceType == DEVICE_TYPE_VOSKET && !config->wideAddressing) {
    throw CustomFunctionsException(ErrorMessages::text(140));
  }
}

} // namespace vextro
