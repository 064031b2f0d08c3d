/*
 * Runs one request-and-answer exchange over a UDP socket. After bind, a receive handler keeps
 * re-arming itself, so raw datagrams collect in m_received while the caller polls the I/O context.
 * send clears that store and puts out the request; close aborts the pending receive. Decoding is
 * left to processAnswers, which filters the stored datagrams by message name, request id and flags
 * before it replaces the device and server lists.
 */
#include "MulticastDiscoveryInterface.hpp"

#include "DiscoveryJson.hpp"
#include "Logger.hpp"

#include <boost/asio/ip/multicast.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <sstream>

namespace vextro {

namespace asio = boost::asio;
using asio::ip::udp;

bool isLoopbackAddress(const asio::ip::address& address) {
  if (address.is_v4()) {
    return address.to_v4().to_bytes()[0] == 127;
  }
  return address.to_v6() == asio::ip::address_v6::loopback();
}

MulticastDiscoveryInterface::MulticastDiscoveryInterface(asio::io_context& ioContext,
                                                         const asio::ip::address& localAddress,
                                                         const DiscoveryRequest& request, uint64_t hopLimit)
    : m_socket(ioContext), m_localEndpoint(localAddress, 0), m_senderEndpoint(udp::v4(), 0),
      m_request(request), m_hopLimit(hopLimit) {}

void MulticastDiscoveryInterface::bind() {
  try {
    boost::system::error_code error;
    // Names the call last attempted. Later steps are skipped once error is set, so the log shows
    // the one that failed, e.g. "bind: Cannot assign requested address".
    const char* step = "open";
    m_socket.open(m_localEndpoint.protocol(), error);
    if (!error && m_hopLimit > 1) {
      step = "set_option";
      // asio's hops option throws for values above 255, so the limit is cut to its low byte: 300
      // becomes 44.
      m_socket.set_option(asio::ip::multicast::hops(static_cast<int>(m_hopLimit & 0xFF)), error);
    }
    // No address reuse: on an ephemeral port it would let the system hand
    // this port to another reusing socket, which then takes the answers.
    if (!error) {
      step = "bind";
      m_socket.bind(m_localEndpoint, error);
    }
    if (error) {
      std::ostringstream endpoint;
      endpoint << m_localEndpoint;
      QV_LOG(error) << "Failed to bind socket for discovery on interface " << endpoint.str() << ": " << step
                    << ": " << error.message();
      // The socket may be open although bind failed; closing it makes isOpen false. A separate
      // error variable is used because the real failure is already logged.
      boost::system::error_code ignored;
      m_socket.close(ignored);
      return;
    }
    startReceive();
  } catch (...) {
    QV_LOG(error) << "Failed to bind socket for discovery: " << boost::current_exception_diagnostic_information();
  }
}

bool MulticastDiscoveryInterface::isOpen() const {
  return m_socket.is_open();
}

void MulticastDiscoveryInterface::send(uint16_t port) {
  m_received.clear();
  const auto destination = isLoopbackAddress(m_localEndpoint.address())
                               ? asio::ip::make_address(DISCOVERY_LOOPBACK_DESTINATION)
                               : asio::ip::make_address(DISCOVERY_MULTICAST_GROUP);
  const std::string payload = discoveryRequestText(m_request);
  boost::system::error_code error;
  // Blocks while the socket is not writable; asio adds MSG_NOSIGNAL.
  m_socket.send_to(asio::buffer(payload), udp::endpoint(destination, port), 0, error);
  if (error) {
    QV_LOG(warning) << "Failed to send discovery request: " << error.message();
  }
}

void MulticastDiscoveryInterface::close() {
  m_socket.close();
}

void MulticastDiscoveryInterface::startReceive() {
  // asio writes into m_buffer and m_senderEndpoint while the receive is pending. The captured
  // shared pointer keeps both alive, and since they are shared, just one receive may be pending at
  // a time.
  m_socket.async_receive_from(asio::buffer(m_buffer), m_senderEndpoint,
                              [self = shared_from_this()](const boost::system::error_code& error, size_t bytes) {
                                self->handleReceive(error, bytes);
                              });
}

void MulticastDiscoveryInterface::handleReceive(const boost::system::error_code& error, size_t bytes) {
  if (error) {
    // Not re-arming ends the chain; the handler's shared pointer is then released, which is what
    // the caller waits for after close.
    return;
  }
  // Whatever is not a JSON object is no answer; it is dropped, and the
  // answers behind it are still taken in.
  if (bytes > 0 && m_buffer[0] == '{') {
    // Copied out before the next receive overwrites buffer and sender. Datagrams a, b are stored
    // as b, a.
    m_received.push_front({m_senderEndpoint.address().to_string(), std::string(m_buffer.data(), bytes)});
  }
  startReceive();
}

void MulticastDiscoveryInterface::processAnswers() {
  std::vector<DiscoveryDevice> devices;
  std::vector<DiscoveryServer> servers;
  for (const auto& datagram : m_received) {
    const auto tree = parseDiscoveryDatagram(datagram.payload);
    if (!tree || tree->get<std::string>("request", "") != DISCOVERY_ANSWER_NAME) {
      continue;
    }
    const DiscoveryHeader header = readDiscoveryHeader(*tree);
    if (header.id != m_request.header.id) {
      continue;
    }
    // The version affects logging alone; the records are used either way. Text without digits
    // reads as 0 and counts as outdated.
    if (header.version <= 2) {
      QV_LOG(debug) << "Discovery answer sent by an outdated server";
    } else if (header.version > DISCOVERY_PROTOCOL_VERSION) {
      QV_LOG(debug) << "Discovery answer sent by a newer server. Please upgrade client.";
    }
    if (m_request.flags & DISCOVERY_FLAG_DEVICES) {
      if (const auto list = tree->get_child_optional("devices")) {
        for (const auto& child : *list) {
          devices.push_back(readDiscoveryDevice(child.second));
          // Replaces whatever address the answer stated with the one the datagram came from.
          devices.back().address = datagram.sender;
        }
      }
    }
    if (m_request.flags & DISCOVERY_FLAG_SERVERS) {
      if (const auto list = tree->get_child_optional("servers")) {
        for (const auto& child : *list) {
          servers.push_back(readDiscoveryServer(child.second));
          // Applies to the server itself; devices nested in it keep the addresses they were sent
          // with.
          servers.back().addresses = {datagram.sender};
        }
      }
    }
  }
  // The lists are built in locals and swapped in last, so an exception during decoding leaves the
  // old ones. With the datagrams gone, a second call yields empty lists.
  m_received.clear();
  m_devices.swap(devices);
  m_servers.swap(servers);
}

} // namespace vextro
