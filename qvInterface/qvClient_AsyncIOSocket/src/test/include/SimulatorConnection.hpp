#pragma once
// A client connection to a data-server simulator of its own, for tests of
// the connection's operations.

#include "ConnectionStateImpl.hpp"
#include "SimulatorProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

/// The simulator's dev8: demodulator 0's sample stream, oscillator 0's frequency.
inline const std::string demod = "/dev8/demods/0/sample";
inline const std::string freq = "/dev8/oscs/0/freq";

/// The little-endian bytes of a number.
template <typename T> std::vector<uint8_t> bytesOf(T value) {
  std::vector<uint8_t> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// The payload of a data record: value type, count, path, data.
inline std::vector<uint8_t> dataRecord(uint16_t valueType, uint32_t count, const std::string& path,
                                       const std::vector<uint8_t>& data = {}) {
  return bytesOf(valueType) + bytesOf(count) + bytesOf(static_cast<uint16_t>(path.size())) +
         std::vector<uint8_t>(path.begin(), path.end()) + data;
}

/// A block for the simulator's "blocks" fault action.
inline nlohmann::json block(int type, const std::vector<uint8_t>& payload = {}) {
  return {{"type", type}, {"payload", SimulatorProcess::toHex(payload)}};
}

class SimulatorConnection {
public:
  /// Starts the simulator with `arguments` and connects at `level`.
  explicit SimulatorConnection(std::vector<std::string> arguments = {},
                               QVAPIVersion_enum level = QV_API_LEVEL6)
      : simulator(std::move(arguments)) {
    connection.connect("127.0.0.1", simulator.port(), level);
    session = simulator.waitSession();
  }

  /// Blocks of `type` the simulator received from this connection.
  nlohmann::json received(int type) { return simulator.call("received", {{"type", type}, {"raw", false}}); }

  /// Message types the simulator received, in order (the hello line left out).
  std::vector<int> receivedTypes() {
    std::vector<int> types;
    for (const auto& block : simulator.call("received", {{"raw", false}})) {
      if (!block.at("type").is_null()) {
        types.push_back(block.at("type").get<int>());
      }
    }
    return types;
  }

  /// Polls until `enough` says stop or nothing arrives for `quiet`; the
  /// events as (path, value type, count, data bytes).
  struct Polled {
    std::string path;
    uint32_t valueType;
    uint32_t count;
    std::vector<uint8_t> data;
  };
  std::vector<Polled> pollAll(std::chrono::milliseconds quiet,
                              const std::function<bool(const std::vector<Polled>&)>& enough = nullptr) {
    std::vector<Polled> out;
    for (;;) {
      connection.poll(event.get(), static_cast<uint32_t>(quiet.count()));
      if (event->valueType == VT_NONE) {
        return out;
      }
      out.push_back(Polled{event->path, event->valueType, event->count,
                           std::vector<uint8_t>(event->data, event->data + event->length)});
      if (enough && enough(out)) {
        return out;
      }
    }
  }

  /// Pumps until the receive queue holds an unconsumed record that
  /// satisfies `match` (10 s at most).
  bool pumpUntil(const std::function<bool(const SessionRawSeqRD_t&)>& match) {
    RequestEngine& engine = connection.engine();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      for (const SessionRawSeqRD_t& record : engine.receiveQueue()) {
        if (!record.isConsumed() && match(record)) {
          return true;
        }
      }
      if (engine.pump() == 0) {
        engine.session().waitForData(std::chrono::milliseconds(1));
      }
    }
    return false;
  }

  SimulatorProcess simulator;
  ConnectionStateImpl connection;
  int session = -1;
  std::unique_ptr<QVEvent> event = std::make_unique<QVEvent>();
};

} // namespace testing
} // namespace vextro
