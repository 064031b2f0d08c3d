#pragma once
// The built-in functions of the sequencer language (wait, setTrigger,
// getUserReg, setDouble, info and the rest), found by name. The compiler
// hands every call its evaluated arguments and the current scope; the
// built-in checks them and returns the call's values and instruction
// entries. Names no built-in has are tried as math functions of constants,
// then as waveform functions through generate. Errors are
// CustomFunctionsException and CustomFunctionsValueException, warnings go
// to the message callback. One table serves one compilation, on its thread.

#include "Builtins/MathCompiler.hpp"
#include "FrontEnd/EvalResults.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vextro {

class AsmCommands;
class NodeAddressMap;
class Resources;
class WaveformGenerator;
class Wavetable;
struct AWGCompilerConfig;
struct DeviceConstants;
struct Node;
struct PlayArguments;
struct PlayItem;
struct Waveform;

class CustomFunctions {
public:
  using Arguments = std::vector<EvalResultValue>;
  using BuiltinFunction =
      std::function<std::shared_ptr<EvalResults>(const Arguments&, std::shared_ptr<Resources>)>;
  using MessageCallback = std::function<void(const std::string&)>;

  /// The configuration and constants outlive the table.
  CustomFunctions(const AWGCompilerConfig& config, const DeviceConstants* deviceConstants,
                  std::shared_ptr<Wavetable> wavetable, std::shared_ptr<WaveformGenerator> waveformGenerator,
                  std::shared_ptr<AsmCommands> asmCommands, MessageCallback messageCallback);
  ~CustomFunctions();
  CustomFunctions(const CustomFunctions&) = delete;
  CustomFunctions& operator=(const CustomFunctions&) = delete;

  /// A built-in, a deprecated name, a math function of any argument count or
  /// a waveform function.
  bool isFunction(const std::string& name) const;
  /// Evaluates one call: a deprecated name warns (46, 47) and goes on, a
  /// built-in runs, a math function of const arguments folds to a const
  /// (59 for another argument), anything else goes to the waveform
  /// generator (180 at position 0 for a name it does not know).
  std::shared_ptr<EvalResults> call(const std::string& name, const Arguments& args,
                                    std::shared_ptr<Resources> resources);
  /// generate(name, arguments...): the waveform function of that name; a
  /// wave placeholder without calling it when an argument depends on a
  /// parameter of a user function under analysis.
  std::shared_ptr<EvalResults> generate(const Arguments& args, std::shared_ptr<Resources> resources);
  /// Message 58 unless the configured device type is deviceType.
  void requireDeviceType(const std::string& name, int32_t deviceType) const;

  /// The node the latest call wrote on this device and its 32-bit words;
  /// -1 both when it wrote none.
  int32_t lastNodeAddress = -1;
  int32_t lastNodeWordCount = -1;

  /// The table node writes look paths up in, in place of the one the first
  /// write makes for the device type.
  void useNodeAddressMap(const NodeAddressMap& map);

private:
  void warn(const std::string& message) const;
  std::shared_ptr<EvalResults> callGenerator(const std::string& name, const Arguments& args,
                                             std::shared_ptr<Resources> resources);
  /// The register of a var, or a fresh one loaded with a const.
  int32_t operand(const EvalResultValue& argument, EvalResults& result);
  /// The read of the trigger word masked to 0 or 1 into a fresh register.
  void readTrigger(EvalResults& result, int32_t mask, const std::string& labelPrefix);

