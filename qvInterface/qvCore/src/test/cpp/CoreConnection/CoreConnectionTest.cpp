// The core connection against the data-server simulator: connecting and
// its error texts, the logged simple operations with their command-log
// codes, byte values, transactions, the control of the command log, and
// the end of a session by the transport.

#include "CommandLog/CommandLogCodes.hpp"
#include "MessageCatalogue.hpp"
#include "QVException.hpp"
#include "SimulatedCoreConnection.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using nlohmann::json;

// Common end of the could-not-connect text. A server's own message, if there is one, follows after
// a space.
const std::string notConnectedTail =
    ". Make sure that the server is running, host / port names are correct, API / DataServer versions match.";

// The complete text for the simulator's address, used both for a closed port and as the prefix of
// a failed handshake's message.
std::string couldNotConnect(uint16_t port) {
  return "Could not connect to a Valtor Instruments data server on host '127.0.0.1' and port " + std::to_string(port) +
         notConnectedTail;
}

TEST(CoreConnectionConnect, ClosedPortNamesHostAndPortAndALaterConnectRetries) {
  SimulatorProcess simulator;
  // The simulator keeps its port number while it refuses, so the same connection object can reach
  // it again once refusing is switched off.
  simulator.refuse(true);
  CoreConnection connection("127.0.0.1", simulator.port(), QV_API_LEVEL6);
  EXPECT_EQ(thrownMessage([&] { connection.connect(); }), couldNotConnect(simulator.port()));
  EXPECT_FALSE(connection.isConnected());
  simulator.refuse(false);
  connection.connect();
  EXPECT_TRUE(connection.isConnected());
  EXPECT_EQ(connection.getConnectionAPILevel(), QV_API_LEVEL6);
}

TEST(CoreConnectionConnect, UnsupportedLevelIsRefusedWithoutContactingTheServer) {
  SimulatorProcess simulator;
  // The cast forces level 7 into the enumeration; the number must come back in the message.
  CoreConnection connection("127.0.0.1", simulator.port(), static_cast<QVAPIVersion_enum>(7));
  EXPECT_EQ(thrownMessage([&] { connection.connect(); }),
            "Unsupported API level for specified server on host '127.0.0.1' and port " +
                std::to_string(simulator.port()) + ". Make sure that the selected API level 7 is supported.");
  // No session was opened: the level is checked before a socket is.
  EXPECT_TRUE(simulator.call("sessions").empty());

  // With host "h" the level is still what gets reported, so the refusal does not depend on the
  // host being reachable.
  CoreConnection named("h", 8004, static_cast<QVAPIVersion_enum>(7));
  EXPECT_EQ(thrownMessage([&] { named.connect(); }),
            "Unsupported API level for specified server on host 'h' and port 8004. Make sure that the selected API "
            "level 7 is supported.");
}

TEST(CoreConnectionConnect, LegacyServerAboveLevel1IsAnUnsupportedLevel) {
  SimulatorProcess simulator({"--kind", "qvServer"});
  // Level 4 against this kind of server gives the unsupported-level text rather than the
  // could-not-connect one.
  CoreConnection connection("127.0.0.1", simulator.port(), QV_API_LEVEL4);
  EXPECT_EQ(thrownMessage([&] { connection.connect(); }),
            "Unsupported API level for specified server on host '127.0.0.1' and port " +
                std::to_string(simulator.port()) + ". Make sure that the selected API level 4 is supported.");
}

TEST(CoreConnectionConnect, OtherFailuresAppendTheirMessage) {
  SimulatorProcess simulator;
  simulator.setHandshake({{"reply", "error"}, {"code", 0x8000}, {"text", "busy"}});
  CoreConnection connection("127.0.0.1", simulator.port(), QV_API_LEVEL6);
  std::string server;
  // A bare ConnectionStateImpl meets the same handshake error first. Its message is taken as the
  // expected suffix, so the test does not repeat the wording of that layer.
  try {
    ConnectionStateImpl plain;
    plain.connect("127.0.0.1", simulator.port(), QV_API_LEVEL6);
  } catch (const QVAPIServerException& e) {
    server = e.what();
  }
  // If the bare connect did not throw, there is nothing to compare with and the test stops here.
  ASSERT_FALSE(server.empty());
  EXPECT_EQ(thrownMessage([&] { connection.connect(); }), couldNotConnect(simulator.port()) + " " + server);
}

