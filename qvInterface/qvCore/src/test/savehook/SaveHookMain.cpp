// qvSaveHook: drives the result-file writers and the background saver
// from tests. Reads one JSON request from the file named by its
// argument (or standard input) and prints one JSON answer:
//
//   {"writer": "csv", "options": {"directory": ..., ...}, "tree": {...}}
//   {"writer": "csv", "options": {...}, "trees": [{...}, {...}]}
//       -> {"files": [{"path": "N_007/x_00000.csv", "bytes": 42}, ...],
//           "result": {...what the writer reports...}, "log": [[4, "text"], ...]}
//   {"reader": "csv", "options": {"directory": ...}}
//       -> {"tree": {...}, "log": [...]}
//
// Trees are described as NodeTreeJson.hpp says; "files" lists every
// regular file below options.directory after the writes, sorted by path.
// A failure prints {"error": what(), "log": [...]} and exits with 1.

#include "NodeTreeJson.hpp"
#include "ProbeMain.hpp"
#include "SaveHookRegistry.hpp"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <iostream>
#include <map>

using nlohmann::json;
using namespace vextro;
using namespace vextro::testing;

namespace {

json listFiles(const std::string& directory) {
  namespace fs = boost::filesystem;
  std::map<std::string, uintmax_t> files;
  if (fs::is_directory(directory)) {
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it) {
      if (fs::is_regular_file(it->status())) {
        files[fs::relative(it->path(), directory).string()] = fs::file_size(it->path());
      }
    }
  }
  json list = json::array();
  for (const auto& file : files) {
    list.push_back({{"path", file.first}, {"bytes", file.second}});
  }
  return list;
}

json run(const json& request) {
  const json options = request.value("options", json::object());
  if (request.contains("reader")) {
    return {{"tree", nodeTreeToJson(saveHookReader(request["reader"].get<std::string>())(options))}};
  }
  std::vector<CoreNodeTree> trees;
  if (request.contains("tree")) {
    trees.push_back(nodeTreeFromJson(request["tree"]));
  }
  for (const json& tree : request.value("trees", json::array())) {
    trees.push_back(nodeTreeFromJson(tree));
  }
  json answer = {{"result", saveHookWriter(request.at("writer").get<std::string>())(trees, options)}};
  answer["files"] = listFiles(options.value("directory", std::string()));
  return answer;
}

} // namespace

int main(int argc, char** argv) {
  LogCapture log(logging::debug);
  json answer;
  int status = 0;
  try {
    json request;
    if (argc > 1) {
      std::ifstream in(argv[1]);
      request = json::parse(in);
    } else {
      request = json::parse(std::cin);
    }
    answer = run(request);
  } catch (const std::exception& e) {
    answer = {{"error", e.what()}};
    status = 1;
  }
  answer["log"] = probe::logRecords(log);
  std::cout << answer.dump() << std::endl;
  return status;
}
