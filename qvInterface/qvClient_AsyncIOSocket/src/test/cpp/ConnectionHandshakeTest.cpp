// Connecting to the data-server simulator: hello kinds, revisions, API
// levels and the server's answers.

#include "ConnectionStateImpl.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "SimulatorProcess.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

using namespace vextro;
using namespace vextro::testing;
using nlohmann::json;

namespace {

// Each test gets its own simulator and a connection that is not yet open. serve() has to run
// before connect(), because the simulator must know its hello and its answer before the session
// starts.
class Handshake : public ::testing::Test {
protected:
  /// Hello and answer for the next connect; everything else at its default.
  void serve(const std::string& kind, uint64_t revision, json extra = json::object()) {
    json settings = {{"kind", kind}, {"revision", revision}, {"hello", nullptr}, {"reply", "ok"}};
    // update() overwrites keys that are already set and adds new ones, so a test can replace the
    // null hello with its own text or bring in keys such as "code" and "on_accept".
    settings.update(extra);
    simulator.setHandshake(settings);
  }

  void connect(QVAPIVersion_enum level) { connection.connect("127.0.0.1", simulator.port(), level); }

  /// The line the newest session received from the client, byte for byte.
  std::string answerLine() {
    const json entries = simulator.received();
    // The line is kept as hex in the entry at index 0. at() throws while nothing has been
    // received, so a caller waits for the session first.
    const auto raw = SimulatorProcess::fromHex(entries.at(0).at("raw").get<std::string>());
    return std::string(raw.begin(), raw.end());
  }

  QVAPIVersion_enum level() const {
    QVAPIVersion_enum value;
    // The level is returned through the out-parameter and can be asked for without a session too;
    // the tests then expect QV_API_LEVEL1.
    connection.getConnectionAPILevel(value);
    return value;
  }

  // Declared before the connection and therefore destroyed after it, so the connection still has
  // its peer while it is torn down.
  SimulatorProcess simulator;
  ConnectionStateImpl connection;
};

// The client's own revision, part of the expected answers and log lines. The parameter of serve()
// and the member of Case that share this name hold the server's revision instead.
const std::string revision = std::to_string(clientBuildRevision());

} // namespace

// Levels 4 to 6 add "v4" to the answer, levels 0 and 1 do not. The older server kind gets no
// client revision at all, and level 0 is marked by a trailing 0.
TEST_F(Handshake, AnswerLineFollowsServerKindAndApiLevel) {
  struct Case {
    const char* kind;
    uint64_t revision;
    QVAPIVersion_enum level;
    std::string answer;
    bool legacy;
  };
  const std::vector<Case> cases = {
      {"qvDataServer", 63300, QV_API_LEVEL6, "proto bin v4 r" + revision + "\n", false},
      {"qvDataServer", 63300, QV_API_LEVEL5, "proto bin v4 r" + revision + "\n", false},
      {"qvDataServer", 63300, QV_API_LEVEL4, "proto bin v4 r" + revision + "\n", false},
      {"qvDataServer", 63300, QV_API_LEVEL1, "proto bin r" + revision + "\n", false},
      {"qvDataServer", 27000, QV_API_LEVEL0, "proto bin r" + revision + "\n", false},
      {"qvServer", 34346, QV_API_LEVEL1, "proto bin\n", true},
      {"qvServer", 40000, QV_API_LEVEL0, "proto bin 0\n", true},
  };
  // One simulator serves the whole loop, so the session number to wait for grows by one with each
  // case. Without the wait, answerLine() could run before the line has arrived.
  int sessions = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " level " + std::to_string(c.level));
    serve(c.kind, c.revision);
    connect(c.level);
    simulator.waitSession(5.0, ++sessions);
    EXPECT_EQ(answerLine(), c.answer);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(level(), c.level);
    EXPECT_EQ(connection.isTarvoServer(), c.legacy);
    connection.disconnect();
    // The level falls back to QV_API_LEVEL1 whatever the case had asked for, and the next case
    // reuses the same connection object.
    EXPECT_EQ(level(), QV_API_LEVEL1);
    EXPECT_FALSE(connection.isConnected());
  }
}

