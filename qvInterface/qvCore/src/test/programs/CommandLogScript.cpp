// Writes a command log for the Python checks of the log syntax:
//
//   qvCommandLogScript <style> <mask> <file>  < calls.json
//
// calls.json is a list of writer calls, e.g. {"op": "string", "code": 8,
// "path": "<hex>", "text": "<hex>"}; texts travel as hex so that any byte
// can be tried. Ops: command, path, number, pathFlags, integer, double,
// complex, string, bytes, vector, poll, begin, listInteger, listDouble,
// listComplex, listString, listVector.

#include "CommandLog/CommandLogWriter.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

using nlohmann::json;
using vextro::CommandLogWriter;

namespace {

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

void run(CommandLogWriter& w, const json& call) {
  const std::string op = call.at("op");
  const uint32_t code = call.at("code");
  const std::string path = fromHex(call.value("path", ""));
  const std::string text = fromHex(call.value("text", ""));
  if (op == "command") {
    w.logCommand(code);
  } else if (op == "path") {
    w.logPath(code, path);
  } else if (op == "number") {
    w.logNumber(code, call.at("value").get<int64_t>());
  } else if (op == "pathFlags") {
    w.logPathFlags(code, path, call.at("flags").get<uint32_t>());
  } else if (op == "integer") {
    w.logInteger(code, path, call.at("value").get<int64_t>());
  } else if (op == "double") {
    w.logDouble(code, path, call.at("value").get<double>());
  } else if (op == "complex") {
    w.logComplex(code, path, call.at("real").get<double>(), call.at("imag").get<double>());
  } else if (op == "string") {
    w.logStringEntry(code, path, text);
  } else if (op == "bytes") {
    w.logBytesEntry(code, path, std::vector<uint8_t>(text.begin(), text.end()));
  } else if (op == "vector") {
    w.logVector(code, path, call.at("elementType").get<uint32_t>(), call.at("count").get<uint64_t>());
  } else if (op == "poll") {
    w.logPoll(code, call.at("duration").get<double>(), call.at("timeout").get<uint32_t>());
  } else if (op == "begin") {
    w.beginList(code);
  } else if (op == "listInteger") {
    w.logListInteger(code, path, call.at("value").get<int64_t>());
  } else if (op == "listDouble") {
    w.logListDouble(code, path, call.at("value").get<double>());
  } else if (op == "listComplex") {
    w.logListComplex(code, path, call.at("real").get<double>(), call.at("imag").get<double>());
  } else if (op == "listString") {
    w.logListString(code, path, text);
  } else if (op == "listVector") {
    w.logListVector(code, path, call.at("elementType").get<uint32_t>(), call.at("count").get<uint64_t>());
  } else {
    throw std::invalid_argument("unknown op " + op);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qvCommandLogScript <style> <mask> <file> < calls.json\n";
    return 2;
  }
  std::ofstream file(argv[3], std::ios::trunc | std::ios::binary);
  std::string last;
  CommandLogWriter writer(file, last);
  writer.setStyle(static_cast<uint32_t>(std::stoul(argv[1])));
  writer.setMask(static_cast<uint32_t>(std::stoul(argv[2])));
  try {
    for (const json& call : json::parse(std::cin)) {
      run(writer, call);
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return file.good() ? 0 : 1;
}
