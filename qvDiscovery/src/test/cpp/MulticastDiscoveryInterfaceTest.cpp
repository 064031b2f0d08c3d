/*
 * Drives a single discovery interface against a responder on the loopback address and checks which
 * datagrams survive, what is logged and how the socket behaves. InterfaceRun bundles the I/O
 * context, the request and the interface, and its exchange method takes one run from bind to
 * processAnswers on the test's own thread. Answers written with "$id$" are expected to count as
 * replies to the run's request, whereas a fixed foreign id is expected to be dropped.
 */
#include "MulticastDiscoveryInterface.hpp"

#include "DiscoveryJson.hpp"
#include "DiscoveryProtocol.hpp"
#include "DiscoveryResponder.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

using namespace vextro;
using vextro::testing::LogCapture;
using vextro::testing::DiscoveryResponder;
using vextro::testing::dataServer;
using vextro::testing::discoveredDevice;
using vextro::testing::discoveryAnswer;

namespace {

/// One interface on a loopback address, driven by hand: the answers of the
/// responder are in the socket's queue once the responder has seen the
/// request (loopback delivers at once), so polling until nothing is ready
/// takes all of them in.
struct InterfaceRun {
  explicit InterfaceRun(uint32_t flags, const std::string& local = "127.0.0.1") {
    request.header = {DISCOVERY_REQUEST_NAME, DISCOVERY_PROTOCOL_VERSION, "testhost-1", 0};
    request.flags = flags;
    // A hop limit of 1 lies below the threshold for setting the socket option, so bind goes
    // straight from open to bind.
    interface = std::make_shared<MulticastDiscoveryInterface>(io, boost::asio::ip::make_address(local), request, 1);
  }

  // A failed ASSERT returns from this method alone; the calling test carries on and looks at empty
  // lists.
  void exchange(DiscoveryResponder& responder) {
    interface->bind();
    ASSERT_TRUE(interface->isOpen());
    interface->send(responder.port());
    ASSERT_TRUE(responder.waitForRequests(1));
    pollAll();
    interface->close();
    // close merely cancels the receive. Its handler still has to run, and until then it holds a
    // second shared pointer, so the count reaches 1 once nothing is pending.
    while (interface.use_count() > 1) {
      pollAll();
    }
    interface->processAnswers();
  }

  void pollAll() {
    do {
      // A context that ran out of work is stopped, and poll would return 0 at once without the
      // restart. The loop ends after a pass in which no handler ran.
      io.restart();
    } while (io.poll() > 0);
  }

  // Keeps the order of servers(), where records from the newest datagram come first.
  std::vector<std::string> serverUids() const {
    std::vector<std::string> uids;
    for (const auto& server : interface->servers()) {
      uids.push_back(server.uid);
    }
    return uids;
  }

  // The interface refers to the context and to the request, so both are declared before it;
  // members are destroyed in reverse order.
  boost::asio::io_context io;
  DiscoveryRequest request;
  std::shared_ptr<MulticastDiscoveryInterface> interface;
};

std::string answerFrom(const std::string& uid) {
  return discoveryAnswer("$id$", {dataServer(uid, "10.9.9.9", {})});
}

} // namespace

TEST(MulticastDiscoveryInterface, LoopbackAddressesSendTo127001) {
  for (const std::string local : {"127.0.0.1", "127.0.1.1"}) {
    DiscoveryResponder responder;
    InterfaceRun run(DISCOVERY_FLAG_SERVERS, local);
    run.exchange(responder);
    const auto requests = responder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sender, local);
    EXPECT_EQ(requests[0].payload,
              R"({"request":"qv-discovery-request","version":"3","id":"testhost-1","servers":""})" "\n");
  }
}

