/*
 * Checks how local IPv4 addresses are selected by a kind mask and option bits, and how a socket
 * address becomes text. One test hands detail::localAddressesOf made-up ifaddrs lists, so its
 * results do not depend on the machine, while another compares getLocalAddresses with what the ip
 * command prints on the host. Results are compared as ordered (kind, text) pairs, so a wrong order
 * or a duplicate fails as surely as a missing address. The last test calls sockaddrToHost directly
 * and reads the error it logs for a null pointer.
 */
#include "LocalAddresses.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

using namespace vextro;

namespace {

// A command that cannot start or exits non-zero is recorded as a test failure but does not stop
// the caller, which goes on with whatever text was read, or with an empty string if the pipe did
// not open.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (!pipe) {
    return output;
  }
  char buffer[4096];
  size_t got = 0;
  // fread does not terminate the buffer, so the count it returns decides how much is appended; a
  // count of 0 means end of output and ends the loop.
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

// "eth0@if12:" -> "eth0"
std::string interfaceName(std::string field) {
  // The link listing prints the name with a trailing colon and the address listing without one;
  // both forms must reduce to the same text for the lookup in systemAddresses to match.
  if (!field.empty() && field.back() == ':') {
    field.pop_back();
  }
  // Without an '@', find returns npos and substr keeps the whole name.
  return field.substr(0, field.find('@'));
}

using Entry = std::pair<int32_t, std::string>;
using Entries = std::set<Entry>;

// (kind, address) of every IPv4 address as iproute2 lists them.
Entries systemAddresses() {
  std::set<std::string> loopbacks;
  // The address lines read further down carry no interface flags, so the names of the loopback
  // interfaces have to be collected first.
  std::istringstream links(run("ip -o link show"));
  for (std::string line; std::getline(links, line);) {
    std::istringstream fields(line);
    std::string index, name, flags;
    fields >> index >> name >> flags;
    if (flags.find("LOOPBACK") != std::string::npos) {
      loopbacks.insert(interfaceName(name));
    }
  }
  Entries entries;
  std::istringstream addresses(run("ip -4 -o addr show"));
  for (std::string line; std::getline(addresses, line);) {
    std::istringstream fields(line);
    std::string index, name, family, address;
    fields >> index >> name >> family >> address;
    EXPECT_EQ(family, "inet") << line;
    const int32_t kind =
        loopbacks.count(interfaceName(name)) ? LOCAL_ADDRESS_LOOPBACK : LOCAL_ADDRESS_INTERFACE;
    entries.emplace(kind, address.substr(0, address.find('/')));
  }
  return entries;
}

// An entry passes if its kind shares a bit with the mask: mask 0x9 keeps kinds 1 and 8, mask 0x8
// keeps kind 8 alone.
Entries selected(const Entries& all, int32_t mask) {
  Entries result;
  for (const auto& entry : all) {
    if (entry.first & mask) {
      result.insert(entry);
    }
  }
  return result;
}

// One address of a made-up interface: an IPv4 or IPv6 text, or none.
struct FakeAddress {
  const char* name;
  unsigned flags;
  std::string address;
};

// A linked interface list shaped like the one getifaddrs gives.
class FakeInterfaceList {
public:
  // Both vectors get their final size before a pointer into them is taken. Growing them later
  // would move the elements and leave ifa_next and ifa_addr dangling, and a copy of this object
  // would still point into the original's storage.
  explicit FakeInterfaceList(const std::vector<FakeAddress>& addresses)
      : m_nodes(addresses.size()), m_storage(addresses.size()) {
    for (size_t i = 0; i < addresses.size(); ++i) {
      ifaddrs& node = m_nodes[i];
      node.ifa_name = const_cast<char*>(addresses[i].name);
      node.ifa_flags = addresses[i].flags;
      // The null link on the last node is what ends a walk over the list.
      node.ifa_next = i + 1 < addresses.size() ? &m_nodes[i + 1] : nullptr;
      const std::string& text = addresses[i].address;
      if (text.empty()) {
        // The node stays linked, but its ifa_addr remains null from the vector's value
        // initialisation, as getifaddrs reports an interface without an address.
        continue;
      }
      // A colon is enough to tell the families apart: an IPv6 text contains at least two, a dotted
      // IPv4 text none.
      if (text.find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&m_storage[i]);
        v6->sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
      } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&m_storage[i]);
        v4->sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &v4->sin_addr), 1) << text;
      }
      node.ifa_addr = reinterpret_cast<sockaddr*>(&m_storage[i]);
    }
  }

  // The pointer is valid only as long as this object lives; a list without addresses yields null.
  const ifaddrs* head() const { return m_nodes.empty() ? nullptr : &m_nodes[0]; }

private:
  std::vector<ifaddrs> m_nodes;
  std::vector<sockaddr_storage> m_storage;
};

constexpr unsigned kUp = IFF_UP;
constexpr unsigned kLoopback = IFF_UP | IFF_LOOPBACK;

} // namespace

