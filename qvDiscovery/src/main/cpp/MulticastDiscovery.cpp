/*
 * Finds devices and servers by multicast and can ask one device to identify itself. discover does
 * the whole exchange on the calling thread: it sends on each usable address and port, runs the
 * handlers of m_ioContext until the time is up, closes the interfaces, waits for their last
 * handlers and then merges the answers. identify only sends and waits for no reply. Both use the
 * same context, so calls on one object should not overlap.
 */
#include "MulticastDiscovery.hpp"

#include "DiscoveryJson.hpp"
#include "DiscoveryProtocol.hpp"
#include "Logger.hpp"
#include "MulticastDiscoveryInterface.hpp"

#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace vextro {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
/// Every local address kind but loopback.
constexpr int32_t IDENTIFY_KIND_MASK = 14;
constexpr std::chrono::milliseconds SEND_PAUSE{200};
constexpr std::chrono::milliseconds IDLE_SLEEP{100};
} // namespace

MulticastDiscovery::MulticastDiscovery(int32_t kindMask, std::vector<uint16_t> ports, uint64_t hopLimit,
                                       LocalAddressSource localAddresses)
    : m_kindMask(kindMask), m_ports(std::move(ports)), m_hostName(asio::ip::host_name()), m_hopLimit(hopLimit),
      m_localAddresses(std::move(localAddresses)) {}

std::string MulticastDiscovery::makeRequestId() {
  return m_hostName + "-" + boost::uuids::to_string(m_random());
}

void MulticastDiscovery::pollOrSleep() {
  // A context that has run out of work is stopped, and poll would then return 0 at once without
  // running later handlers.
  m_ioContext.restart();
  // Sleeps only when no handler was ready, so a burst of answers is handled without delay and an
  // idle wait does not spin.
  if (m_ioContext.poll() == 0) {
    std::this_thread::sleep_for(IDLE_SLEEP);
  }
}

void MulticastDiscovery::discover(uint32_t flags, const std::vector<std::string>& devices,
                                  const std::vector<std::string>& servers, int64_t timeoutMs) {
  const auto addresses =
      m_localAddresses(m_kindMask, LOCAL_ADDRESS_OPTION_DEFAULT | LOCAL_ADDRESS_OPTION_LOOPBACK);
  if (addresses.empty()) {
    QV_LOG(debug) << "No local adresses to discover on";
    return;
  }

  DiscoveryRequest request;
  request.header = {DISCOVERY_REQUEST_NAME, DISCOVERY_PROTOCOL_VERSION, makeRequestId(), 0};
  request.flags = flags;
  request.devices = devices;
  request.servers = servers;

  // Every address is parsed before the first socket opens, so that a bad one
  // leaves no receive behind.
  std::vector<asio::ip::address> parsed;
  for (const auto& entry : addresses) {
    parsed.push_back(asio::ip::make_address(entry.text));
  }
  std::vector<std::shared_ptr<MulticastDiscoveryInterface>> interfaces;
  for (size_t i = 0; i < parsed.size(); ++i) {
    for (const uint16_t port : m_ports) {
      // There is one interface per address and port, so two addresses and three ports give up to
      // six, all sending the same request id.
      auto interface = std::make_shared<MulticastDiscoveryInterface>(m_ioContext, parsed[i], request, m_hopLimit);
      interface->bind();
      if (!interface->isOpen()) {
        QV_LOG(debug) << "Discovery interface " << addresses[i].text << " not connected";
        continue;
      }
      interface->send(port);
      interfaces.push_back(std::move(interface));
    }
  }

  std::this_thread::sleep_for(SEND_PAUSE);
  // An earlier call leaves this true, which would end the loop below before it polled once.
  m_timedOut = false;
  // The pause already spent counts towards the timeout: 1000 ms leaves 800 ms here. A timeout
  // below 200 ms gives a timer that has already expired.
  asio::steady_timer timer(m_ioContext, std::chrono::milliseconds(timeoutMs) - SEND_PAUSE);
  timer.async_wait([this](const boost::system::error_code&) { m_timedOut = true; });
  while (!m_timedOut) {
    pollOrSleep();
  }
  timer.cancel();

  for (const auto& interface : interfaces) {
    interface->close();
  }
  const auto receivePending = [&interfaces] {
    for (const auto& interface : interfaces) {
      // The vector holds one reference; a higher count means that something else, such as an
      // unfinished receive handler, still owns the interface.
      if (interface.use_count() > 1) {
        return true;
      }
    }
    return false;
  };
  // Handlers run only inside pollOrSleep, so waiting without polling would never bring the counts
  // down.
  while (receivePending()) {
    pollOrSleep();
  }

  std::vector<DiscoveryDevice> foundDevices;
  std::vector<DiscoveryServer> foundServers;
  for (const auto& interface : interfaces) {
    interface->processAnswers();
    // Results from loopback go to the front, so the local ones come first. Nothing is merged
    // between interfaces: a device reported by two of them is listed twice.
    const bool front = isLoopbackAddress(interface->localAddress());
    foundDevices.insert(front ? foundDevices.begin() : foundDevices.end(), interface->devices().begin(),
                        interface->devices().end());
    foundServers.insert(front ? foundServers.begin() : foundServers.end(), interface->servers().begin(),
                        interface->servers().end());
  }
  // Until this point the members keep the results of the previous run, also when the call returned
  // early for want of addresses.
  m_devices.swap(foundDevices);
  m_servers.swap(foundServers);
}

void MulticastDiscovery::identify(const std::string& serial) {
  DiscoveryIdentify message;
  message.header = {DISCOVERY_IDENTIFY_NAME, DISCOVERY_PROTOCOL_VERSION, makeRequestId(), 0};
  message.devices = {serial};
  const auto addresses = m_localAddresses(IDENTIFY_KIND_MASK, LOCAL_ADDRESS_OPTION_DEFAULT);
  if (addresses.empty()) {
    return;
  }
  const std::string payload = discoveryIdentifyText(message);
  const auto group = asio::ip::make_address(DISCOVERY_MULTICAST_GROUP);
  for (const auto& entry : addresses) {
    const auto address = asio::ip::make_address(entry.text);
    for (const uint16_t port : m_ports) {
      udp::socket socket(m_ioContext);
      socket.open(udp::v4());
      boost::system::error_code error;
      // Port 0 lets the system pick a free local port.
      socket.bind(udp::endpoint(address, 0), error);
      if (error) {
        QV_LOG(status) << "Discovery identify interface " << entry.text << " not connected";
        // A failed bind skips only this address and port; the others are still tried.
        continue;
      }
      socket.send_to(asio::buffer(payload), udp::endpoint(group, port), 0, error);
      if (error) {
        QV_LOG(warning) << "Failed to send discovery identify request: " << error.message();
      }
    }
  }
}

} // namespace vextro