TEST(CoreConnectionConnect, ConnectWhileConnectedSendsNothingAndChangingTheTargetIsRefused) {
  SimulatedCoreConnection c;
  // The message count before the second connect; an unchanged count and a single session show that
  // connect on an open connection does nothing.
  const size_t before = c.simulator.call("received", {{"raw", false}}).size();
  c.connection.connect();
  EXPECT_EQ(c.simulator.call("sessions").size(), 1u);
  EXPECT_EQ(c.simulator.call("received", {{"raw", false}}).size(), before);
  // The form with arguments is refused while connected even if host, port and level are the
  // current ones; no comparison is made that would let it pass.
  EXPECT_EQ(thrownMessage([&] { c.connection.connect("127.0.0.1", c.simulator.port(), QV_API_LEVEL6); }),
            "Host, port and API level can only be changed if socket is disconnected.");
  EXPECT_EQ(thrownMessage([&] { c.connection.connect("localhost", 1, QV_API_LEVEL1); }),
            "Host, port and API level can only be changed if socket is disconnected.");
  // A refused change leaves the stored target as it was, "localhost" and port 1 included.
  EXPECT_EQ(c.connection.host(), "127.0.0.1");
  EXPECT_EQ(c.connection.port(), c.simulator.port());
}

TEST(CoreConnectionConnect, DisconnectAndDestructionCloseTheSession) {
  SimulatorProcess simulator;
  {
    CoreConnection connection("127.0.0.1", simulator.port(), QV_API_LEVEL6);
    // Disconnecting before the first connect is allowed and has no effect on the connect that
    // follows.
    connection.disconnect();
    connection.connect();
    const int first = simulator.waitSession();
    connection.disconnect();
    EXPECT_FALSE(connection.isConnected());
    // Blocks until the simulator has seen the first session end, so the close is observed at the
    // peer and not just in isConnected.
    simulator.call("wait_closed", {{"session", first}});
    // After a disconnect the target and level may change; the same object goes from level 6 to
    // level 1.
    connection.connect("127.0.0.1", simulator.port(), QV_API_LEVEL1);
    EXPECT_EQ(connection.getConnectionAPILevel(), QV_API_LEVEL1);
  }
  // The connection was still open at the end of the block, so the end of the second session can
  // only come from the destructor.
  simulator.call("wait_closed", {{"session", simulator.waitSession(5.0, 2)}});
}

TEST(CoreConnectionConnect, ASessionEndedByThePeerIsNotConnectedAndKeepsFailing) {
  // "fin" is an orderly TCP shutdown, "rst" a reset. Both must lead to the same state, although
  // the error text may differ between them.
  for (const char* how : {"fin", "rst"}) {
    SimulatedCoreConnection c;
    c.simulator.closeSession(how);
    c.simulator.call("wait_closed");
    std::string first;
    // The client may notice the end some time after the peer has closed, so it polls up to 100
    // times with a 20 ms timeout and stops at the first exception.
    for (int i = 0; i < 100 && first.empty(); ++i) {
      QVEvent event;
      try {
        c.connection.pollEventRaw(event, 20);
      } catch (const QVException& e) {
        first = e.what();
      }
    }
    ASSERT_FALSE(first.empty()) << how;
    EXPECT_FALSE(c.connection.isConnected()) << how;
    // Later calls repeat the text of the first failure instead of a new one, until a connect opens
    // another session.
    EXPECT_EQ(thrownMessage([&] { c.connection.getDouble("/dev8/oscs/0/freq"); }), first) << how;
    // A connect opens a new session.
    c.connection.connect();
    EXPECT_TRUE(c.connection.isConnected());
    EXPECT_EQ(c.connection.getDouble("/dev8/oscs/0/freq"), 100e3);
  }
}

/// One logged operation: its code, the call and its Python line.
struct LoggedCall {
  // The mask bit under which the operation is logged. The test uses it both alone and removed from
  // LOG_ALL.
  uint32_t code;
  // Runs the operation and may check its result too; it is run three times in total, so it must
  // not depend on being the first.
  std::function<void(CoreConnection&)> call;
  // The expected entry without its line break, which the file has in addition.
  std::string line;
};

