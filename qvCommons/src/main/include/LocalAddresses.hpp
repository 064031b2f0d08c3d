#pragma once
// The numeric addresses of this machine's network interfaces, through which
// discovery sends its requests.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

struct ifaddrs;

namespace vextro {

/// Kinds of local addresses, single bits so that callers select by mask.
constexpr int32_t LOCAL_ADDRESS_LOOPBACK = 0x1;
constexpr int32_t LOCAL_ADDRESS_INTERFACE = 0x8;

/// Options of getLocalAddresses: 0x01 is set by every caller and changes
/// nothing; 0x10 includes loopback interfaces.
constexpr int32_t LOCAL_ADDRESS_OPTION_DEFAULT = 0x01;
constexpr int32_t LOCAL_ADDRESS_OPTION_LOOPBACK = 0x10;

struct LocalAddressEntry {
  int32_t kind;     ///< LOCAL_ADDRESS_LOOPBACK or LOCAL_ADDRESS_INTERFACE
  std::string text; ///< numeric address, e.g. "192.0.2.7"
};

/// The numeric host text of a socket address of `family` (AF_INET takes an
/// IPv4 address length, anything else that of IPv6). A null address logs an
/// error and gives ""; an address the system cannot render gives "".
std::string sockaddrToHost(const sockaddr* address, int family);

/// The IPv4 addresses of the local interfaces whose kind shares a bit with
/// `kindMask`, sorted by kind and then text, without duplicates. Loopback
/// interfaces only with LOCAL_ADDRESS_OPTION_LOOPBACK. Empty when the
/// interfaces cannot be listed.
std::vector<LocalAddressEntry> getLocalAddresses(int32_t kindMask, int32_t options);

namespace detail {
/// getLocalAddresses over an interface list as getifaddrs gives it.
std::vector<LocalAddressEntry> localAddressesOf(const ifaddrs* list, int32_t kindMask, int32_t options);
} // namespace detail

} // namespace vextro