  // Registers, triggers and timing.
  std::shared_ptr<EvalResults> setDIO(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getDIO(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getDIOTriggered(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> setID(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playWaveDIO(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> wait(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitWave(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitTrigger(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitDIOTrigger(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitPlayQueueEmpty(const Arguments& args,
                                                  std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> setTrigger(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getTrigger(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> randomSeed(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> setUserReg(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getUserReg(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getSweeperLength(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> setRate(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> setPrecompClear(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> now(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> at(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> lock(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> unlock(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> sync(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getCnt(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitQAResultTrigger(const Arguments& args,
                                                   std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getQAResult(const Arguments& args, std::shared_ptr<Resources> resources);

  // Playback, prefetch and the DIO waveform table.
  std::shared_ptr<EvalResults> prefetch(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playWave(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playWaveNow(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playWaveDigTrigger(const Arguments& args,
                                                  std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playAuxWave(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playDIOWave(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> prefetchIndexed(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playWaveIndexed(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playWaveIndexedNow(const Arguments& args,
                                                  std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> playAuxWaveIndexed(const Arguments& args,
                                                  std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> setWaveDIO(const Arguments& args, std::shared_ptr<Resources> resources);
  /// prefetch (kind 0), playWave (1), playWaveNow (3), playWaveDigTrigger (4).
  std::shared_ptr<EvalResults> playCommon(const Arguments& args, int kind);
  /// prefetchIndexed (kind 0), playWaveIndexed (1), playAuxWaveIndexed (2),
  /// playWaveIndexedNow (3).
  std::shared_ptr<EvalResults> playIndexedCommon(const Arguments& args, int kind);

  // Play arguments and their waveforms.
  /// The waveforms of a play call per channel group with the trailing
  /// numbers; mode 2 counts the auxiliary channels.
  PlayArguments parsePlayArguments(const Arguments& args, bool indexed, int mode, const std::string& name);
  /// Takes the offset, length and rate at position, moving it past them.
  void parseTrailingArguments(const Arguments& args, PlayArguments& result, size_t& position, bool indexed,
                              int mode, const std::string& name);
  /// A const rate; message 134 for another argument.
  int32_t getRateArgument(const EvalResultValue& argument, const std::string& name) const;
  /// The waveform of the name, read and cut to a playable length.
  std::shared_ptr<Waveform> findWaveform(const std::string& name, uint64_t position) const;
  /// The longest waveform the groups name.
  uint32_t maxWaveformLength(const PlayArguments& arguments) const;
  /// The one waveform a group plays: its single waveform, or the waveforms
  /// combined into one channel each (aux: into one channel), made once per
  /// combining name and values; those of other groups in otherCoreWavetable.
  /// Message 79 naming the first waveform when this group's placed
  /// waveforms would fill the largest image (Wavetable::placeWaveform).
  std::shared_ptr<Waveform> groupWaveform(const Arguments& arguments, uint16_t channelLimit, bool aux,
                                          const std::string& combiningName, uint32_t minLength,
                                          bool otherGroup);
  /// The compiled group's waveforms spread over the auxiliary channels, the
  /// empty ones filled with zeros of the first waveform's length.
  Arguments auxiliarySlots(const std::vector<PlayItem>& items);
  void checkMinimumLength(const std::shared_ptr<Waveform>& waveform) const;
  void checkAlignment(const std::shared_ptr<Waveform>& waveform) const;
  /// Cycles a play of that many samples at the parsed rate lasts; a rate
  /// that would shift beyond the arithmetic is message 79.
  uint64_t playDuration(uint32_t length, const PlayArguments& arguments, const std::string& name) const;
  /// The wait that stands in for a play the compiled core has no data for.
  std::shared_ptr<EvalResults> setPlayWait(uint64_t cycles);
  /// The result's first node, or linked behind it.
  static void attachNode(EvalResults& result, const std::shared_ptr<Node>& node);
  /// The entry with its node attached; the node lists the group waveforms.
  void emitEntry(EvalResults& result, Asm entry, const std::vector<std::shared_ptr<Waveform>>& groupWaves);
  /// In place of a play the compiled core has no waveform for: the zero
  /// waveform of the play's length is used, a dummy play, and the wait.
  void emitDummyPlay(EvalResults& result, uint32_t zerosLength, uint64_t waitCycles,
                     const std::vector<std::shared_ptr<Waveform>>& groupWaves);
  /// Message 140 where the device cannot prefetch explicitly.
  void requireExplicitPrefetch() const;

  // Trigger waits and reads.
  std::shared_ptr<EvalResults> waitAnaTrigger(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitDigTrigger(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitCntTrigger(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitDemodOscPhase(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitSineOscPhase(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> waitDemodSample(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getAnaTrigger(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> getDigTrigger(const Arguments& args, std::shared_ptr<Resources> resources);

  // Device node writes and messages.
  std::shared_ptr<EvalResults> setInt(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> setDouble(const Arguments& args, std::shared_ptr<Resources> resources);
  /// The write of the node the path names, when this device is the one to
  /// write it, and the handshake of the devices compiled together; function
  /// names the built-in in messages.
  std::shared_ptr<EvalResults> writeNode(const std::string& function, const EvalResultValue& path,
                                         const EvalResultValue& value, const EvalResultValue& third);
  std::shared_ptr<EvalResults> error(const Arguments& args, std::shared_ptr<Resources> resources);
  std::shared_ptr<EvalResults> info(const Arguments& args, std::shared_ptr<Resources> resources);
  /// The format text of the first argument filled with the others.
  std::string formatMessage(const std::string& function, const Arguments& args) const;

  const AWGCompilerConfig* config;
  const DeviceConstants* deviceConstants;
  std::shared_ptr<Wavetable> wavetable;
  /// The combined waveforms of channel groups that other cores play.
  std::shared_ptr<Wavetable> otherCoreWavetable;
  std::shared_ptr<WaveformGenerator> waveformGenerator;
  std::shared_ptr<AsmCommands> asmCommands;
  std::unordered_map<std::string, BuiltinFunction> functions;
  /// Names that warn, with their replacements.
  std::unordered_map<std::string, std::vector<std::string>> deprecated;
  MathCompiler mathCompiler;
  /// Made by the first node write.
  std::unique_ptr<NodeAddressMap> nodeAddressMap;
  MessageCallback messageCallback;
};

} // namespace vextro
