#include "LocalAddresses.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <utility>

using namespace vextro;

namespace {

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (!pipe) {
    return output;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

// "eth0@if12:" -> "eth0"
std::string interfaceName(std::string field) {
  if (!field.empty() && field.back() == ':') {
    field.pop_back();
  }
  return field.substr(0, field.find('@'));
}

using Entry = std::pair<int32_t, std::string>;
using Entries = std::set<Entry>;

// (kind, address) of every IPv4 address as iproute2 lists them.
Entries systemAddresses() {
  std::set<std::string> loopbacks;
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

Entries selected(const Entries& all, int32_t mask) {
  Entries result;
  for (const auto& entry : all) {
    if (entry.first & mask) {
      result.insert(entry);
    }
  }
  return result;
}

} // namespace

TEST(LocalAddresses, AgreesWithTheSystemInterfaceList) {
  const Entries all = systemAddresses();
  ASSERT_FALSE(selected(all, LOCAL_ADDRESS_LOOPBACK).empty()) << "the machine has a loopback address";
  struct Case {
    int32_t mask;
    int32_t options;
    Entries expected;
  };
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

  sockaddr unknown{};
  unknown.sa_family = AF_UNSPEC;
  EXPECT_EQ(sockaddrToHost(&unknown, AF_UNSPEC), "");

  vextro::testing::LogCapture cap(logging::trace);
  EXPECT_EQ(sockaddrToHost(nullptr, AF_INET), "");
  ASSERT_EQ(cap.records().size(), 1u);
  EXPECT_EQ(cap.records()[0].message, "sockaddr cannot be NULL");
  EXPECT_EQ(cap.records()[0].severity, logging::error);
}
