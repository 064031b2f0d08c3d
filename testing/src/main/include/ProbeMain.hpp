#pragma once
// The request loop of the test programs that answer pytest: a JSON array
// of requests on standard input, each with an "op" from the program's
// table, gives a JSON array of answers on standard output, each with
// "result" or "error" (the exception's what()) and the "log" records
// written while it ran, as [severity, text] pairs.

#include "LogCapture.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <string>

namespace vextro {
namespace testing {
namespace probe {

using Operation = std::function<nlohmann::json(const nlohmann::json&)>;
using OperationTable = std::map<std::string, Operation>;

/// The records written while `log` lived, as [severity, text] pairs.
inline nlohmann::json logRecords(const LogCapture& log) {
  nlohmann::json records = nlohmann::json::array();
  for (const CapturedRecord& record : log.records()) {
    records.push_back({static_cast<int>(record.severity), record.message});
  }
  return records;
}

inline nlohmann::json answer(const OperationTable& operations, const nlohmann::json& request) {
  LogCapture log(logging::debug);
  nlohmann::json reply;
  try {
    const auto op = operations.find(request.at("op").get<std::string>());
    if (op == operations.end()) {
      reply["error"] = "unknown op " + request.at("op").dump();
    } else {
      reply["result"] = op->second(request);
    }
  } catch (const std::exception& e) {
    reply["error"] = e.what();
  }
  reply["log"] = logRecords(log);
  return reply;
}

/// Prints the answers to the requests on standard input, text that is no
/// UTF-8 as `invalidText` says: 0 after answering, 1 when the input is no
/// JSON array.
inline int answerRequests(const Operation& answer, nlohmann::json::error_handler_t invalidText) {
  try {
    const nlohmann::json requests = nlohmann::json::parse(std::cin);
    nlohmann::json answers = nlohmann::json::array();
    for (const nlohmann::json& request : requests) {
      answers.push_back(answer(request));
    }
    std::cout << answers.dump(-1, ' ', false, invalidText) << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << boost::diagnostic_information(e) << std::endl;
    return 1;
  }
}

/// The program's main: 0 after answering, 1 when the input is no JSON array.
inline int runProbe(const OperationTable& operations) {
  return answerRequests([&](const nlohmann::json& request) { return answer(operations, request); },
                        nlohmann::json::error_handler_t::strict);
}

} // namespace probe
} // namespace testing
} // namespace vextro
