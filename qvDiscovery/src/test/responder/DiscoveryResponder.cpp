/*
 * Plays the answering side of discovery on a UDP socket. The constructor binds the socket and
 * starts a thread in serve(), which waits for a datagram or a stop byte, sends the prepared
 * answers, records the request and wakes waitForRequests(). The test thread and the serving thread
 * share the answers, the recorded requests and the answer socket, all used under m_mutex once the
 * thread runs. The free functions at the end build server and device records and turn them into an
 * answer datagram.
 */
#include "DiscoveryResponder.hpp"

#include "DiscoveryJson.hpp"
#include "DiscoveryProtocol.hpp"
#include "LocalAddresses.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace vextro {
namespace testing {

namespace {

// The error code is taken from errno as it stands at the time of the call.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "discovery responder: " + what);
}

sockaddr_in endpoint(const std::string& address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // inet_pton() returns 1 only for a dotted IPv4 address, so host names and empty strings end up
  // here.
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    throw std::invalid_argument("discovery responder: bad address " + address);
  }
  return a;
}

} // namespace

bool inPrivateNetwork() {
  const auto addresses = getLocalAddresses(15, LOCAL_ADDRESS_OPTION_DEFAULT | LOCAL_ADDRESS_OPTION_LOOPBACK);
  // Count and order both matter: a third address makes this false, and so does loopback in second
  // place.
  return addresses.size() == 2 && addresses[0].text == "127.0.0.1" && addresses[1].text == PRIVATE_NETWORK_ADDRESS;
}

DiscoveryResponder::DiscoveryResponder(const std::string& address, uint16_t port,
                                       const std::string& groupInterface) {
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0 || ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
    fail("socket");
  }
  const int on = 1;
  // Reuse only for a fixed port: on an ephemeral one the system may hand
  // the port of another reusing socket over, which then takes the requests.
  if (port != 0) {
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  ::setsockopt(m_socket, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
  ::setsockopt(m_socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  sockaddr_in local = endpoint(address, port);
  if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    fail("bind " + address + ":" + std::to_string(port));
  }
  if (!groupInterface.empty()) {
    ip_mreq membership{};
    membership.imr_multiaddr = endpoint(DISCOVERY_MULTICAST_GROUP, 0).sin_addr;
    // The interface is chosen by its local address, not by name or index.
    membership.imr_interface = endpoint(groupInterface, 0).sin_addr;
    if (::setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
      fail("join the group on " + groupInterface);
    }
  }
  // By default answers leave from the listening socket, so they come from the port that was asked.
  m_answerSocket = m_socket;
  socklen_t length = sizeof local;
  ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
  // With port 0 the system picks the port at bind, and getsockname() has just written it into
  // `local`.
  m_port = ntohs(local.sin_port);
  // Started last, because serve() uses the socket and the pipe at once, and an exception thrown
  // earlier then leaves no running thread behind.
  m_thread = std::thread([this] { serve(); });
}

DiscoveryResponder::~DiscoveryResponder() {
  const char stop = 0;
  // The poll in serve() has no timeout, so without this byte the join below would wait forever.
  if (::write(m_stopPipe[1], &stop, 1) != 1) {
    std::terminate();
  }
  // The thread must be gone before its descriptors are closed.
  m_thread.join();
  // Closed separately only if answerFrom() opened a second socket; otherwise the same descriptor
  // would be closed twice.
  if (m_answerSocket != m_socket) {
    ::close(m_answerSocket);
  }
  ::close(m_socket);
  ::close(m_stopPipe[0]);
  ::close(m_stopPipe[1]);
}

void DiscoveryResponder::answerWith(std::vector<std::string> datagrams) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers = std::move(datagrams);
}

void DiscoveryResponder::answerFrom(const std::string& address) {
  const int answerSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Port 0 here means that these answers also come from a different port than port().
  sockaddr_in local = endpoint(address, 0);
  if (answerSocket < 0 || ::bind(answerSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    fail("bind " + address);
  }
  // serve() sends under this lock too, so the old socket cannot be closed in the middle of an
  // answer.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_answerSocket != m_socket) {
    ::close(m_answerSocket);
  }
  m_answerSocket = answerSocket;
}