TEST(LocalAddresses, SelectsSortsAndMergesInterfaceAddresses) {
  // The IPv6 entries and the tun0 entry without an address must not show up in any result,
  // whatever the mask.
  const std::vector<FakeAddress> machine = {
      {"lo", kLoopback, "127.0.0.1"}, {"lo", kLoopback, "::1"}, {"eth0", kUp, "192.0.2.7"},
      {"eth0", kUp, "fe80::1"},       {"tun0", kUp, ""},        {"eth1", kUp, "2001:db8::5"},
  };
  struct Case {
    const char* what;
    std::vector<FakeAddress> interfaces;
    int32_t mask;
    int32_t options;
    std::vector<Entry> expected;
  };
  const std::vector<Case> cases = {
      {"non-loopback only", machine, 0xE, 0x01, {{8, "192.0.2.7"}}},
      {"loopback first", machine, 0x9, 0x11, {{1, "127.0.0.1"}, {8, "192.0.2.7"}}},
      {"loopback has kind 1", machine, 0x8, 0x11, {{8, "192.0.2.7"}}},
      {"loopback alone", machine, 0x1, 0x11, {{1, "127.0.0.1"}}},
      {"kinds 2 and 4 are unused", machine, 0x6, 0x11, {}},
      {"loopback needs option 0x10", machine, 0x9, 0x01, {{8, "192.0.2.7"}}},
      // Option bits other than 0x10 change nothing.
      {"options 0x1F", machine, 0x9, 0x1F, {{1, "127.0.0.1"}, {8, "192.0.2.7"}}},
      {"options 0x0F", machine, 0x9, 0x0F, {{8, "192.0.2.7"}}},
      {"options 0x10", machine, 0x9, 0x10, {{1, "127.0.0.1"}, {8, "192.0.2.7"}}},
      {"one address on two interfaces",
       {{"eth0", kUp, "192.0.2.7"}, {"eth1", kUp, "192.0.2.7"}},
       0x8,
       0x01,
       {{8, "192.0.2.7"}}},
      {"kind before text, text byte-wise",
       {{"eth0", kUp, "9.0.0.1"}, {"eth1", kUp, "10.0.0.2"}, {"lo", kLoopback, "127.0.0.1"}},
       0x9,
       0x11,
       {{1, "127.0.0.1"}, {8, "10.0.0.2"}, {8, "9.0.0.1"}}},
      {"no address and IPv6 only", {{"tun0", kUp, ""}, {"eth1", kUp, "2001:db8::5"}}, 0xF, 0x11, {}},
      {"no interfaces", {}, 0xF, 0x11, {}},
  };
  for (const auto& c : cases) {
    // A named object keeps the nodes alive while localAddressesOf walks them.
    const FakeInterfaceList list(c.interfaces);
    std::vector<Entry> got;
    for (const auto& entry : detail::localAddressesOf(list.head(), c.mask, c.options)) {
      got.emplace_back(entry.kind, entry.text);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(LocalAddresses, AgreesWithTheSystemInterfaceList) {
  const Entries all = systemAddresses();
  // Without a loopback address the case for mask 0x1 would compare one empty list with another and
  // prove nothing.
  ASSERT_FALSE(selected(all, LOCAL_ADDRESS_LOOPBACK).empty()) << "the machine has a loopback address";
  struct Case {
    int32_t mask;
    int32_t options;
    Entries expected;
  };
  // The listing yields only kinds 1 and 8, so masks 0x9 and 0xF must both return everything, and
  // 0x6 nothing.
  const std::vector<Case> cases = {
      {0x9, 0x11, all},
      {0xF, 0x11, all},
      {0x8, 0x11, selected(all, LOCAL_ADDRESS_INTERFACE)},
      {0x1, 0x11, selected(all, LOCAL_ADDRESS_LOOPBACK)},
      {0xE, 0x01, selected(all, LOCAL_ADDRESS_INTERFACE)},
      // Loopback interfaces are left out without option 0x10.
      {0x1, 0x01, {}},
      {0x6, 0x11, {}},
  };
  for (const auto& c : cases) {
    const std::vector<LocalAddressEntry> result = getLocalAddresses(c.mask, c.options);
    std::vector<Entry> got;
    for (const auto& entry : result) {
      got.emplace_back(entry.kind, entry.text);
    }
    // A std::set is ordered by kind, then text, and holds no duplicates.
    EXPECT_EQ(got, std::vector<Entry>(c.expected.begin(), c.expected.end()))
        << "mask " << c.mask << " options " << c.options;
  }
}

TEST(LocalAddresses, SockaddrToHost) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  ASSERT_EQ(inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr), 1);
  EXPECT_EQ(sockaddrToHost(reinterpret_cast<const sockaddr*>(&v4), AF_INET), "192.0.2.7");

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr), 1);
  EXPECT_EQ(sockaddrToHost(reinterpret_cast<const sockaddr*>(&v6), AF_INET6), "2001:db8::1");

  // Large enough for the IPv6 length that any family but IPv4 is read with.
  sockaddr_storage unknown{};
  unknown.ss_family = AF_UNSPEC;
  EXPECT_EQ(sockaddrToHost(reinterpret_cast<const sockaddr*>(&unknown), AF_UNSPEC), "");

  // The capture starts after the conversions above, so the single record expected belongs to the
  // null call.
  vextro::testing::LogCapture cap(logging::trace);
  EXPECT_EQ(sockaddrToHost(nullptr, AF_INET), "");
  ASSERT_EQ(cap.records().size(), 1u);
  EXPECT_EQ(cap.records()[0].message, "sockaddr cannot be NULL");
  EXPECT_EQ(cap.records()[0].severity, logging::error);
}
