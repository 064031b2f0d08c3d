// The argument lists of the play and prefetch built-ins: waveforms, in
// channel order or each behind its channel numbers, then the offset and
// length of the indexed forms and a rate.

#include "Builtins/PlayArguments.hpp"

#include "Builtins/BuiltinSupport.hpp"
#include "Builtins/CustomFunctions.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Waveform/Waveform.hpp"

#include <algorithm>
#include <map>

namespace vextro {

namespace {

// Accepts a variable as well as a constant, so a variable standing where the rate belongs is still
// recognised as a number and then refused by getRateArgument with message 134.
bool isNumber(const EvalResultValue& argument) {
  return isConst(argument) || isVar(argument);
}

} // namespace

int32_t CustomFunctions::getRateArgument(const EvalResultValue& argument, const std::string& name) const {
  if (!isConst(argument)) {
    throw CustomFunctionsException(ErrorMessages::format(134, name, varTypeToString(argument.varType)));
  }
  return argument.value.toInt();
}

// Takes the trailing numbers at position and moves position past them. An unchanged position tells
// parsePlayArguments that nothing there was a trailing number, which both of its argument forms
// rely on.
void CustomFunctions::parseTrailingArguments(const Arguments& args, PlayArguments& result, size_t& position,
                                             bool indexed, int mode, const std::string& name) {
  const size_t n = args.size();
  if (position >= n || !isNumber(args[position])) {
    return;
  }
  if (indexed) {
    const size_t remaining = n - position;
    // Offset and length come as a pair, so a single number is an error. Two numbers are the pair,
    // three add the rate, and with more than three arguments left nothing is taken.
    if (remaining == 1) {
      throw CustomFunctionsException(ErrorMessages::format(127, name));
    }
    if (remaining > 3) {
      return;
    }
    result.offset = std::make_shared<EvalResultValue>(args[position++]);
    // At least two arguments remained before the increment, so this index is still inside the
    // list.
    if (!isNumber(args[position])) {
      throw CustomFunctionsException(ErrorMessages::format(127, name));
    }
    result.length = std::make_shared<EvalResultValue>(args[position++]);
    if (remaining == 3) {
      result.ratePosition = position;
      result.rate = getRateArgument(args[position++], name);
    }
  } else if (position + 1 == n) {
    result.ratePosition = position;
    // In the auxiliary mode a written rate is stored 2 lower: 7 becomes 5, the same value as the
    // default when no rate is written.
    result.rate = getRateArgument(args[position++], name) - (mode == auxiliaryMode ? 2 : 0);
  }
}

PlayArguments CustomFunctions::parsePlayArguments(const Arguments& args, bool indexed, int mode,
                                                  const std::string& name) {
  if (args.empty()) {
    throw CustomFunctionsException(ErrorMessages::format(132, name));
  }
  const bool auxiliary = mode == auxiliaryMode;
  const uint64_t groupCount = config->coreCount;
  PlayArguments result;
  result.groups.resize(groupCount);
  result.rate = auxiliary ? 5 : -1;
  const uint64_t z = auxiliary ? config->channelCountMode2 : config->channelCount;
  // Channels are numbered through all groups, z to a group. With z = 2 and four groups m is 8, and
  // channel 5 falls in group (5 - 1) / 2 = 2, counted from 0, as its channel 4 % 2 + 1 = 1.
  const uint64_t m = z * groupCount;
  const size_t n = args.size();
  uint64_t assigned = 0;
  size_t i = 0;

  if (args[0].varType == VAR_TYPE_STRING || args[0].varType == VAR_TYPE_WAVE) {
    // Waveforms in channel order: each takes as many channels as it has.
    uint64_t k = 0;
    while (i < n) {
      const EvalResultValue& argument = args[i];
      if (isNumber(argument)) {
        size_t stop = i;
        parseTrailingArguments(args, result, stop, indexed, mode, name);
        // The trailing numbers must end the list. If stop falls short of n, something follows the
        // number or there are too many of them.
        if (stop != n) {
          throw CustomFunctionsValueException(ErrorMessages::format(199, name), stop);
        }
        break;
      }
      if (i >= m) {
        throw CustomFunctionsValueException(ErrorMessages::format(197, i + 1, m), i);
      }
      uint16_t channels = 1;
      if (!isArgKind(argument)) {
        const std::string text = argument.value.toString();
        channels = findWaveform(text, i)->channels;
        // The auxiliary outputs play one channel each.
        if (auxiliary && channels > 1) {
          throw CustomFunctionsValueException(ErrorMessages::format(198, text, 1, channels), i);
        }
      }
      if (channels < 2) {
        channels = 1;
      }
      for (uint16_t c = 0; c < channels; ++c) {
        // k counts channels while i counts arguments. With z = 2 and k = 2, a two-channel waveform
        // gives group 1 its channels 1 and 2, the second as a continuation. Channels past the last
        // group are not stored but still counted, so the check at the end can report them.
        const uint64_t group = (k + c) / z;
        if (group < groupCount) {
          const int channel = static_cast<int>((k + c) % z + 1);
          result.groups[group].push_back({c == 0 ? argument : continuationArgument(), {channel}});
        }
        ++assigned;
      }
      ++i;
      k += channels;
    }
  } else {
    // Runs of channel numbers, each followed by the waveform they play.
    if (!isNumber(args[0])) {
      throw CustomFunctionsValueException(ErrorMessages::format(199, name), 0);
    }
    while (true) {
      parseTrailingArguments(args, result, i, indexed, mode, name);
      if (i >= n) {
        break;
      }
      std::map<uint64_t, std::vector<int>> run;
      while (i < n && args[i].varType == VAR_TYPE_CONST) {
        const int32_t number = args[i].value.toInt();
        // As an unsigned value a negative number becomes huge and fails the upper bound, so this
        // range test refuses it along with 0.
        const uint32_t c = static_cast<uint32_t>(number);
        const bool inRange = c >= 1 && c <= m;
        if (!inRange && !isArgKind(args[i])) {
          throw CustomFunctionsValueException(ErrorMessages::format(197, number, m), i);
        }
        // A number a parameter stands for is checked once the call is compiled.
        if (inRange) {
          // The run is split by group: with z = 2 the numbers 1, 2, 3 give channels 1 and 2 of
          // group 0 and channel 1 of group 1. A number repeated within the run is message 201.
          std::vector<int>& channels = run[(c - 1) / z];
          const int channel = static_cast<int>((c - 1) % z + 1);
          if (std::find(channels.begin(), channels.end(), channel) != channels.end()) {
            throw CustomFunctionsValueException(ErrorMessages::format(201, c), i);
          }
          channels.push_back(channel);
        }
        ++i;
        if (i + 1 == n && args[i].varType == VAR_TYPE_CONST) {
          throw CustomFunctionsValueException(ErrorMessages::format(200, name), i);
        }
      }
      // A number last in the list is the rate or message 200, so a waveform follows.
      const EvalResultValue& waveform = args.at(i);
      if (!isArgKind(waveform)) {
        const std::string text = waveform.value.toString();
        if (!text.empty()) {
          const uint16_t channels = findWaveform(text, i)->channels;
          if (channels > 1) {
            throw CustomFunctionsValueException(ErrorMessages::format(198, text, 1, channels), i + 1);
          }
        }
      }
      // Every group the run touched gets an item of its own with the same waveform argument.
      for (const auto& [group, channels] : run) {
        result.groups[group].push_back({waveform, channels});
        ++assigned;
      }
      ++i;
      if (i >= n) {
        break;
      }
      if (!isNumber(args[i])) {
        throw CustomFunctionsValueException(ErrorMessages::format(199, name), i);
      }
    }
  }
  if (assigned > m) {
    throw CustomFunctionsValueException(ErrorMessages::format(133, name, m, assigned), 0);
  }
  return result;
}

} // namespace vextro
