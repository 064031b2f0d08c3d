// setWaveDIO: a waveform entered under an index of the device's DIO
// waveform table.

#include "Builtins/BuiltinSupport.hpp"
#include "Builtins/CustomFunctions.hpp"
#include "Builtins/PlayArguments.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/Node.hpp"
#include "CodeGen/NodeTree.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/Wavetable.hpp"

namespace vextro {

// The arguments after the index are parsed like those of an ordinary play, but the outcome is a
// table entry for this core's group instead of a play.
std::shared_ptr<EvalResults> CustomFunctions::setWaveDIO(const Arguments& args, std::shared_ptr<Resources>) {
  requireDeviceType("setWaveDIO", DEVICE_TYPE_VOSKET);
  if (args.size() < 2) {
    throw CustomFunctionsException(ErrorMessages::format(50, "setWaveDIO", 2, args.size()));
  }
  // isConst accepts a cvar as well, so this needs its own test.
  if (args[0].varType == VAR_TYPE_CVAR) {
    throw CustomFunctionsException(ErrorMessages::text(204));
  }
  const int32_t tableIndex = args[0].value.toInt();
  const PlayArguments parsed =
      parsePlayArguments(Arguments(args.begin() + 1, args.end()), false, ordinaryMode, "setWaveDIO");
  auto result = voidResult();
  // Taken from the whole parse, before this core's group is chosen.
  const uint32_t length = maxWaveformLength(parsed);
  const std::vector<PlayItem>& items = parsed.groups.at(config->coreIndex);
  // Nothing to enter for this core, or a parameter still open: the result stays empty and the
  // table size is not recorded.
  if (items.empty() || hasParameterItem(items)) {
    return result;
  }
  Arguments waveforms;
  int32_t mask = noOutputs;
  // A constant adds no waveform, yet its outputs are still worked out from its position k.
  for (size_t k = 0; k < items.size(); ++k) {
    if (!isConst(items[k].argument)) {
      waveforms.push_back(items[k].argument);
    }
    clearItemOutputs(mask, k, items[k]);
  }
  const std::shared_ptr<Waveform> waveform =
      groupWaveform(waveforms, config->channelCount, false, "setWaveDIO", length, false);
  // The size is recorded before the entry is emitted, so a refused index or size leaves no entry
  // behind.
  if (!wavetable->setDioWaveSize(static_cast<uint64_t>(tableIndex), NodeTree::waveformBytes(*waveform))) {
    throw CustomFunctionsException(ErrorMessages::text(205));
  }
  emitEntry(*result,
            asmCommands->tableNode(tableIndex, waveform, false, parsed.rate, mask, false, 0,
                                   static_cast<int32_t>(length)),
            {});
  return result;
}

} // namespace vextro