TEST(CoreConnectionLog, EveryOperationLogsUnderItsOwnCode) {
  SimulatedCoreConnection c;
  c.simulator.addNode("/dev8/c", "complex", json::array({1.0, 2.0}));
  c.simulator.addNode("/dev8/s", "string", "abc");
  c.simulator.call("add_device", {{"serial", "dev9"}, {"connected", false}});
  const std::vector<uint8_t> xy = {'x', 'y'};
  const uint16_t wave[3] = {1, 2, 3};
  // Asynchronous variants log the code and line of the plain operation: asyncSetDouble appears as
  // setDouble, getAsEventAsync as getAsEvent. The syncSet calls have codes and lines of their own
  // and return what the server holds afterwards, as with order 99, which comes back as 8. The
  // entries run in this order, so a subscribe precedes its unsubscribe. The lambdas with [&] refer
  // to xy and wave, which must outlive the table.
  const std::vector<LoggedCall> calls = {
      {LOG_GET_DOUBLE, [](CoreConnection& x) { EXPECT_EQ(x.getDouble("/dev8/oscs/0/freq"), 100e3); },
       "daq.getDouble('/dev8/oscs/0/freq')"},
      {LOG_GET_INT, [](CoreConnection& x) { EXPECT_EQ(x.getInt("/dev8/demods/0/order"), 4); },
       "daq.getInt('/dev8/demods/0/order')"},
      {LOG_GET_COMPLEX, [](CoreConnection& x) { EXPECT_EQ(x.getComplex("/dev8/c"), std::complex<double>(1, 2)); },
       "daq.getComplex('/dev8/c')"},
      {LOG_GET_DEMOD, [](CoreConnection& x) { EXPECT_GT(x.getSample("/dev8/demods/0/sample").timestamp, 0u); },
       "daq.getSample('/dev8/demods/0/sample')"},
      {LOG_GET_DIO, [](CoreConnection& x) { EXPECT_GT(x.getDIO("/dev8/dios/0/input").timestamp, 0u); },
       "daq.getDIO('/dev8/dios/0/input')"},
      {LOG_GET_AUXIN, [](CoreConnection& x) { EXPECT_GT(x.getAuxInSample("/dev8/auxins/0/sample").timestamp, 0u); },
       "daq.getAuxInSample('/dev8/auxins/0/sample')"},
      {LOG_GET_BYTE, [](CoreConnection& x) { EXPECT_EQ(x.getByte("/dev8/s"), (std::vector<uint8_t>{'a', 'b', 'c'})); },
       "daq.getByte('/dev8/s')"},
      {LOG_GET_STRING, [](CoreConnection& x) { EXPECT_EQ(x.getString("/dev8/s"), "abc"); },
       "daq.getString('/dev8/s')"},
      {LOG_GET_AS_EVENT, [](CoreConnection& x) { x.getAsEvent("/dev8/oscs/0/freq"); },
       "daq.getAsEvent('/dev8/oscs/0/freq')"},
      {LOG_GET_AS_EVENT, [](CoreConnection& x) { EXPECT_TRUE(x.getAsEventAsync("/dev8/oscs/0/freq", 7)); },
       "daq.getAsEvent('/dev8/oscs/0/freq')"},
      {LOG_SET_DOUBLE, [](CoreConnection& x) { x.setDouble("/dev8/oscs/0/freq", 1000); },
       "daq.setDouble('/dev8/oscs/0/freq', 1000)"},
      {LOG_SET_DOUBLE, [](CoreConnection& x) { x.asyncSetDouble("/dev8/oscs/0/freq", 1500); },
       "daq.setDouble('/dev8/oscs/0/freq', 1500)"},
      {LOG_SYNC_SET_DOUBLE, [](CoreConnection& x) { EXPECT_EQ(x.syncSetDouble("/dev8/oscs/0/freq", 2e3), 2e3); },
       "daq.syncSetDouble('/dev8/oscs/0/freq', 2000)"},
      {LOG_SET_INT, [](CoreConnection& x) { x.setInt("/dev8/demods/0/order", 3); },
       "daq.setInt('/dev8/demods/0/order', 3)"},
      {LOG_SET_INT, [](CoreConnection& x) { x.asyncSetInt("/dev8/demods/0/order", 2); },
       "daq.setInt('/dev8/demods/0/order', 2)"},
      {LOG_SYNC_SET_INT, [](CoreConnection& x) { EXPECT_EQ(x.syncSetInt("/dev8/demods/0/order", 99), 8); },
       "daq.syncSetInt('/dev8/demods/0/order', 99)"},
      {LOG_SET_COMPLEX, [](CoreConnection& x) { x.setComplex("/dev8/c", 3, -4); },
       "daq.setComplex('/dev8/c', 3 + -4j)"},
      {LOG_SET_BYTE, [&](CoreConnection& x) { x.setByte("/dev8/s", xy); }, "daq.setByte('/dev8/s', 'xy')"},
      {LOG_SET_BYTE, [&](CoreConnection& x) { x.asyncSetByte("/dev8/s", xy); }, "daq.setByte('/dev8/s', 'xy')"},
      {LOG_SYNC_SET_BYTE,
       [&](CoreConnection& x) {
         // syncSetByte writes the server's value back into its argument, so it gets a copy and the
         // shared xy stays as it is for the other entries.
         std::vector<uint8_t> bytes = xy;
         x.syncSetByte("/dev8/s", bytes);
         EXPECT_EQ(bytes, xy);
       },
       "daq.syncSetByte('/dev8/s', 'xy')"},
      {LOG_SET_STRING, [](CoreConnection& x) { x.setString("/dev8/s", "uv"); }, "daq.setString('/dev8/s', 'uv')"},
      {LOG_SET_STRING, [](CoreConnection& x) { x.asyncSetString("/dev8/s", "uv"); },
       "daq.setString('/dev8/s', 'uv')"},
      {LOG_SYNC_SET_STRING,
       [](CoreConnection& x) {
         // The string is also an in-out argument and holds the value from the server after the
         // call.
         std::string text = "w";
         x.syncSetString("/dev8/s", text);
         EXPECT_EQ(text, "w");
       },
       "daq.syncSetString('/dev8/s', 'w')"},
      {LOG_SET_VECTOR,
       [&](CoreConnection& x) { x.setVector("/dev8/awgs/0/waveform/waves/0", wave, VECTOR_ELEMENT_UINT16, 3); },
       "daq.setVector('/dev8/awgs/0/waveform/waves/0', vector_uint16_3)"},
      {LOG_SUBSCRIBE, [](CoreConnection& x) { x.subscribe("/dev8/oscs/0/freq"); },
       "daq.subscribe('/dev8/oscs/0/freq')"},
      {LOG_UNSUBSCRIBE, [](CoreConnection& x) { x.unsubscribe("/dev8/oscs/0/freq"); },
       "daq.unsubscribe('/dev8/oscs/0/freq')"},
      {LOG_SUBSCRIBE, [](CoreConnection& x) { EXPECT_TRUE(x.subscribeAsync("/dev8/oscs/0/freq", 8)); },
       "daq.subscribe('/dev8/oscs/0/freq')"},
      {LOG_UNSUBSCRIBE, [](CoreConnection& x) { EXPECT_TRUE(x.unsubscribeAsync("/dev8/oscs/0/freq", 9)); },
       "daq.unsubscribe('/dev8/oscs/0/freq')"},
      {LOG_LISTNODES, [](CoreConnection& x) { EXPECT_EQ(x.listNodes("/dev8/oscs", 0).size(), 2u); },
       "daq.listNodes('/dev8/oscs', 0)"},
      {LOG_LISTNODES, [](CoreConnection& x) { EXPECT_NE(x.listNodesJSON("/dev8/oscs/0/freq", 0), ""); },
       "daq.listNodes('/dev8/oscs/0/freq', 0)"},
      {LOG_UPDATE, [](CoreConnection& x) { x.update(); }, "daq.update()"},
      {LOG_CONNECT_DEVICE, [](CoreConnection& x) { x.connectDevice("dev9", "", ""); }, "daq.connectDevice()"},
      {LOG_DISCONNECT_DEVICE, [](CoreConnection& x) { x.disconnectDevice("dev9"); }, "daq.disconnectDevice()"},
      {LOG_SYNC, [](CoreConnection& x) { x.sync(); }, "daq.sync()"},
      {LOG_ECHO_DEVICE, [](CoreConnection& x) { x.echoDevice("dev8"); }, "daq.echoDevice('dev8')"},
      {LOG_GET, [](CoreConnection& x) { EXPECT_EQ(x.get("/dev8/oscs/0/freq", 0).size(), 1u); },
       "daq.get('/dev8/oscs/0/freq', 0)"},
      {LOG_POLL_EVENT, [](CoreConnection& x) { x.pollEvent(10); }, "daq.pollEvent(10)"},
      {LOG_POLL,
       [](CoreConnection& x) {
         CoreNodeTree tree;
         x.poll(0.01, 10, tree, 0, 1);
       },
       "daq.poll(   0.010000000, 10)"},
  };
  // Time bases are read (and logged) once; this keeps them out of the table.
  c.connection.getTimeBase("/dev8/");
  // Every call meets the values it expects, however often it runs.
  const auto restore = [&] {
    // The sets in the table change these nodes: after setDouble the frequency is 1000, while the
    // getDouble entry expects 100e3. The values are set in the simulator directly, not through the
    // connection, so restoring adds no log entry.
    c.simulator.setNode("/dev8/oscs/0/freq", 100e3);
    c.simulator.setNode("/dev8/demods/0/order", 4);
    c.simulator.setNode("/dev8/c", json::array({1.0, 2.0}));
    c.simulator.setNode("/dev8/s", "abc");
  };
  std::string entry;
  // First pass, before any logOn: the operations work, but none leaves an entry.
  for (const auto& call : calls) {
    restore();
    call.call(c.connection);
  }
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "") << "nothing is logged before logOn";

  // Opens the log file with an empty mask. As a file is now open, the logOn calls in the loop
  // change the mask alone and their file name has no effect, which the last check of the test
  // confirms.
  c.logOn(LOG_NONE);
  std::string expected;
  for (const auto& call : calls) {
    // With everything but its own code enabled the operation must stay silent, and with just its
    // own code it must log exactly its line. Together the two runs show that the code is the right
    // one and the only one used.
    c.connection.logOn(LOG_ALL & ~call.code, "ignored");
    restore();
    call.call(c.connection);
    // Taking the entry also clears it, so a line from the previous round cannot be mistaken for
    // one of this call.
    c.connection.takeLastLogEntry(entry);
    EXPECT_EQ(entry, "") << call.line;
    c.connection.logOn(call.code, "ignored");
    restore();
    call.call(c.connection);
    c.connection.takeLastLogEntry(entry);
    EXPECT_EQ(entry, call.line);
    expected += call.line + "\n";
  }
  const std::string log = c.log();
  // Guards the subtraction below: with a shorter log the unsigned difference would wrap and substr
  // would throw.
  ASSERT_GE(log.size(), expected.size());
  // The tail alone is compared because the file header stands before it. The comparison covers the
  // order of the lines and rules out extra ones between them.
  EXPECT_EQ(log.substr(log.size() - expected.size()), expected);
  EXPECT_FALSE(boost::filesystem::exists("ignored"));
}

