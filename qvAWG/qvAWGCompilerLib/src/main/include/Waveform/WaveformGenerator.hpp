#pragma once
// The waveform functions of the sequencer language (zeros, sine, add,
// filter and 28 more), found by name. Each turns the evaluated arguments of
// a call into a Signal, which goes into the compiler's waveform table; an
// equal earlier call of a function that is not random hands back the
// waveform it made. Arguments are converted and checked with uniform
// messages; errors are WaveformGeneratorException and
// WaveformGeneratorValueException. One generator serves one compilation, on
// its thread.

#include "Value.hpp"
#include "VectorTransferCallbacks.hpp"
#include "Waveform/Signal.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vextro {

struct EvalResults;
struct Waveform;
class Wavetable;

class WaveformGenerator {
public:
  using Arguments = std::vector<Value>;
  using Function = std::function<Signal(const Arguments&)>;
  using MessageCallback = std::function<void(const std::string&)>;

  /// The largest waveform a device image takes, in samples over all
  /// channels; longer lengths and results are refused (message 79).
  static constexpr uint64_t maxSamples = uint64_t(1) << 30;

  /// Samples a new waveform may have: maxSamples, or less when an image
  /// takes fewer or the table's waveforms leave less room
  /// (Wavetable::imageSamples, Wavetable::sampleRoom).
  uint64_t sampleRoom() const;
  /// Message 79 for the argument when a waveform of that many samples does
  /// not fit sampleRoom; called before its samples are allocated.
  void checkRoom(uint64_t samples, const std::string& label, uint64_t position,
                 const std::string& function) const;

  /// The callback receives every warning.
  WaveformGenerator(std::shared_ptr<Wavetable> wavetable, MessageCallback messageCallback);
  WaveformGenerator(const WaveformGenerator&) = delete;
  WaveformGenerator& operator=(const WaveformGenerator&) = delete;

  /// A registered or deprecated function name.
  bool isFunction(const std::string& name) const;
  /// The call's waveform as the one value, a wave, of a new EvalResults.
  std::shared_ptr<EvalResults> evaluate(const std::string& name, const Arguments& arguments);
  /// Warns of a deprecated name (message 46) and runs the function through
  /// makeWaveform; an unknown name is message 180 at position 0.
  std::shared_ptr<Waveform> call(const std::string& name, const Arguments& arguments);
  /// An equal earlier result of the name (unless it is a random function),
  /// with its reference count raised, or a new table entry holding the
  /// function's signal.
  std::shared_ptr<Waveform> makeWaveform(const std::string& name, const Arguments& arguments,
                                         const Function& function);
  /// The single-channel zero waveform of that length exists and is used.
  void useZeros(uint32_t length);

  // Argument conversions; a label reads "2 (amplitude)".
  /// Numbers as doubles; a string is message 68.
  double getDoubleArgument(const Value& value, const std::string& label, const std::string& function) const;
  /// Value::toInt; a string is message 68, an overflow message 79.
  int32_t getIntArgument(const Value& value, const std::string& label, uint64_t position,
                         const std::string& function) const;
  /// Value::toUint; a string is message 68, a negative number message 77, a
  /// positive overflow message 79.
  uint32_t getUintArgument(const Value& value, const std::string& label, uint64_t position,
                           const std::string& function) const;
  /// getUintArgument, and a length above sampleRoom is message 79.
  uint32_t getLengthArgument(const Value& value, const std::string& label, uint64_t position,
                             const std::string& function) const;
  /// The waveform the string names, its file read; a number is message 69,
  /// an unknown name message 73.
  std::shared_ptr<Waveform> getWaveformArgument(const Value& value, const std::string& label,
                                                uint64_t position, const std::string& function) const;
  /// getDoubleArgument; beyond +-1.0 warns with message 67.
  double toAmplitude(const Value& value, const std::string& label, const std::string& function) const;

