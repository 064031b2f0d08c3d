#pragma once
// A discovery responder on a thread of the test process: it records every
// datagram that reaches its UDP socket and answers each with the datagrams
// it was given, "$id$" replaced by the id of the request and "$sender$" by
// the address it came from.

#include "DiscoveryRecords.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {

struct ReceivedRequest {
  std::string sender;
  uint16_t senderPort = 0;
  std::string destination; ///< the address it was sent to
  std::string payload;
  int ttl = -1; ///< IP time to live of the datagram as received
};

/// The address of the private network that testing/private-network.sh sets
/// up besides loopback.
constexpr const char* PRIVATE_NETWORK_ADDRESS = "10.254.0.1";

/// True inside that private network: the local addresses are exactly
/// 127.0.0.1 and PRIVATE_NETWORK_ADDRESS, so nothing sent can leave it.
bool inPrivateNetwork();

class DiscoveryResponder {
public:
  /// Listens on `address`:`port` (port 0: an ephemeral one). With a
  /// `groupInterface` address it also joins the discovery multicast group
  /// on that interface (bind to "0.0.0.0" then).
  explicit DiscoveryResponder(const std::string& address = "127.0.0.1", uint16_t port = 0,
                              const std::string& groupInterface = "");
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  uint16_t port() const { return m_port; }
  /// The answers to every later request, sent in this order.
  void answerWith(std::vector<std::string> datagrams);
  /// Sends the answers from `address` (a local one), so that they appear to
  /// come from a server there.
  void answerFrom(const std::string& address);
  std::vector<ReceivedRequest> requests() const;
  /// Waits (at most 10 s) until `count` datagrams have arrived.
  bool waitForRequests(size_t count) const;

private:
  void serve();

  int m_socket = -1;
  int m_answerSocket = -1; ///< the socket answers leave from; m_socket unless answerFrom
  int m_stopPipe[2] = {-1, -1};
  uint16_t m_port = 0;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_arrived;
  std::vector<std::string> m_answers;
  std::vector<ReceivedRequest> m_requests;
  std::thread m_thread;
};

/// An answer to request `id` ("$id$" for the responder to fill in) that
/// reports `servers` and, at its top level, `devices`.
std::string discoveryAnswer(const std::string& id, const std::vector<DiscoveryServer>& servers,
                            const std::vector<DiscoveryDevice>& devices = {}, const std::string& version = "3");

/// A data server record with one address and the given devices.
DiscoveryServer dataServer(const std::string& uid, const std::string& address,
                           std::vector<DiscoveryDevice> devices, uint16_t port = 8004, uint32_t apiVersion = 6);

/// A device record of the given serial, type and interfaces.
DiscoveryDevice discoveredDevice(const std::string& serial, const std::string& type = "PellasLI",
                                 std::vector<std::string> interfaces = {"1GbE"});

} // namespace testing
} // namespace vextro