TEST_F(Handshake, LegacyServerRefusesLevelsAbove1) {
  serve("qvServer", 34346);
  try {
    connect(QV_API_LEVEL4);
    FAIL() << "connected";
  } catch (const QVAPILevelException& e) {
    EXPECT_EQ(std::string(e.what()), "QVAPILevelException with status code: 32780. Connection invalid.");
  }
  // A refused connect must leave nothing behind: even the server kind, which was already known
  // from the hello, reads as if no session had been tried.
  EXPECT_FALSE(connection.isConnected());
  EXPECT_FALSE(connection.isTarvoServer());
  EXPECT_EQ(level(), QV_API_LEVEL1);
}

// The first two revisions lie one below their minimum, 27000 and 34346. The third has 20 digits
// and exceeds the largest 64-bit number, 18446744073709551615; it counts as 0 and is refused as
// well.
TEST_F(Handshake, RevisionBelowTheMinimumIsRefusedWithItsLogLine) {
  struct Case {
    const char* kind;
    std::string hello;
    std::string logLine;
  };
  const std::vector<Case> cases = {
      {"qvDataServer", "qvDataServer V24.02 revision 26999\n",
       "Data Server revision 26999 is below minimum 27000 required by API r" + revision},
      {"qvServer", "qvServer V15.11 revision 34345\n",
       "Data Server revision 34345 is below minimum 34346 required by API r" + revision},
      {"qvDataServer", "qvDataServer V24.02 revision 99999999999999999999\n",
       "Data Server revision 0 is below minimum 27000 required by API r" + revision},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hello);
    // The hello text decides here, not the revision 0 passed beside it: the log line is expected
    // to quote the number from the text.
    serve(c.kind, 0, {{"hello", c.hello}});
    // Created anew for each case, so the count of 1 covers the lines of this connect alone.
    LogCapture capture(logging::error);
    EXPECT_THROW(connect(QV_API_LEVEL1), QVAPIConnectionException);
    EXPECT_EQ(capture.count(c.logLine), 1u);
    EXPECT_FALSE(connection.isConnected());
  }
}

TEST_F(Handshake, RevisionIsComparedAsTheWholeNumber) {
  // 2^32 + 100: its low 32 bits alone would be far below every minimum.
  serve("qvDataServer", 4294967396ull);
  connect(QV_API_LEVEL6);
  EXPECT_TRUE(connection.isConnected());
  // The feature check must use the whole number as well. Cut down to 100, the revision would also
  // miss the 63300 needed here.
  EXPECT_TRUE(connection.supportsTransactions());
}

TEST_F(Handshake, TransactionsAndHighLevelGetFromRevision63300) {
  serve("qvDataServer", 63300);
  connect(QV_API_LEVEL6);
  EXPECT_TRUE(connection.supportsTransactions());
  EXPECT_TRUE(connection.supportsHighLevelGet());

  // One below the threshold, and without a disconnect in between: the second connect replaces the
  // open session and must compute both features again instead of keeping the true values of the
  // first.
  serve("qvDataServer", 63299);
  LogCapture capture(logging::warning);
  connect(QV_API_LEVEL6);
  EXPECT_TRUE(connection.isConnected());
  EXPECT_FALSE(connection.supportsTransactions()) << "an older server after a newer one";
  EXPECT_FALSE(connection.supportsHighLevelGet());
  EXPECT_EQ(capture.count("Data Server without support of transactions and high-level get."), 1u);
}

TEST_F(Handshake, UnknownHelloIsLoggedTrimmedAndRefused) {
  // The blanks at both ends and the CR LF must be gone from the logged text, while the blanks
  // between the words stay.
  serve("qvDataServer", 63300, {{"hello", "  welcome to nowhere \r\n"}});
  LogCapture capture(logging::error);
  EXPECT_THROW(connect(QV_API_LEVEL6), QVAPIConnectionException);
  EXPECT_EQ(capture.count("Data Server hello string is not recognized: 'welcome to nowhere'"), 1u);
  EXPECT_FALSE(connection.isConnected());
}

