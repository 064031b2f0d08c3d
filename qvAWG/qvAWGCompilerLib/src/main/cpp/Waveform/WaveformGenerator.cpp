/*
 * Dispatches named waveform functions and checks their arguments. A call looks the name up in a
 * table built by the constructor, warns when the name is deprecated, and hands the function to
 * makeWaveform, which reuses an equal earlier waveform from the wavetable or generates and
 * registers a new one. The result travels on by waveform name, and getWaveformArgument and
 * getWaveformList turn such names back into wavetable entries when they arrive as arguments. The
 * argument helpers throw with a message built from the label and function name; errors about a
 * value also carry the argument's position, counted from 1.
 */
#include "Waveform/WaveformGenerator.hpp"

#include "FrontEnd/EvalResults.hpp"
#include "FrontEnd/VarType.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/WaveformGeneratorException.hpp"
#include "Waveform/Wavetable.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <algorithm>
#include <utility>

namespace vextro {

namespace {

using GeneratorMember = Signal (WaveformGenerator::*)(const WaveformGenerator::Arguments&);

// Declared noreturn so that callers returning a value may end a catch branch here without a return
// statement.
[[noreturn]] void throwOverflow(const std::string& label, const std::string& function, const char* direction,
                                uint64_t position) {
  throw WaveformGeneratorValueException(ErrorMessages::format(79, label, function, direction), position);
}

// Runs ahead of the numeric conversions below, so text gets its own message instead of whatever
// the conversion would make of it.
void refuseText(const Value& value, const std::string& label, const std::string& function) {
  if (value.type() == Value::TYPE_STRING) {
    throw WaveformGeneratorException(ErrorMessages::format(68, label, function));
  }
}

} // namespace

// The table holds only names and member pointers, so it is static and shared. The closures made
// from it hold this, so a copied or moved generator would still call into the original object.
WaveformGenerator::WaveformGenerator(std::shared_ptr<Wavetable> wavetable, MessageCallback messageCallback)
    : wavetable(std::move(wavetable)), messageCallback(std::move(messageCallback)) {
  static const std::pair<const char*, GeneratorMember> table[] = {
      {"zeros", &WaveformGenerator::zeros},
      {"ones", &WaveformGenerator::ones},
      {"sine", &WaveformGenerator::sine},
      {"cosine", &WaveformGenerator::cosine},
      {"sinc", &WaveformGenerator::sinc},
      {"ramp", &WaveformGenerator::ramp},
      {"sawtooth", &WaveformGenerator::sawtooth},
      {"triangle", &WaveformGenerator::triangle},
      {"gauss", &WaveformGenerator::gauss},
      {"drag", &WaveformGenerator::drag},
      {"blackman", &WaveformGenerator::blackman},
      {"hamming", &WaveformGenerator::hamming},
      {"hann", &WaveformGenerator::hann},
      {"rect", &WaveformGenerator::rect},
      {"chirp", &WaveformGenerator::chirp},
      {"mask", &WaveformGenerator::mask},
      {"marker", &WaveformGenerator::marker},
      {"rand", &WaveformGenerator::rand},
      {"randomGauss", &WaveformGenerator::randomGauss},
      {"randomUniform", &WaveformGenerator::randomUniform},
      {"lfsrGaloisMarker", &WaveformGenerator::lfsrGaloisMarker},
      {"rrc", &WaveformGenerator::rrc},
      {"vect", &WaveformGenerator::vect},
      {"join", &WaveformGenerator::join},
      {"add", &WaveformGenerator::add},
      {"interleave", &WaveformGenerator::interleave},
      {"scale", &WaveformGenerator::scale},
      {"multiply", &WaveformGenerator::multiply},
      {"cut", &WaveformGenerator::cut},
      {"flip", &WaveformGenerator::flip},
      {"filter", &WaveformGenerator::filter},
      {"circshift", &WaveformGenerator::circshift},
  };
  for (const auto& [name, member] : table) {
    // The init capture is needed because a lambda cannot capture a structured binding by its plain
    // name before C++20.
    functions.emplace(
        name, [this, member = member](const Arguments& arguments) { return (this->*member)(arguments); });
  }
  // A deprecated name still needs its own row in the table, because call warns and then runs the
  // function under the name it was given: mask runs mask, not marker.
  deprecatedNames.emplace("mask", "marker");
  deprecatedNames.emplace("rand", "randomGauss");
  // Results under these names are not looked up again, so two randomUniform calls with equal
  // arguments give two waveforms. lfsrGaloisMarker is absent because its sequence follows from its
  // arguments alone.
  randomFunctions = {"rand", "randomGauss", "randomUniform"};
}

bool WaveformGenerator::isFunction(const std::string& name) const {
  return functions.count(name) != 0 || deprecatedNames.count(name) != 0;
}

// Carries the result twice: by name as a value, which is the form other functions take waveform
// arguments in, and as the waveform itself.
std::shared_ptr<EvalResults> WaveformGenerator::evaluate(const std::string& name,
                                                         const Arguments& arguments) {
  const std::shared_ptr<Waveform> waveform = call(name, arguments);
  auto results = std::make_shared<EvalResults>();
  results->values.emplace_back(VAR_TYPE_WAVE, VALUE_KIND_NONE, Value(waveform->name), -1);
  results->waveform = waveform;
  return results;
}

std::shared_ptr<Waveform> WaveformGenerator::call(const std::string& name, const Arguments& arguments) {
  const auto deprecated = deprecatedNames.find(name);
  if (deprecated != deprecatedNames.end()) {
    warn(ErrorMessages::format(46, name, deprecated->second));
  }
  const auto function = functions.find(name);
  if (function == functions.end()) {
    // Position 0 points at no argument, as arguments count from 1.
    throw WaveformGeneratorValueException(ErrorMessages::format(180, name), 0);
  }
  return makeWaveform(name, arguments, function->second);
}

// The lookup uses the name as called plus the arguments. When zeros(16) is called twice, the
// second call generates nothing, raises refCount and returns the first waveform, so a change made
// through one result shows in the other.
std::shared_ptr<Waveform> WaveformGenerator::makeWaveform(const std::string& name, const Arguments& arguments,
                                                          const Function& function) {
  if (randomFunctions.count(name) == 0) {
    if (const auto earlier = wavetable->findGenerated(name, arguments)) {
      ++earlier->refCount;
      return earlier;
    }
  }
  // The function runs before addGenerated is entered, so one that throws registers nothing.
  return wavetable->addGenerated(function(arguments), name, arguments);
}

// The smallest of the three limits wins. It is worked out afresh on each call because the
// wavetable supplies two of them.
uint64_t WaveformGenerator::sampleRoom() const {
  return std::min({maxSamples, wavetable->imageSamples(), wavetable->sampleRoom()});
}

void WaveformGenerator::checkRoom(uint64_t samples, const std::string& label, uint64_t position,
                                  const std::string& function) const {
  // A request that exactly fills the room passes. Too many samples are reported as a positive
  // overflow, with the same message as a number too large for its type.
  if (samples > sampleRoom()) {
    throwOverflow(label, function, "positive", position);
  }
}

// Goes through call, so repeated requests for one length can share a single zeros waveform. The
// used flag is set on the entry the wavetable finds under that name.
void WaveformGenerator::useZeros(uint32_t length) {
  const std::shared_ptr<Waveform> zeros = call("zeros", {Value(length)});
  wavetable->getWaveform(zeros->name)->used = true;
}

// An empty callback is allowed and drops the message.
void WaveformGenerator::warn(const std::string& message) const {
  if (messageCallback) {
    messageCallback(message);
  }
}

// Position 1 and the name length give the text 1 (length).
std::string WaveformGenerator::label(uint64_t position, const std::string& name) {
  return std::to_string(position) + " (" + name + ")";
}

// The list holds each accepted count, not a range, and must not be empty because std::min reads
// its first element. With 3 and 4 accepted and two arguments given, the message receives 3 and 2.
void WaveformGenerator::checkArgumentCount(const std::string& function, const Arguments& arguments,
                                           std::initializer_list<size_t> counts) {
  if (std::find(counts.begin(), counts.end(), arguments.size()) == counts.end()) {
    throw WaveformGeneratorException(ErrorMessages::format(75, function, std::min(counts), arguments.size()));
  }
}

void WaveformGenerator::checkWaveformListCount(const std::string& function, const Arguments& arguments) {
  if (arguments.size() < 2) {
    throw WaveformGeneratorException(ErrorMessages::format(50, function, 2, arguments.size()));
  }
}

double WaveformGenerator::getDoubleArgument(const Value& value, const std::string& label,
                                            const std::string& function) const {
  refuseText(value, label, function);
  return value.toDouble();
}

// Boost's overflow exceptions from the conversion are turned into the generator's own, which name
// the argument and its position.
int32_t WaveformGenerator::getIntArgument(const Value& value, const std::string& label, uint64_t position,
                                          const std::string& function) const {
  refuseText(value, label, function);
  try {
    return value.toInt();
  } catch (const boost::numeric::negative_overflow&) {
    throwOverflow(label, function, "negative", position);
  } catch (const boost::numeric::positive_overflow&) {
    throwOverflow(label, function, "positive", position);
  }
}

uint32_t WaveformGenerator::getUintArgument(const Value& value, const std::string& label, uint64_t position,
                                            const std::string& function) const {
  refuseText(value, label, function);
  try {
    return value.toUint();
  } catch (const boost::numeric::negative_overflow&) {
    // A negative number gets a message of its own here, without a direction.
    throw WaveformGeneratorValueException(ErrorMessages::format(77, label, function), position);
  } catch (const boost::numeric::positive_overflow&) {
    throwOverflow(label, function, "positive", position);
  }
}

// Checks the room before the caller allocates, so an oversized length fails without reserving
// memory for its samples.
uint32_t WaveformGenerator::getLengthArgument(const Value& value, const std::string& label, uint64_t position,
                                              const std::string& function) const {
  const uint32_t length = getUintArgument(value, label, position, function);
  checkRoom(length, label, position, function);
  return length;
}

std::shared_ptr<Waveform> WaveformGenerator::getWaveformArgument(const Value& value, const std::string& label,
                                                                 uint64_t position,
                                                                 const std::string& function) const {
  if (value.type() != Value::TYPE_STRING) {
    throw WaveformGeneratorException(ErrorMessages::format(69, label, function));
  }
  const std::string name = value.toString();
  // Existence is checked before the lookup so that an unknown name is reported with the function
  // and argument position.
  if (!wavetable->exists(name)) {
    throw WaveformGeneratorValueException(ErrorMessages::format(73, function, name), position);
  }
  const std::shared_ptr<Waveform> waveform = wavetable->getWaveform(name);
  wavetable->prepareWaveform(waveform);
  return waveform;
}

// Warns but does not clip: 1.5 comes back as 1.5. The limits 1 and -1 themselves pass silently.
double WaveformGenerator::toAmplitude(const Value& value, const std::string& label,
                                      const std::string& function) const {
  const double amplitude = getDoubleArgument(value, label, function);
  if (amplitude > 1.0 || amplitude < -1.0) {
    warn(ErrorMessages::format(67, function));
  }
  return amplitude;
}

// Keeps the argument order and checks one argument at a time, so the first bad one decides the
// error. No arguments give an empty list; functions that need two use checkWaveformListCount.
std::vector<std::shared_ptr<Waveform>> WaveformGenerator::getWaveformList(const Arguments& arguments,
                                                                          const std::string& function,
                                                                          bool sameChannels) const {
  std::vector<std::shared_ptr<Waveform>> waveforms;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].type() != Value::TYPE_STRING) {
      throw WaveformGeneratorException(ErrorMessages::format(65, function));
    }
    const std::string name = arguments[i].toString();
    if (!wavetable->exists(name)) {
      throw WaveformGeneratorValueException(ErrorMessages::format(73, function, name), i + 1);
    }
    const std::shared_ptr<Waveform> waveform = wavetable->getWaveform(name);
    wavetable->prepareWaveform(waveform);
    // The first waveform sets the channel count and the later ones are compared with it; position
    // i + 1 points at the one that differs.
    if (sameChannels && !waveforms.empty() && waveform->channels != waveforms.front()->channels) {
      throw WaveformGeneratorValueException(
          ErrorMessages::format(190, function, name, waveform->channels, waveforms.front()->channels), i + 1);
    }
    waveforms.push_back(waveform);
  }
  return waveforms;
}

} // namespace vextro