TEST(MulticastDiscoveryInterface, KeepsOnlyAnswersToItsRequest) {
  const std::string valid = answerFrom("kept");
  std::string tooLong = answerFrom("cut");
  // The 5000 added bytes push the answer past the 4096-byte receive buffer. It arrives without its
  // closing brackets and does not parse.
  tooLong.insert(tooLong.find("24.01"), std::string(5000, 'x'));
  struct Case {
    const char* name;
    std::vector<std::string> datagrams;
    std::vector<std::string> uids; // newest answer first
  };
  // Where a bad datagram is followed by a valid one, the case also shows that receiving goes on
  // after the drop. "blank before the brace" is valid JSON yet is dropped, because the first byte
  // has to be the brace. The old and new versions are kept: the version does not filter.
  const std::vector<Case> cases = {
      {"one answer", {valid}, {"kept"}},
      {"newest first", {answerFrom("a"), answerFrom("b")}, {"b", "a"}},
      {"empty datagram", {"", valid}, {"kept"}},
      {"blank before the brace", {" " + answerFrom("blank"), valid}, {"kept"}},
      {"plain text", {"hello", valid}, {"kept"}},
      {"not JSON", {"{not json", valid}, {"kept"}},
      {"empty object", {"{}", valid}, {"kept"}},
      {"no request member", {R"({"id":"$id$","servers":[{"uid":"x","type":"dataserver"}]})", valid}, {"kept"}},
      {"cut to 4096 bytes", {tooLong, valid}, {"kept"}},
      {"a request", {R"({"request":"qv-discovery-request","id":"$id$","servers":[{"uid":"x"}]})"}, {}},
      {"name in other case", {R"({"request":"QV-Discovery-Answer","id":"$id$","servers":[{"uid":"x"}]})"}, {}},
      {"foreign id", {discoveryAnswer("testhost-2", {dataServer("x", "", {})})}, {}},
      {"old version", {discoveryAnswer("$id$", {dataServer("old", "", {})}, {}, "2")}, {"old"}},
      {"new version", {discoveryAnswer("$id$", {dataServer("new", "", {})}, {}, "4")}, {"new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveryResponder responder;
    responder.answerWith(c.datagrams);
    InterfaceRun run(DISCOVERY_FLAG_SERVERS);
    run.exchange(responder);
    EXPECT_EQ(run.serverUids(), c.uids);
    for (const auto& server : run.interface->servers()) {
      EXPECT_EQ(server.addresses, std::vector<std::string>{"127.0.0.1"}) << "the sender, not what it said";
    }
  }
}

TEST(MulticastDiscoveryInterface, RawLineFeedsBecomePartOfTheText) {
  DiscoveryResponder responder;
  // The line feed after the id member is plain white space; the one between 24 and 01 is inside a
  // string and has to survive as content.
  responder.answerWith({"{\"request\":\"qv-discovery-answer\",\"version\":\"3\",\"id\":\"$id$\",\n"
                        "\"servers\":[{\"uid\":\"lf\",\"serverVersion\":\"24\n01\"}]}"});
  InterfaceRun run(DISCOVERY_FLAG_SERVERS);
  run.exchange(responder);
  ASSERT_EQ(run.interface->servers().size(), 1u);
  EXPECT_EQ(run.interface->servers()[0].serverVersion, "24\n01");
}

TEST(MulticastDiscoveryInterface, FlagsSelectTheRecordsKept) {
  // One device sits inside a server and one at the top level of the same answer, with different
  // stated addresses, so the checks can tell apart which address is overwritten.
  auto nested = discoveredDevice("dev2000");
  nested.address = "10.1.1.1";
  auto top = discoveredDevice("dev3000");
  top.address = "10.2.2.2";
  const std::string answer = discoveryAnswer("$id$", {dataServer("srv", "10.9.9.9", {nested})}, {top});
  struct Case {
    uint32_t flags;
    size_t servers;
    size_t devices;
  };
  // With flags 0 the answer still matches the request, but neither list is read.
  for (const Case c : {Case{DISCOVERY_FLAG_SERVERS, 1, 0}, Case{DISCOVERY_FLAG_DEVICES, 0, 1},
                       Case{DISCOVERY_FLAG_DEVICES | DISCOVERY_FLAG_SERVERS, 1, 1}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.flags);
    DiscoveryResponder responder;
    responder.answerWith({answer});
    InterfaceRun run(c.flags);
    run.exchange(responder);
    ASSERT_EQ(run.interface->servers().size(), c.servers);
    ASSERT_EQ(run.interface->devices().size(), c.devices);
    if (c.servers) {
      ASSERT_EQ(run.interface->servers()[0].devices.size(), 1u);
      EXPECT_EQ(run.interface->servers()[0].devices[0].address, "10.1.1.1") << "nested devices keep theirs";
    }
    if (c.devices) {
      EXPECT_EQ(run.interface->devices()[0].serial, "dev3000");
      EXPECT_EQ(run.interface->devices()[0].address, "127.0.0.1");
    }
  }
}

TEST(MulticastDiscoveryInterface, AnswerVersionsAreLoggedAndUsed) {
  // Empty and non-numeric versions read as 0 and therefore count as outdated, "3.5" reads as the
  // current 3, and "-1" wraps to 4294967295, which counts as newer.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2", "Discovery answer sent by an outdated server"},
      {"", "Discovery answer sent by an outdated server"},
      {"abc", "Discovery answer sent by an outdated server"},
      {"3", ""},
      {"3.5", ""},
      {"4", "Discovery answer sent by a newer server. Please upgrade client."},
      {"-1", "Discovery answer sent by a newer server. Please upgrade client."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    LogCapture log(logging::debug);
    DiscoveryResponder responder;
    responder.answerWith({discoveryAnswer("$id$", {dataServer("s", "", {})}, {}, c.first)});
    InterfaceRun run(DISCOVERY_FLAG_SERVERS);
    run.exchange(responder);
    // The server is kept in all cases, whatever was logged.
    EXPECT_EQ(run.interface->servers().size(), 1u);
    EXPECT_EQ(log.messages(), c.second.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.second});
  }
}

TEST(MulticastDiscoveryInterface, NoOtherSocketCanShareItsPort) {
  // A socket with address reuse asking for an ephemeral port may be given
  // one a reusing socket already holds, and then takes its datagrams: the
  // answers to a discovery run would go to another client's socket.
  DiscoveryResponder responder;
  InterfaceRun run(DISCOVERY_FLAG_SERVERS);
  run.interface->bind();
  ASSERT_TRUE(run.interface->isOpen());
  run.interface->send(responder.port());
  ASSERT_TRUE(responder.waitForRequests(1));
  // The interface offers no accessor for its ephemeral port, so it is taken from the request the
  // responder received.
  const uint16_t port = responder.requests()[0].senderPort;

  const int thief = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(thief, 0);
  const int on = 1;
  ::setsockopt(thief, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On Linux two UDP sockets may share an address and port if both set SO_REUSEADDR. The option on
  // this socket alone is not enough, so bind has to fail as long as the interface's socket goes
  // without it.
  const int bound = ::bind(thief, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  // Saved before close, which may change errno.
  const int bindError = errno;
  ::close(thief);
  EXPECT_EQ(bound, -1);
  EXPECT_EQ(bindError, EADDRINUSE);
  run.interface->close();
  // Lets the aborted receive finish, so that its handler gives up its shared pointer before the
  // test ends.
  while (run.interface.use_count() > 1) {
    run.pollAll();
  }
}

TEST(MulticastDiscoveryInterface, ProcessAnswersReplacesTheLists) {
  DiscoveryResponder responder;
  responder.answerWith({answerFrom("first")});
  InterfaceRun run(DISCOVERY_FLAG_SERVERS);
  run.exchange(responder);
  EXPECT_EQ(run.serverUids(), std::vector<std::string>{"first"});
  // The first call consumed the stored datagrams, so this one decodes nothing and the server found
  // before must disappear.
  run.interface->processAnswers();
  EXPECT_TRUE(run.interface->servers().empty());
  EXPECT_TRUE(run.interface->devices().empty());
}

TEST(MulticastDiscoveryInterface, FailedBindIsLoggedAndLeavesItClosed) {
  LogCapture log(logging::error);
  DiscoveryRequest request;
  boost::asio::io_context io;
  // A documentation address, configured nowhere: the bind fails, nothing is sent.
  auto interface = std::make_shared<MulticastDiscoveryInterface>(io, boost::asio::ip::make_address("192.0.2.1"),
                                                                 request, 1);
  interface->bind();
  EXPECT_FALSE(interface->isOpen());
  // The port shows as 0 because the message prints the endpoint that was asked for. "bind" names
  // the failed step, and the rest is the system's error text.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Failed to bind socket for discovery on interface "
                                                     "192.0.2.1:0: bind: Cannot assign requested address"});
  EXPECT_EQ(interface.use_count(), 1) << "no receive pending";
}

TEST(MulticastDiscoveryInterface, LoopbackTest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true}, {"127.255.0.9", true}, {"::1", true},     {"128.0.0.1", false},
      {"10.0.0.1", false}, {"::", false},         {"::ffff:127.0.0.1", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isLoopbackAddress(boost::asio::ip::make_address(c.first)), c.second) << c.first;
  }
}