TEST_F(Handshake, ServerAnswersOtherThanOkCloseTheSession) {
  struct Case {
    json settings;
    std::string message;
  };
  // An error reply carries its code into the message, 0x801D being 32797; a text is appended as
  // extended information, a null text is left out. An unexpected reply type becomes the general
  // connection error. A closed stream reads the same whether it ends before the hello or after the
  // client's line.
  const std::vector<Case> cases = {
      {{{"reply", "error"}, {"code", 0x801D}, {"text", "Too many sessions."}},
       "QVAPIServerException with status code: 32797 - The maximum number of allowed simultaneous sessions "
       "(32) "
       "exceeded. Ensure unused sessions are closed. Extended information: Too many sessions."},
      {{{"reply", "error"}, {"code", 0x801D}, {"text", nullptr}},
       "QVAPIServerException with status code: 32797. The maximum number of allowed simultaneous sessions "
       "(32) "
       "exceeded. Ensure unused sessions are closed."},
      {{{"reply", "type"}, {"type", 3}},
       "QVAPIConnectionException with status code: 32780. Connection invalid."},
      {{{"reply", "fin"}}, "Remote error 2 during waitAsync() of read."},
      {{{"on_accept", "fin"}}, "Remote error 2 during waitAsync() of read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    serve("qvDataServer", 63300, c.settings);
    try {
      connect(QV_API_LEVEL6);
      FAIL() << "connected";
    } catch (const QVException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(level(), QV_API_LEVEL1);
  }
}

TEST_F(Handshake, BytesBehindTheHelloLineReachTheRequestEngine) {
  // The answer comes in the same write as the hello, ahead of the client's line.
  const std::string ok("\x01\x00\x00\x00\x0C\x00\x00\x00\x00\x00\x00\x00", 12);
  serve("qvDataServer", 63300,
        {{"hello", "qvDataServer V24.02 revision 63300\n" + ok}, {"reply", "silence"}});
  // The simulator stays silent after the client's line, so connect() can only succeed if it finds
  // the answer among the bytes that were read together with the hello.
  connect(QV_API_LEVEL6);
  EXPECT_TRUE(connection.isConnected());
}

TEST_F(Handshake, NullHostIsTheLocalMachine) {
  serve("qvDataServer", 63300);
  connection.connect(nullptr, simulator.port(), QV_API_LEVEL6);
  EXPECT_TRUE(connection.isConnected());
}

// Without the fixture, because this simulator must own the fixed port. If another process holds
// it, the constructor throws and the test is skipped instead of failing.
TEST(HandshakeDefaults, PortZeroIsTheDataServersPort8005) {
  std::unique_ptr<SimulatorProcess> simulator;
  try {
    simulator = std::make_unique<SimulatorProcess>(std::vector<std::string>{"--port", "8005"});
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "port 8005 is taken: " << e.what();
  }
  ASSERT_EQ(simulator->port(), 8005);
  ConnectionStateImpl connection;
  connection.connect("127.0.0.1", 0, QV_API_LEVEL6);
  EXPECT_TRUE(connection.isConnected());
  simulator->waitSession();
  // Being connected would not prove much if something else answered on that port, so the simulator
  // is asked for its own sessions.
  EXPECT_EQ(simulator->call("sessions").size(), 1u) << "the session reached this simulator";
}

TEST_F(Handshake, ClosedPortLeavesTheConnectionAsItWas) {
  uint16_t closedPort;
  {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor closes at the end of the block, which
    // leaves a port number on which nothing listens any more.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    closedPort = acceptor.local_endpoint().port();
  }
  serve("qvDataServer", 63300);
  connect(QV_API_LEVEL5);
  try {
    // The connection is already open with level 5. The failed attempt must neither close that
    // session nor leave the requested level 6 behind.
    connection.connect("127.0.0.1", closedPort, QV_API_LEVEL6);
    FAIL() << "connected";
  } catch (const QVAPIConnectionException& e) {
    EXPECT_EQ(std::string(e.what()), "QVAPIConnectionException with status code: 32780. Connection invalid.");
  }
  EXPECT_TRUE(connection.isConnected()) << "the previous session stays";
  EXPECT_EQ(level(), QV_API_LEVEL5);
}
