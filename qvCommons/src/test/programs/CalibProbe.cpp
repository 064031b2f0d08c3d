// qvCalibProbe: runs the calibration formats' writers and readers for
// pytest. Reads a JSON array of requests from standard input and prints an
// array of answers, one per request:
//
//   [{"op": "writeBlob", "calib": {...}},
//    {"op": "parseJson", "bytes": "7b0a...", "serial": "dev12", "calib": {...}}]
//   -> [{"calib": {...}, "bytes": "0c02...", "log": [[2, "text"]]}, ...]
//
// "calib" is the calibration data before the call (defaults where a field
// is missing) and after it in the answer, with the field names of
// CalibTraces and CalibTrace; "bytes" (hex) is the byte list before and
// after. Each trace's data is six lists of [re, im]. NaN travels as null,
// infinities as "inf" and "-inf". A failing call adds "error" (what()) and
// "errorType" ("QVException", "ptree_bad_data", "json_parser_error" or
// "other").

#include "ImpedanceCalibration/CalibTraces.hpp"
#include "ProbeMain.hpp"
#include "QVException.hpp"

#include <boost/algorithm/hex.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <cmath>
#include <iterator>
#include <limits>

using nlohmann::json;
using namespace vextro;

namespace {

json number(double x) {
  if (std::isnan(x)) {
    return nullptr;
  }
  if (std::isinf(x)) {
    return x > 0 ? "inf" : "-inf";
  }
  return x;
}

double toDouble(const json& j) {
  if (j.is_null()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (j.is_string()) {
    // number() writes just two strings, so whatever is not "inf" is taken as minus infinity.
    return j == "inf" ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  }
  return j.get<double>();
}

template <typename T> json numbers(const std::vector<T>& values) {
  // Starting from json::array() makes an empty vector print as [], where a default json would
  // print as null.
  json list = json::array();
  for (T x : values) {
    // A float widens exactly, so 0.1f appears in the answer as 0.10000000149011612, not as 0.1.
    list.push_back(number(x));
  }
  return list;
}

template <typename T> std::vector<T> toNumbers(const json& j) {
  std::vector<T> out;
  for (const json& e : j) {
    out.push_back(static_cast<T>(toDouble(e)));
  }
  return out;
}

json pairJson(const std::pair<double, double>& p) {
  // nlohmann turns a braced list into an object only when each element is itself a two-element
  // array led by a string. number() yields a number, null or a string, so this stays an array,
  // also for "inf" beside 1.
  return {number(p.first), number(p.second)};
}

// at() throws when j has fewer than two elements; further ones are ignored.
std::pair<double, double> toPair(const json& j) {
  return {toDouble(j.at(0)), toDouble(j.at(1))};
}

json limitsJson(const std::vector<FreqLimit>& table) {
  json out = json::array();
  for (const FreqLimit& limit : table) {
    out.push_back({number(limit.range), number(limit.freq)});
  }
  return out;
}

std::vector<FreqLimit> toLimits(const json& j) {
  std::vector<FreqLimit> out;
  for (const json& e : j) {
    FreqLimit limit;
    limit.range = toDouble(e.at(0));
    limit.freq = toDouble(e.at(1));
    out.push_back(limit);
  }
  return out;
}

json traceJson(const CalibTrace& trace) {
  json data = json::array();
  for (const auto& list : trace.data) {
    json values = json::array();
    for (const auto& v : list) {
      values.push_back({number(v.real()), number(v.imag())});
    }
    data.push_back(values);
  }
  // The flag is derived: it takes at least two frequencies and each interpolator prepared, so one
  // unprepared interpolator makes it false. toTrace() does not read the key, so sending an answer
  // back in does not restore that state.
  bool prepared = trace.frequency.size() >= 2;
  for (const auto& interpolator : trace.interpolators) {
    prepared = prepared && interpolator.prepared();
  }
  // Here each element is a pair led by a string, which makes the outer braces an object. An entry
  // of another shape would turn the whole result into an array.
  return {{"name", trace.name},
          {"flags", trace.flags},
          {"voltageChannel", trace.voltageChannel},
          {"currentChannel", trace.currentChannel},
          {"outputChannel", trace.outputChannel},
          {"voltageRanges", numbers(trace.voltageRanges)},
          {"currentRanges", numbers(trace.currentRanges)},
          {"extVoltageGain", number(trace.extVoltageGain)},
          {"extCurrentGain", number(trace.extCurrentGain)},
          {"shortRL", pairJson(trace.shortRL)},
          {"openRC", pairJson(trace.openRC)},
          {"loadRC", pairJson(trace.loadRC)},
          {"short2TRL", pairJson(trace.short2TRL)},
          {"open2TRC", pairJson(trace.open2TRC)},
          {"load2TRC", pairJson(trace.load2TRC)},
          {"frequency", numbers(trace.frequency)},
          {"data", data},
          {"voltageOffset", number(trace.voltageOffset)},
          {"currentOffset", number(trace.currentOffset)},
          {"prepared", prepared}};
}

CalibTrace toTrace(const json& j) {
  CalibTrace trace;
  trace.name = j.value("name", "");
  trace.flags = j.value("flags", 0u);
  trace.voltageChannel = j.value("voltageChannel", 0u);
  trace.currentChannel = j.value("currentChannel", 0u);
  trace.outputChannel = j.value("outputChannel", 0u);
  trace.voltageRanges = toNumbers<float>(j.value("voltageRanges", json::array()));
  trace.currentRanges = toNumbers<float>(j.value("currentRanges", json::array()));
  trace.extVoltageGain = static_cast<float>(toDouble(j.value("extVoltageGain", json(1.0))));
  trace.extCurrentGain = static_cast<float>(toDouble(j.value("extCurrentGain", json(1.0))));
  // make_pair decays the keys to const char*, so literals of different lengths give entries of one
  // type, as the braced list needs.
  for (const auto& field : {std::make_pair("shortRL", &trace.shortRL), std::make_pair("openRC", &trace.openRC),
                            std::make_pair("loadRC", &trace.loadRC), std::make_pair("short2TRL", &trace.short2TRL),
                            std::make_pair("open2TRC", &trace.open2TRC), std::make_pair("load2TRC", &trace.load2TRC)}) {
    // A missing key leaves the pair as the construction of CalibTrace set it.
    if (j.contains(field.first)) {
      *field.second = toPair(j.at(field.first));
    }
  }
  trace.frequency = toNumbers<double>(j.value("frequency", json::array()));
  if (j.contains("data")) {
    // at() throws when "data" holds fewer than kCalibDataLists lists, and further lists are
    // ignored. Lengths are not compared with the frequency list here, so a test can send uneven
    // data.
    for (size_t list = 0; list < kCalibDataLists; ++list) {
      for (const json& v : j.at("data").at(list)) {
        trace.data[list].emplace_back(toDouble(v.at(0)), toDouble(v.at(1)));
      }
    }
  }
  trace.voltageOffset = toDouble(j.value("voltageOffset", json(0.0)));
  trace.currentOffset = toDouble(j.value("currentOffset", json(0.0)));
  return trace;
}

json calibJson(const CalibTraces& calib) {
  json traces = json::array();
  for (const CalibTrace& trace : calib.traces) {
    traces.push_back(traceJson(trace));
  }
  return {{"version", calib.version},
          {"device", calib.device},
          {"time", calib.time},
          {"comment", calib.comment},
          {"preamp", calib.preamp},
          {"lastInternalCalib", calib.lastInternalCalib},
          {"mode", static_cast<int32_t>(calib.mode)},
          {"start", number(calib.start)},
          {"stop", number(calib.stop)},
          {"points", calib.points},
          {"compDelay", numbers(calib.compDelay)},
          {"freqLimit4T", limitsJson(calib.freqLimit4T)},
          {"freqLimit2T", limitsJson(calib.freqLimit2T)},
          {"currentInput", calib.currentInput},
          {"voltageInput", calib.voltageInput},
          {"traces", traces}};
}

CalibTraces toCalib(const json& j) {
  CalibTraces calib;
  calib.version = j.value("version", 1u);
  calib.device = j.value("device", "");
  calib.time = j.value("time", "");
  calib.comment = j.value("comment", "");
  calib.preamp = j.value("preamp", "");
  calib.lastInternalCalib = j.value("lastInternalCalib", "");
  // The number is cast as it comes, with no check against the enumerators; calibJson() casts it
  // back to an int32_t.
  calib.mode = static_cast<ImpedanceCalibMode_enum>(j.value("mode", 0));
  calib.start = toDouble(j.value("start", json(1000.0)));
  calib.stop = toDouble(j.value("stop", json(10000.0)));
  // value() converts to the type of its default. int64_t{2} keeps a count such as 3000000000
  // whole, which a plain 2 would read as an int.
  calib.points = j.value("points", int64_t{2});
  calib.compDelay = toNumbers<double>(j.value("compDelay", json::array()));
  calib.freqLimit4T = toLimits(j.value("freqLimit4T", json::array()));
  calib.freqLimit2T = toLimits(j.value("freqLimit2T", json::array()));
  calib.currentInput = j.value("currentInput", int64_t{0});
  calib.voltageInput = j.value("voltageInput", int64_t{0});
  for (const json& trace : j.value("traces", json::array())) {
    calib.traces.push_back(toTrace(trace));
  }
  return calib;
}

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Takes two digits of either case per byte, so "0c02" gives 0x0c and 0x02. An odd number of
  // digits or any other character makes unhex throw.
  boost::algorithm::unhex(hex, std::back_inserter(bytes));
  return bytes;
}

std::string toHex(const std::vector<uint8_t>& bytes) {
  std::string hex;
  boost::algorithm::hex_lower(bytes.begin(), bytes.end(), std::back_inserter(hex));
  return hex;
}

json answer(const json& request) {
  // Constructed first and read last, so its lifetime spans both the conversion of the request and
  // the call.
  testing::LogCapture log(logging::debug);
  // The request is converted before the try, so malformed calibration data or bad hex throws out
  // of answer() instead of passing for an error of the call under test.
  CalibTraces calib = toCalib(request.value("calib", json::object()));
  // The writers get these bytes too, so a test can show what a writer does with a list that is not
  // empty.
  std::vector<uint8_t> bytes = fromHex(request.value("bytes", ""));
  json reply;
  try {
    // Read inside the try: a missing or non-string "op" throws a json exception, which is reported
    // as "other".
    const std::string op = request.at("op");
    if (op == "writeBlob") {
      calib.writeCalibTraceBlob(bytes);
    } else if (op == "parseBlob") {
      calib.parseCalibTraceBlob(bytes);
    } else if (op == "writeJson") {
      calib.writeCalibTraceJSON(bytes);
    } else if (op == "parseJson") {
      calib.parseCalibTraceJSON(bytes, request.value("serial", ""));
    } else {
      reply["error"] = "unknown op " + op;
      reply["errorType"] = "other";
    }
  } catch (const QVException& e) {
    reply["error"] = e.what();
    reply["errorType"] = "QVException";
  } catch (const boost::property_tree::ptree_bad_data& e) {
    reply["error"] = e.what();
    reply["errorType"] = "ptree_bad_data";
  } catch (const boost::property_tree::json_parser_error& e) {
    reply["error"] = e.what();
    reply["errorType"] = "json_parser_error";
  } catch (const std::exception& e) {
    // The typed handlers have to stay above this one: the first match wins, and both property_tree
    // errors derive from std::exception.
    reply["error"] = e.what();
    reply["errorType"] = "other";
  }
  // Filled in after an error as well, so the answer shows what a failing call left in calib and
  // bytes.
  reply["calib"] = calibJson(calib);
  reply["bytes"] = toHex(bytes);
  reply["log"] = testing::probe::logRecords(log);
  return reply;
}

} // namespace

int main() {
  // Text parsed from raw bytes need not be valid UTF-8. With replace, nlohmann's dump writes
  // U+FFFD for such bytes, where its default handler throws.
  return testing::probe::answerRequests(answer, json::error_handler_t::replace);
}
