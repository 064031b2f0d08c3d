/*
 * Replays a JSON list of built-in function calls on one test bench and prints what each produced.
 * The spec first sets up the bench and its waveforms; then each call's arguments are converted,
 * the function runs, and its entries, values, node and warnings go into one record. The calls
 * share the bench, so their order matters. A failing call gets an error record and the run goes
 * on, with the exit status remembered as 1.
 */
#include "AwgToolCommands.hpp"
#include "SampleHex.hpp"

#include "BuiltinTestSupport.hpp"
#include "CodeGen/Node.hpp"
#include "ValueException.hpp"
#include "Waveform/Signal.hpp"
#include "Waveform/Waveform.hpp"
#include "Waveform/Wavetable.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace vextro {
namespace awgtool {

namespace {

using nlohmann::json;

/// A JSON number is a const, a JSON text a string; {"double": "nan"},
/// {"var": register}, {"wave": name} and {"cvar": number} give the others.
EvalResultValue builtinArgument(const json& spec) {
  if (spec.is_string()) {
    return testing::stringArg(spec.get<std::string>());
  }
  if (spec.is_number()) {
    return testing::constArg(spec.get<double>());
  }
  if (spec.contains("var")) {
    return testing::varArg(spec.at("var").get<int32_t>());
  }
  if (spec.contains("wave")) {
    return testing::waveArg(spec.at("wave").get<std::string>());
  }
  if (spec.contains("cvar")) {
    return testing::cvarArg(spec.at("cvar").get<double>());
  }
  // An object with none of the keys above must hold "double", otherwise at throws. The arguments
  // are built outside the try block in builtins, so a malformed one ends the whole run instead of
  // becoming an error record.
  const std::string text = spec.at("double").get<std::string>();
  if (text == "nan") {
    return testing::constArg(std::nan(""));
  }
  if (text == "inf" || text == "-inf") {
    // JSON numbers can't express infinities, so they come as text; the first character picks the
    // sign.
    return testing::constArg(text[0] == '-' ? -HUGE_VAL : HUGE_VAL);
  }
  throw std::invalid_argument("unknown double " + text);
}

/// A value with a double as its bits, so that infinities and NaNs survive JSON.
json valueJson(const EvalResultValue& value) {
  json record = {{"varType", varTypeToString(value.varType)}, {"reg", value.reg}};
  if (value.value.type() == Value::TYPE_DOUBLE) {
    const double number = value.value.toDouble();
    uint64_t bits = 0;
    // Copying the bytes keeps the exact bit pattern without breaking the aliasing rules; 1.0, for
    // example, is written as 4607182418800017408.
    std::memcpy(&bits, &number, sizeof bits);
    // A value of TYPE_NONE gets neither "bits" nor "text", which tells it apart from an empty
    // string.
    record["bits"] = bits;
  } else if (value.value.type() != Value::TYPE_NONE) {
    record["text"] = value.value.toString();
  }
  return record;
}

// A position of 0 stands for errors that carry none; of the handlers in builtins, the one for
// CustomFunctionsValueException passes a real one.
json builtinErrorJson(const char* kind, const char* what, uint64_t position) {
  return {{"class", kind}, {"message", what}, {"position", position}};
}

// A missing waveform becomes JSON null, so it can't be confused with one whose name is empty.
json waveName(const std::shared_ptr<Waveform>& waveform) {
  return waveform ? json(waveform->name) : json(nullptr);
}

/// The placement node of a play, prefetch, table or dummy-play entry, with
/// its waveform's samples; the nodes linked behind it follow as "next".
json nodeJson(const Node& node) {
  json record = {{"kind", node.kind},
                 {"wave", waveName(node.wave)},
                 {"length", node.length},
                 {"offsetRegister", node.valueRegister},
                 {"outputMask", node.playConfig.inverseChannelMask},
                 {"channelMask", node.playConfig.channelMask},
                 {"rate", node.playConfig.rate},
                 {"aux", node.playConfig.secondaryMask},
                 {"now", node.playConfig.now},
                 {"triggerIndex", node.playConfig.triggerIndex},
                 {"tableIndex", node.tableIndex}};
  json groups = json::array();
  for (const auto& waveform : node.groupWaves) {
    groups.push_back(waveName(waveform));
  }
  record["groupWaves"] = groups;
  // Without a waveform the record has no "channels" or "samples" keys at all, while "wave" is
  // still there as null.
  if (node.wave) {
    record["channels"] = node.wave->channels;
    record["samples"] = sampleHex(node.wave->samples);
  }
  if (node.next) {
    // Recursion nests the rest of the chain inside this record, so the chain has to end in a null
    // next for it to finish.
    record["next"] = nodeJson(*node.next);
  }
  return record;
}

} // namespace

int builtins(const std::vector<std::string>& args) {
  std::ifstream in(args[0]);
  const json spec = json::parse(in);
  testing::BuiltinBench bench(static_cast<DeviceType>(spec.value("device", 0)), spec.value("coreCount", 1),
                              spec.value("coreIndex", 0));
  bench.config.wideAddressing = spec.value("wideAddressing", false);
  for (const json& waveform : spec.value("waves", json::array())) {
    const std::string name = waveform.at("name").get<std::string>();
    const auto samples = waveform.at("samples").get<std::vector<double>>();
    const Signal signal(HugePageVector<double>(samples.begin(), samples.end()), waveform.value("channels", 1));
    // The samples are entered as file data that was already read, so the ".csv" path serves as a
    // description and no such file has to exist.
    bench.table->addFileData(name, signal, name + ".csv", Waveform::ORIGIN_FILE_DATA);
  }
  json calls = json::array();
  int status = 0;
  for (const json& step : spec.at("calls")) {
    CustomFunctions::Arguments arguments;
    for (const json& argument : step.at("args")) {
      arguments.push_back(builtinArgument(argument));
    }
    json record;
    // Only the call and the reading of its result are guarded. The exception kinds listed here
    // become records; others leave the command and no JSON is printed.
    try {
      const auto result = bench.call(step.at("call").get<std::string>(), arguments);
      record["entries"] = testing::listing(*result);
      record["values"] = json::array();
      for (const EvalResultValue& value : result->values) {
        record["values"].push_back(valueJson(value));
      }
      record["node"] = {bench.functions.lastNodeAddress, bench.functions.lastNodeWordCount};
      if (result->node) {
        record["placement"] = nodeJson(*result->node);
      }
    } catch (const CustomFunctionsValueException& e) {
      record["error"] = builtinErrorJson("CustomFunctionsValueException", e.what(), e.position);
    } catch (const CustomFunctionsException& e) {
      record["error"] = builtinErrorJson("CustomFunctionsException", e.what(), 0);
    } catch (const WavetableException& e) {
      record["error"] = builtinErrorJson("WavetableException", e.what(), 0);
    } catch (const ValueException& e) {
      record["error"] = builtinErrorJson("ValueException", e.what(), 0);
    }
    if (record.contains("error")) {
      status = 1;
    }
    // Warnings are taken after failed calls too, then cleared, so that each record shows just
    // those of its own call.
    record["warnings"] = bench.warnings;
    bench.warnings.clear();
    calls.push_back(record);
  }
  std::cout << json{{"calls", calls}}.dump() << "\n";
  return status;
}

} // namespace awgtool
} // namespace vextro
