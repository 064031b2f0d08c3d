#pragma once
// One discovery run on one local address and one UDP port: a socket bound
// to the address, the request sent to the multicast group (to 127.0.0.1
// from a loopback address), and the answers that come back to the socket,
// decoded after the run. Receiving happens only while the caller polls the
// I/O context; nothing here keeps time or starts a thread.
//
// Order of calls: bind; if isOpen, send; poll the context until the
// deadline; close; poll until the caller holds the only owner (no receive
// pending); processAnswers; devices and servers.

#include "DiscoveryProtocol.hpp"
#include "DiscoveryRecords.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

/// True for an IPv4 address whose first byte is 127, and for ::1.
bool isLoopbackAddress(const boost::asio::ip::address& address);

class MulticastDiscoveryInterface : public std::enable_shared_from_this<MulticastDiscoveryInterface> {
public:
  /// `request` must outlive the interface. Always owned by a shared pointer.
  MulticastDiscoveryInterface(boost::asio::io_context& ioContext, const boost::asio::ip::address& localAddress,
                              const DiscoveryRequest& request, uint64_t hopLimit);
  MulticastDiscoveryInterface(const MulticastDiscoveryInterface&) = delete;
  MulticastDiscoveryInterface& operator=(const MulticastDiscoveryInterface&) = delete;

  /// Opens the socket (multicast hop limit only above 1), binds it to the
  /// local address at an ephemeral port of its own and starts
  /// receiving. Failures are logged; a failed system call leaves it closed.
  void bind();
  bool isOpen() const;
  /// Forgets earlier datagrams and sends the request once to `port`; a
  /// failure is logged.
  void send(uint16_t port);
  /// Closes the socket; the pending receive completes as aborted. Throws
  /// boost::system::system_error ("close") when closing fails.
  void close();
  /// Decodes the stored datagrams into the two lists, keeping the answers to
  /// this run's request and of the kinds the request asked for. Datagrams
  /// that are no discovery answer are skipped.
  void processAnswers();

  const std::vector<DiscoveryDevice>& devices() const { return m_devices; }
  const std::vector<DiscoveryServer>& servers() const { return m_servers; }
  boost::asio::ip::address localAddress() const { return m_localEndpoint.address(); }

private:
  struct Datagram {
    std::string sender; ///< address text
    std::string payload;
  };

  void startReceive();
  void handleReceive(const boost::system::error_code& error, size_t bytes);

  boost::asio::ip::udp::socket m_socket;
  boost::asio::ip::udp::endpoint m_localEndpoint;
  boost::asio::ip::udp::endpoint m_senderEndpoint;
  std::array<char, DISCOVERY_RECEIVE_BUFFER_SIZE> m_buffer{};
  /// Newest first.
  std::forward_list<Datagram> m_received;
  const DiscoveryRequest& m_request;
  std::vector<DiscoveryDevice> m_devices;
  std::vector<DiscoveryServer> m_servers;
  uint64_t m_hopLimit;
};

} // namespace vextro
