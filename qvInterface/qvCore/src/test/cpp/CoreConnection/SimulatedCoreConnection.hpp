#pragma once
// A core connection to a data-server simulator of its own, with a command
// log in a temporary directory, for the tests of CoreConnection.

#include "CoreConnection/CoreConnection.hpp"
#include "SimulatorProcess.hpp"
#include "TempDir.hpp"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

/// The little-endian bytes of a number.
template <typename T> std::string hexOf(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return SimulatorProcess::toHex(bytes);
}

class SimulatedCoreConnection {
public:
  /// Starts the simulator with `arguments` and connects at `level`.
  explicit SimulatedCoreConnection(std::vector<std::string> arguments = {}, QVAPIVersion_enum level = QV_API_LEVEL6)
      : simulator(std::move(arguments)), connection("127.0.0.1", simulator.port(), level) {
    connection.connect();
    simulator.waitSession();
  }

  /// Blocks of `type` (and `path`, when not empty) the simulator received.
  nlohmann::json received(int type, const std::string& path = std::string()) {
    nlohmann::json args = {{"type", type}, {"raw", false}};
    if (!path.empty()) {
      args["path"] = path;
    }
    return simulator.call("received", args);
  }

  /// Sends a data record to the connection's session.
  void sendRecord(const std::string& path, uint32_t valueType, const std::string& hex, uint32_t count = 1) {
    simulator.call("send_record", {{"path", path}, {"value_type", valueType}, {"hex", hex}, {"count", count}});
  }

  /// Starts the command log in Python syntax into `log.py`.
  void logOn(uint32_t mask) {
    connection.logOn(mask, logFile());
    connection.setLogStyle(2);
  }
  std::string logFile() const { return (dir.path() / "log.py").string(); }
  std::string log() const { return fileContents(dir.path() / "log.py"); }

  TempDir dir;
  SimulatorProcess simulator;
  CoreConnection connection;
};

} // namespace testing
} // namespace vextro