TEST(CoreConnectionLog, AFailingCallIsLoggedFirst) {
  SimulatedCoreConnection c;
  c.logOn(LOG_ALL);
  c.connection.disconnect();
  // The call throws for lack of a session, yet its line is already there: logging comes before the
  // attempt to send.
  EXPECT_THROW(c.connection.setDouble("/dev8/oscs/0/freq", 1), QVAPIConnectionException);
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "daq.setDouble('/dev8/oscs/0/freq', 1)");
  // These three neither log nor raise without a session.
  c.connection.update();
  c.connection.connectDevice("dev8", "", "");
  c.connection.disconnectDevice("dev8");
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "");
  EXPECT_EQ(c.log().find("update"), std::string::npos);
}

TEST(CoreConnectionLog, NoMaskCreatesAnEmptyFile) {
  SimulatedCoreConnection c;
  c.logOn(LOG_NONE);
  // The file is created by logOn, but the header waits for the first logged line. With an empty
  // mask that line does not come and the file stays at zero bytes.
  c.connection.getDouble("/dev8/oscs/0/freq");
  c.connection.sync();
  EXPECT_TRUE(c.connection.logFileOpen());
  EXPECT_TRUE(boost::filesystem::exists(c.logFile()));
  EXPECT_EQ(c.log(), "");
}