  /// The frames of all waveforms side by side, shorter ones padded with
  /// zeros (warning 193), at least minFrames frames long.
  Signal interleaveChannels(const Arguments& arguments, uint64_t minFrames);
  /// The function interleave: those frames in one channel.
  Signal interleave(const Arguments& arguments);
  /// The frames in reverse order, the channels within a frame kept.
  static Signal reverseSignal(const Signal& signal);
  /// The body of marker and, with isMask, of mask.
  Signal makeMarker(const Arguments& arguments, bool isMask);

  /// "position (name)".
  static std::string label(uint64_t position, const std::string& name);
  /// Message 75 unless the count is one of those given; the message names
  /// the smallest.
  static void checkArgumentCount(const std::string& function, const Arguments& arguments,
                                 std::initializer_list<size_t> counts);
  /// Message 50 unless there are two arguments or more.
  static void checkWaveformListCount(const std::string& function, const Arguments& arguments);

  /// The compilation's cancel query; only the random functions ask it.
  std::weak_ptr<CancelCallback> cancelCallback;

private:
  void warn(const std::string& message) const;
  /// The waveforms a list of waveform names designates, each read, in order
  /// (messages 65 and 73); with sameChannels each must have the first one's
  /// channel count (message 190).
  std::vector<std::shared_ptr<Waveform>>
  getWaveformList(const Arguments& arguments, const std::string& function, bool sameChannels) const;
  /// The sample count of the longest waveform of the list, which a sample by
  /// sample result of the function takes; message 79 naming it when that
  /// does not fit sampleRoom.
  size_t checkLongest(const std::vector<std::shared_ptr<Waveform>>& waveforms,
                      const std::string& function) const;

  // Editing and marker functions.
  Signal zeros(const Arguments& arguments);
  Signal ones(const Arguments& arguments);
  Signal ramp(const Arguments& arguments);
  Signal vect(const Arguments& arguments);
  Signal marker(const Arguments& arguments);
  Signal mask(const Arguments& arguments);
  Signal lfsrGaloisMarker(const Arguments& arguments);
  Signal flip(const Arguments& arguments);
  Signal circshift(const Arguments& arguments);
  Signal cut(const Arguments& arguments);
  Signal scale(const Arguments& arguments);
  Signal add(const Arguments& arguments);
  Signal filter(const Arguments& arguments);
  // Synthesis and windows.
  Signal sine(const Arguments& arguments);
  Signal cosine(const Arguments& arguments);
  Signal sinc(const Arguments& arguments);
  Signal sawtooth(const Arguments& arguments);
  Signal triangle(const Arguments& arguments);
  Signal gauss(const Arguments& arguments);
  Signal drag(const Arguments& arguments);
  Signal rrc(const Arguments& arguments);
  Signal chirp(const Arguments& arguments);
  Signal rect(const Arguments& arguments);
  Signal blackman(const Arguments& arguments);
  Signal hamming(const Arguments& arguments);
  Signal hann(const Arguments& arguments);
  // Random waveforms.
  Signal rand(const Arguments& arguments);
  Signal randomGauss(const Arguments& arguments);
  Signal randomUniform(const Arguments& arguments);
  // Combining.
  Signal multiply(const Arguments& arguments);
  Signal join(const Arguments& arguments);

  /// sine and cosine, with sin or cos.
  Signal periodic(const Arguments& arguments, const std::string& function, double (*shape)(double));
  /// sawtooth and triangle: rising for width of a period, falling after.
  Signal twoSlope(const Arguments& arguments, const std::string& function, double width);
  /// gauss and drag up to their formula.
  Signal pulse(const Arguments& arguments, const std::string& function, bool derivative);

  std::unordered_map<std::string, Function> functions;
  std::unordered_map<std::string, std::string> deprecatedNames;
  std::set<std::string> randomFunctions;
  std::shared_ptr<Wavetable> wavetable;
  MessageCallback messageCallback;
};

} // namespace vextro