std::vector<ReceivedRequest> DiscoveryResponder::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy, which the caller can read while the thread records more.
  return m_requests;
}

bool DiscoveryResponder::waitForRequests(size_t count) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Returns at once if enough have already arrived, and false if they have not within the time
  // limit.
  return m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_requests.size() >= count; });
}

void DiscoveryResponder::serve() {
  // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut off.
  char buffer[65536];
  char control[256];
  for (;;) {
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    // The stop byte is checked first, so requests still queued at that moment are dropped.
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
      return;
    }
    sockaddr_in sender{};
    iovec data{buffer, sizeof buffer};
    // Built anew for each datagram, because recvmsg() overwrites the name and control lengths.
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t bytes = ::recvmsg(m_socket, &message, 0);
    if (bytes < 0) {
      continue;
    }
    ReceivedRequest request;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    request.sender = text;
    request.senderPort = ntohs(sender.sin_port);
    request.payload.assign(buffer, static_cast<size_t>(bytes));
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
        request.ttl = *reinterpret_cast<const int*>(CMSG_DATA(c));
      } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        // ipi_addr is the destination in the IP header, so a multicast datagram shows the group
        // and not the local address.
        const auto* info = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c));
        ::inet_ntop(AF_INET, &info->ipi_addr, text, sizeof text);
        request.destination = text;
      }
    }
    const auto tree = parseDiscoveryDatagram(request.payload);
    // A datagram that does not parse gets an empty id but is still answered and recorded.
    const std::string id = tree ? tree->get<std::string>("id", "") : "";
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Copied on purpose: replacing in place would fix the first id into m_answers for all later
      // requests.
      for (auto answer : m_answers) {
        boost::replace_all(answer, "$id$", id);
        boost::replace_all(answer, "$sender$", request.sender);
        ::sendto(m_answerSocket, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&sender),
                 sizeof sender);
      }
      // Has to follow the loop, which still reads request.sender. Sending and recording share one
      // lock, so whoever has received an answer also finds its request in requests().
      m_requests.push_back(std::move(request));
    }
    m_arrived.notify_all();
  }
}

std::string discoveryAnswer(const std::string& id, const std::vector<DiscoveryServer>& servers,
                            const std::vector<DiscoveryDevice>& devices, const std::string& version) {
  ptree tree;
  tree.put("request", DISCOVERY_ANSWER_NAME);
  tree.put("version", version);
  tree.put("id", id);
  ptree serverList;
  for (const auto& server : servers) {
    ptree child;
    writeDiscoveryServer(server, child);
    // Children with an empty key are how a property tree represents the elements of a JSON array.
    serverList.push_back(ptree::value_type("", child));
  }
  tree.push_back(ptree::value_type("servers", serverList));
  ptree deviceList;
  for (const auto& device : devices) {
    ptree child;
    writeDiscoveryDevice(device, child);
    deviceList.push_back(ptree::value_type("", child));
  }
  tree.push_back(ptree::value_type("devices", deviceList));
  return jsonText(tree, false);
}

DiscoveryServer dataServer(const std::string& uid, const std::string& address, std::vector<DiscoveryDevice> devices,
                           uint16_t port, uint32_t apiVersion) {
  DiscoveryServer server;
  server.uid = uid;
  server.type = "dataserver";
  // The list has exactly one entry, so an empty `address` gives one empty string and not an empty
  // list.
  server.addresses = {address};
  server.port = port;
  server.apiVersion = apiVersion;
  server.serverVersion = "24.01";
  server.minClientRev = 100;
  server.devices = std::move(devices);
  return server;
}

DiscoveryDevice discoveredDevice(const std::string& serial, const std::string& type,
                                 std::vector<std::string> interfaces) {
  DiscoveryDevice device;
  // The address stays unset, so a test can see that discovery fills it in.
  device.serial = serial;
  device.type = type;
  device.interfaces = std::move(interfaces);
  return device;
}

} // namespace testing
} // namespace vextro