TEST(CoreConnectionLog, ASecondLogOnOnlyChangesTheMask) {
  SimulatedCoreConnection c;
  c.connection.logOn(LOG_GET_DOUBLE, c.logFile());
  // The new mask replaces the old one and is not combined with it: the getDouble below is no
  // longer logged. The second path is ignored while the first file is open.
  c.connection.logOn(LOG_GET_INT, (c.dir.path() / "second").string());
  c.connection.getDouble("/dev8/oscs/0/freq");
  c.connection.getInt("/dev8/demods/0/order");
  // The entry is expected here as "? " and the node path, not in the daq.getInt form that other
  // tests see.
  EXPECT_TRUE(std::regex_search(c.log(), std::regex("\n\\? /dev8/demods/0/order\n$")));
  EXPECT_EQ(c.log().find("oscs"), std::string::npos);
  EXPECT_FALSE(boost::filesystem::exists(c.dir.path() / "second"));
}

TEST(CoreConnectionLog, AfterLogOffNothingIsWrittenAndTheNextFileHasNoHeader) {
  SimulatedCoreConnection c;
  c.logOn(LOG_ALL);
  c.connection.sync();
  c.connection.logOff();
  EXPECT_FALSE(c.connection.logFileOpen());
  // Neither this sync nor the getInt after it may reach the file that was just closed.
  c.connection.sync();
  c.connection.getInt("/dev8/demods/0/order");
  const std::string first = c.log();
  // The pattern wants the header, a blank line and then one daq.sync() at the very end. A second
  // sync would stand directly below the first, without the blank line, and would not match.
  EXPECT_TRUE(std::regex_search(first, std::regex("^#import time\n(.|\n)*\n\ndaq.sync\\(\\)\n$"))) << first;
  const std::string second = (c.dir.path() / "second.py").string();
  c.connection.logOn(LOG_GET_INT, second);
  c.connection.getInt("/dev8/demods/0/order");
  // The whole file is compared: the header is written once per connection, not once per file.
  EXPECT_EQ(fileContents(second), "daq.getInt('/dev8/demods/0/order')\n");
}

