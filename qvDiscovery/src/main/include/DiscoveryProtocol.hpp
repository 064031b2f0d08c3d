#pragma once
// The constants of the discovery protocol: message names, version, the
// multicast group and the UDP ports that responders listen on.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vextro {

constexpr const char* DISCOVERY_REQUEST_NAME = "qv-discovery-request";
constexpr const char* DISCOVERY_ANSWER_NAME = "qv-discovery-answer";
constexpr const char* DISCOVERY_IDENTIFY_NAME = "qv-discovery-identify";

/// Version written into every request and identify message.
constexpr uint32_t DISCOVERY_PROTOCOL_VERSION = 3;

/// Destination of requests and identify messages sent from a non-loopback
/// address (organisation-local scope); responders join it.
constexpr const char* DISCOVERY_MULTICAST_GROUP = "239.192.80.19";
/// Destination of requests sent from a loopback address.
constexpr const char* DISCOVERY_LOOPBACK_DESTINATION = "127.0.0.1";

/// Largest answer taken in; longer datagrams arrive cut.
constexpr size_t DISCOVERY_RECEIVE_BUFFER_SIZE = 4096;

/// Ports asked when every device is listed, in this order.
inline const std::vector<uint16_t> DISCOVERY_PORTS_FIND_ALL{8019, 8017, 8018};
/// Ports asked when one device is looked for, in this order.
inline const std::vector<uint16_t> DISCOVERY_PORTS_FIND{8019, 8017};

/// Request flags: which lists a request carries and which records of the
/// answers are kept.
constexpr uint32_t DISCOVERY_FLAG_DEVICES = 0x1;
constexpr uint32_t DISCOVERY_FLAG_SERVERS = 0x2;

} // namespace vextro
