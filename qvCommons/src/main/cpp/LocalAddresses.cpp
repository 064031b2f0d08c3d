/*
 * Lists the host's IPv4 addresses as numeric text, each tagged as loopback or interface.
 * getLocalAddresses fetches the system's interface list and owns it while detail::localAddressesOf
 * walks it, filters by option and kind mask and gets the text from sockaddrToHost. A failed lookup
 * gives an empty result, not an exception.
 */
#include "LocalAddresses.hpp"

#include "Logger.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <memory>
#include <set>
#include <utility>

namespace vextro {

namespace {

struct InterfaceListDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

} // namespace

std::string sockaddrToHost(const sockaddr* address, int family) {
  if (!address) {
    QV_LOG(error) << "sockaddr cannot be NULL";
    return std::string();
  }
  // Any family other than AF_INET is measured as IPv6.
  const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    return std::string();
  }
  return host;
}

std::vector<LocalAddressEntry> getLocalAddresses(int32_t kindMask, int32_t options) {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    return {};
  }
  // Owned from here on, so the list is freed even if building the result throws.
  const std::unique_ptr<ifaddrs, InterfaceListDeleter> list(raw);
  return detail::localAddressesOf(list.get(), kindMask, options);
}

std::vector<LocalAddressEntry> detail::localAddressesOf(const ifaddrs* list, int32_t kindMask,
                                                        int32_t options) {
  std::set<std::pair<int32_t, std::string>> found;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface may have no address; reading its family below would dereference null.
    if (!entry->ifa_addr) {
      continue;
    }
    const bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    if (loopback && !(options & LOCAL_ADDRESS_OPTION_LOOPBACK)) {
      continue;
    }
    const int32_t kind = loopback ? LOCAL_ADDRESS_LOOPBACK : LOCAL_ADDRESS_INTERFACE;
    if (entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    std::string text = sockaddrToHost(entry->ifa_addr, AF_INET);
    if ((kindMask & kind) && !text.empty()) {
      found.emplace(kind, std::move(text));
    }
  }
  std::vector<LocalAddressEntry> result;
  for (const auto& address : found) {
    result.push_back({address.first, address.second});
  }
  return result;
}

} // namespace vextro