TEST(CoreConnectionLog, AFileThatCannotBeOpenedIsRefused) {
  SimulatedCoreConnection c;
  // The directory "no" does not exist, so the file cannot be created.
  EXPECT_EQ(thrownMessage([&] { c.connection.logOn(LOG_ALL, (c.dir.path() / "no" / "such").string()); }),
            "Cannot open log file.");
  EXPECT_FALSE(c.connection.logFileOpen());
  // The failed logOn must not leave its mask in force, or this call would produce an entry with no
  // file to take it.
  c.connection.getInt("/dev8/demods/0/order");
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "") << "the mask stays 0";
}

TEST(CoreConnectionLog, LinesOfTheCallerAndSuspension) {
  SimulatedCoreConnection c;
  c.logOn(LOG_GET_INT);
  c.connection.suspendLogging();
  // While logging is suspended, lines of the caller are dropped like those of operations; they are
  // not kept for the resume.
  c.connection.writeLogLine("# hidden");
  c.connection.getInt("/dev8/demods/0/order");
  c.connection.resumeLogging();
  // Lines of the caller do not depend on the mask, which holds just LOG_GET_INT here.
  c.connection.writeLogLine("# a comment");
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "# a comment");
  c.connection.takeLastLogEntry(entry);
  EXPECT_EQ(entry, "");
  // The header's last line, a blank line and the comment: the suspended lines left no trace, and
  // the header was written with the first line that counted.
  EXPECT_TRUE(std::regex_search(c.log(), std::regex("\\['apilevel'\\]\\)\n\n# a comment\n$")));
}

