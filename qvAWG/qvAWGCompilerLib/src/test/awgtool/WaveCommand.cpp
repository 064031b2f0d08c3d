/*
 * Runs a list of waveform steps described in a JSON file and prints the outcome as one line of
 * JSON on standard output. The steps share one wavetable and one generator, so a later step sees
 * what earlier ones left there. A step that succeeds appends one entry to the results, which lets
 * later arguments name a waveform by step index. An exception of the four handled kinds ends the
 * steps, yet the results and warnings gathered so far are still printed, and the status becomes 1.
 */
#include "AwgToolCommands.hpp"
#include "SampleHex.hpp"

#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "FrontEnd/EvalResults.hpp"
#include "FrontEnd/Resources.hpp"
#include "ValueException.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/WaveformGeneratorException.hpp"
#include "Waveform/Wavetable.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>

namespace vextro {
namespace awgtool {

namespace {

using nlohmann::json;

// Answers false to the first queries, then true.
class CountingCancel : public CancelCallback {
public:
  explicit CountingCancel(int64_t falseAnswers) : m_falseAnswers(falseAnswers) {}
  // With m_falseAnswers of 2, queries 0 and 1 answer false and the third answers true. Counting
  // goes on after that, so queries() reports the polls made in total. The counter is mutable
  // because cancel() is const.
  bool cancel() const override { return m_queries++ >= m_falseAnswers; }
  int64_t queries() const { return m_queries; }

private:
  int64_t m_falseAnswers;
  mutable int64_t m_queries = 0;
};

// JSON numbers cannot express NaN or infinities, so these arrive as text. Other text throws
// std::invalid_argument, which wave() does not catch.
double specialDouble(const std::string& text) {
  if (text == "nan") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (text == "inf" || text == "-inf") {
    return text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  throw std::invalid_argument("unknown double " + text);
}

/// JSON integers are ints, floats doubles; {"uint": n}, {"double": "nan"}
/// and {"wave": k}, the name of step k's waveform, give the other kinds.
Value argumentValue(const json& spec, const std::vector<std::shared_ptr<Waveform>>& results) {
  if (spec.is_object()) {
    if (spec.contains("uint")) {
      return Value(spec.at("uint").get<uint32_t>());
    }
    if (spec.contains("double")) {
      return Value(specialDouble(spec.at("double").get<std::string>()));
    }
    // The index is checked by at(), so a step can only refer to results that already exist. The
    // argument passed on is the waveform's name, not its samples.
    return Value(results.at(spec.at("wave").get<size_t>())->name);
  }
  if (spec.is_boolean()) {
    return Value(spec.get<bool>());
  }
  if (spec.is_string()) {
    return Value(spec.get<std::string>());
  }
  // This test must precede the integer read, which would turn 2.5 into 2. It also keeps 3.0 a
  // double while 3 becomes an int.
  if (spec.is_number_float()) {
    return Value(spec.get<double>());
  }
  // Read in 64 bits so that 2147483648 reaches the range check instead of wrapping in a narrower
  // type.
  const int64_t number = spec.get<int64_t>();
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
    throw std::invalid_argument("int argument out of range: " + spec.dump());
  }
  return Value(static_cast<int32_t>(number));
}

json errorJson(const char* kind, const char* what, uint64_t position) {
  return {{"class", kind}, {"message", what}, {"position", position}};
}

} // namespace

// The caller must supply the path of the spec as args[0]. Returns 0 when the steps all ran and 1
// when one of them reported an error.
int wave(const std::vector<std::string>& args) {
  std::ifstream in(args[0]);
  const json spec = json::parse(in);
  const DeviceConstants constants = getDeviceConstants(static_cast<DeviceType>(spec.value("device", 0)));
  json warnings = json::array();
  // The wavetable and the generator report into the same array, so their warnings stay in the
  // order they were raised.
  const auto collect = [&warnings](const std::string& text) { warnings.push_back(text); };
  auto wavetable = std::make_shared<Wavetable>(&constants, 0, 0, "");
  wavetable->setMessageCallback(collect);
  WaveformGenerator generator(wavetable, collect);
  std::shared_ptr<CountingCancel> cancel;
  if (spec.contains("cancelAfter")) {
    // Kept in a local pointer as well, because the query count is read after the steps have ended.
    cancel = std::make_shared<CountingCancel>(spec.at("cancelAfter").get<int64_t>());
    generator.cancelCallback = cancel;
  }

  std::vector<std::shared_ptr<Waveform>> results;
  json answer;
  int status = 0;
  try {
    for (const json& step : spec.at("steps")) {
      if (step.contains("setUp")) {
        // The object is a temporary that is gone at the end of the statement; only the effects of
        // building it can matter to later steps.
        Resources("global", AWGCompilerConfig());
        // The null entry keeps result indices equal to step indices.
        results.push_back(nullptr);
      } else if (step.contains("file")) {
        results.push_back(wavetable->addFile(step.at("name").get<std::string>(),
                                             step.at("file").get<std::string>(), Waveform::ORIGIN_FILE));
      } else {
        std::vector<Value> values;
        for (const json& argument : step.at("args")) {
          values.push_back(argumentValue(argument, results));
        }
        results.push_back(generator.evaluate(step.at("call").get<std::string>(), values)->waveform);
      }
    }
  } catch (const WaveformGeneratorValueException& e) {
    // This is the one handler that passes on a position; the others report 0.
    answer["error"] = errorJson("WaveformGeneratorValueException", e.what(), e.position);
  } catch (const WaveformGeneratorException& e) {
    answer["error"] = errorJson("WaveformGeneratorException", e.what(), 0);
  } catch (const WavetableException& e) {
    answer["error"] = errorJson("WavetableException", e.what(), 0);
  } catch (const ValueException& e) {
    answer["error"] = errorJson("ValueException", e.what(), 0);
  }
  if (answer.contains("error")) {
    status = 1;
  }

  json listed = json::array();
  for (const auto& waveform : results) {
    if (!waveform) {
      listed.push_back(nullptr);
      continue;
    }
    listed.push_back({{"name", waveform->name},
                      {"refCount", waveform->refCount},
                      {"channels", waveform->channels},
                      {"length", waveform->samples.size()}});
  }
  answer["results"] = listed;
  answer["warnings"] = warnings;
  if (cancel) {
    answer["cancelQueries"] = cancel->queries();
  }
  // After an error this is the last step that succeeded, as the failing one appended nothing. A
  // set-up step in last place leaves these keys out.
  if (!results.empty() && results.back()) {
    const Waveform& last = *results.back();
    answer["samples"] = sampleHex(last.samples);
    answer["markers"] = last.markers;
    answer["markerBits"] = last.markerMasks;
    answer["channels"] = last.channels;
  }
  std::cout << answer.dump() << "\n";
  return status;
}

} // namespace awgtool
} // namespace vextro
