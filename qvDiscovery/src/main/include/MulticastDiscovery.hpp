#pragma once
// A discovery run over every local IPv4 address of the host: the request
// goes from each address to each port of the list, answers are taken in
// until the deadline, and the records of all valid answers end up in two
// lists, those received on loopback addresses first. Also the identify
// message, which names one device and waits for nothing. Everything runs on
// the calling thread; make one object per lookup.

#include "DiscoveryRecords.hpp"
#include "LocalAddresses.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/uuid/random_generator.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vextro {

/// The local addresses to send from, by kind mask and options as
/// getLocalAddresses takes them.
using LocalAddressSource = std::function<std::vector<LocalAddressEntry>(int32_t kindMask, int32_t options)>;

class MulticastDiscovery {
public:
  /// kindMask: kinds of local addresses `discover` sends from (15: all);
  /// ports: destination ports in order; hopLimit: multicast hop limit (set
  /// only above 1). Reads the host name (boost::system::system_error when it
  /// cannot) and sets up the random source of request ids.
  MulticastDiscovery(int32_t kindMask, std::vector<uint16_t> ports, uint64_t hopLimit,
                     LocalAddressSource localAddresses = getLocalAddresses);
  MulticastDiscovery(const MulticastDiscovery&) = delete;
  MulticastDiscovery& operator=(const MulticastDiscovery&) = delete;

  /// Sends a request with `flags` (DISCOVERY_FLAG_DEVICES /
  /// DISCOVERY_FLAG_SERVERS: the lists sent and the records kept), waits
  /// `timeoutMs` in all and replaces devices() and servers() with the
  /// records of the answers. Without any local address it returns at once
  /// and keeps the lists. A local address that does not parse throws, and
  /// the lists keep what they held.
  void discover(uint32_t flags, const std::vector<std::string>& devices, const std::vector<std::string>& servers,
                int64_t timeoutMs);
  /// Sends the identify message for `serial` from every non-loopback local
  /// address to every port; failures to bind or send are logged.
  void identify(const std::string& serial);

  const std::vector<DiscoveryDevice>& devices() const { return m_devices; }
  const std::vector<DiscoveryServer>& servers() const { return m_servers; }

  /// "<host name>-<random UUID, version 4>".
  std::string makeRequestId();

private:
  void pollOrSleep();

  boost::asio::io_context m_ioContext;
  int32_t m_kindMask;
  std::vector<uint16_t> m_ports;
  bool m_timedOut = false;
  std::vector<DiscoveryDevice> m_devices;
  std::vector<DiscoveryServer> m_servers;
  std::string m_hostName;
  boost::uuids::random_generator m_random;
  uint64_t m_hopLimit;
  LocalAddressSource m_localAddresses;
};

} // namespace vextro