TEST(CoreConnectionBytes, TextsEndAtTheFirstNulByte) {
  SimulatedCoreConnection c;
  // The bytes are "ab", NUL, "cd". As a string the value ends before the NUL; as bytes all five
  // come back.
  c.simulator.addNode("/dev8/s", "string", json{{"hex", "6162006364"}});
  EXPECT_EQ(c.connection.getString("/dev8/s"), "ab");
  EXPECT_EQ(c.connection.getByte("/dev8/s"), (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd'}));
}

TEST(CoreConnectionBytes, SynchronousByteSetsTakeAtMost64KiB) {
  SimulatedCoreConnection c;
  c.simulator.addNode("/dev8/s", "string", "");
  c.logOn(LOG_ALL);
  // 65536 bytes are exactly 64 KiB and fit; the vector holds the same number after the reply is
  // written back.
  std::vector<uint8_t> full(65536, 'a');
  c.connection.syncSetByte("/dev8/s", full);
  EXPECT_EQ(full.size(), 65536u);
  EXPECT_EQ(c.simulator.getNode("/dev8/s").get<std::string>().size(), 65536u);
  std::vector<uint8_t> over(65537, 'b');
  // Counted before the oversized call so that the later comparison shows that this call sent
  // nothing.
  const size_t received = c.received(MSG_SYNC_SET_BYTES).size();
  EXPECT_THROW(c.connection.syncSetByte("/dev8/s", over), QVAPILengthException);
  std::string entry;
  c.connection.takeLastLogEntry(entry);
  // The complete line is logged although the call throws, so the length check comes after logging.
  EXPECT_EQ(entry, "daq.syncSetByte('/dev8/s', '" + std::string(65537, 'b') + "')");
  EXPECT_EQ(c.received(MSG_SYNC_SET_BYTES).size(), received);
  // Plain sets are not bound by the buffer.
  c.connection.setByte("/dev8/s", over);
  EXPECT_EQ(c.simulator.getNode("/dev8/s").get<std::string>().size(), 65537u);
  // An empty text is a valid value and replaces the long one.
  c.connection.setString("/dev8/s", "");
  EXPECT_EQ(c.simulator.getNode("/dev8/s").get<std::string>(), "");
}

TEST(CoreConnectionTransactions, SetsOfATransactionFormOneLogLine) {
  SimulatedCoreConnection c;
  c.simulator.addNode("/dev8/c", "complex", json::array({0.0, 0.0}));
  c.simulator.addNode("/dev8/s", "string", "");
  c.logOn(LOG_ALL);
  const double wave[2] = {0.5, 1.5};
  c.connection.beginTransaction();
  c.connection.transactionalSetDouble("/dev8/oscs/0/freq", 1.5);
  c.connection.transactionalSetInt("/dev8/demods/0/order", 2);
  c.connection.transactionalSetComplex("/dev8/c", 1, 2);
  c.connection.transactionalSetByte("/dev8/s", {'h', 'i'});
  c.connection.transactionalSetVector("/dev8/awgs/0/waveform/waves/0", wave, VECTOR_ELEMENT_DOUBLE, 2);
  c.connection.endTransaction();
  // Five sets, but two transaction messages: the count does not grow with the number of sets.
  EXPECT_EQ(c.received(MSG_TRANSACTION).size(), 2u);
  EXPECT_EQ(c.simulator.getNode("/dev8/oscs/0/freq"), 1.5);
  EXPECT_EQ(c.simulator.getNode("/dev8/demods/0/order"), 2);
  EXPECT_EQ(c.simulator.getNode("/dev8/s"), "hi");
  const std::string log = c.log();
  // Cuts off the header and compares up to the end of the file, so the sets must form one
  // statement with nothing after it. Without "daq.set([" in the log substr throws and the test
  // fails.
  EXPECT_EQ(log.substr(log.find("daq.set([")),
            "daq.set([['/dev8/oscs/0/freq', 1.5], \n"
            "         ['/dev8/demods/0/order', 2], \n"
            "         ['/dev8/c', 1 + 2j], \n"
            "         ['/dev8/s', 'hi'], \n"
            "         ['/dev8/awgs/0/waveform/waves/0', vector_double_2]])\n");
}

TEST(CoreConnectionTransactions, WithoutTransactionsTheSetsArePlain) {
  // A server of this revision gets no transaction messages. The same calls then fall back to
  // ordinary sets, and the caller need not tell the difference.
  SimulatedCoreConnection c({"--revision", "63299"});
  c.logOn(LOG_ALL);
  c.connection.beginTransaction();
  c.connection.transactionalSetDouble("/dev8/oscs/0/freq", 1.5);
  c.connection.transactionalSetInt("/dev8/demods/0/order", 2);
  c.connection.endTransaction();
  EXPECT_TRUE(c.received(MSG_TRANSACTION).empty());
  EXPECT_EQ(c.received(MSG_SET_DOUBLE).size(), 1u);
  EXPECT_EQ(c.received(MSG_SET_INTEGER).size(), 1u);
  const std::string log = c.log();
  // Compared from the first "daq." to the end, so each set has its own line and no combined
  // daq.set statement appears.
  EXPECT_EQ(log.substr(log.find("daq.")),
            "daq.setDouble('/dev8/oscs/0/freq', 1.5)\ndaq.setInt('/dev8/demods/0/order', 2)\n");
}

} // namespace
} // namespace testing
} // namespace vextro
