// The connection without a server.

#include "ConnectionStateImpl.hpp"
#include "NumericConversion.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace vextro;

TEST(ConnectionState, FreshConnectionIsUnconnectedAtLevel1) {
  auto connection = ConnectionState::create();
  EXPECT_FALSE(connection->isConnected());
  // Starts at a level other than the expected one, so the check passes only if the getter really
  // writes its output argument.
  QVAPIVersion_enum level = QV_API_LEVEL6;
  connection->getConnectionAPILevel(level);
  EXPECT_EQ(level, QV_API_LEVEL1);
  EXPECT_FALSE(connection->isTarvoServer());
  EXPECT_FALSE(connection->supportsTransactions());
  EXPECT_FALSE(connection->supportsHighLevelGet());
  EXPECT_EQ(connection->magic(), ConnectionState::liveMagic);
  // Closing must be harmless without a session: both calls run on a connection that was never
  // opened and must not throw.
  connection->disconnect();
  connection->closeSession();
}

TEST(ConnectionState, LastErrorIsCopiedWithinTheCapacity) {
  auto connection = ConnectionState::create();
  connection->setLastError("abcde");
  char buffer[16];
  connection->getLastError(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "abcde");

  // The filler makes untouched bytes recognisable and keeps the text of the previous call from
  // passing for a new result.
  std::memset(buffer, 'x', sizeof(buffer));
  // "abcde" needs six bytes with its terminator. With a capacity of 5 the first four characters
  // and the terminator are still written, and the exception then reports the cut, so the buffer is
  // a valid string either way.
  EXPECT_THROW(connection->getLastError(buffer, 5), QVAPILengthException);
  EXPECT_STREQ(buffer, "abcd");

  std::memset(buffer, 'x', sizeof(buffer));
  // With a capacity of 0 there is no room even for the terminator, so the buffer must stay as it
  // was.
  EXPECT_THROW(connection->getLastError(buffer, 0), QVAPILengthException);
  EXPECT_EQ(buffer[0], 'x') << "a capacity of 0 writes nothing";
}

TEST(ConnectionState, UnsupportedLevelsAreRefusedBeforeAnyNetworkActivity) {
  ConnectionStateImpl connection;
  // Port 1 is closed: reaching it would raise QVAPIConnectionException.
  for (uint32_t level : {2u, 3u, 7u, 0xFFFFFFFFu}) {
    // A try block instead of EXPECT_THROW, because the text of the exception is compared as well
    // as its type.
    try {
      connection.connect("127.0.0.1", 1, static_cast<QVAPIVersion_enum>(level));
      FAIL() << "level " << level << " accepted";
    } catch (const QVAPILevelException& e) {
      EXPECT_EQ(std::string(e.what()), "QVAPILevelException with status code: 32780. Connection invalid.");
    }
  }
  EXPECT_FALSE(connection.isConnected());
}

// The engine checks for a session in its own entry points, whether they send, queue, wait or look
// for errors, so callers that use it directly are covered too.
TEST(ConnectionState, RequestsNeedASession) {
  ConnectionStateImpl connection;
  RequestEngine& engine = connection.engine();
  EXPECT_THROW(engine.checkConnected(), QVAPIConnectionException);
  EXPECT_THROW(engine.sendRequest(MSG_SYNC), QVAPIConnectionException);
  EXPECT_THROW(engine.queueRequest(MSG_SYNC), QVAPIConnectionException);
  EXPECT_THROW(engine.sendUntagged(MSG_TRANSACTION), QVAPIConnectionException);
  EXPECT_THROW(engine.pollAndWaitForMsgRef(1), QVAPIConnectionException);
  EXPECT_THROW(engine.checkTransactionErrors(), QVAPIConnectionException);
}

// The same rule seen from the connection's operations: without a session they must raise
// QVAPIConnectionException and not wait for a time-out or return an empty result.
TEST(ConnectionState, CheckedOperationsNeedASession) {
  ConnectionStateImpl c;
  double d = 1;
  int64_t i = 1;
  uint32_t n = 1;
  uint8_t bytes[8] = {};
  char text[8] = {};
  std::complex<double> z;
  // poll receives this null pointer and must still report the missing session, so that check has
  // to come before the event is used.
  QVEvent* event = nullptr;
  const auto mode = ConnectionState::SET_MODE_PLAIN;
  const std::vector<std::pair<std::string, std::function<void()>>> operations = {
      {"listNodes", [&] { c.listNodes("/a", 0); }},
      {"listNodesLegacy", [&] { c.listNodesLegacy("/a", text, sizeof text, 0); }},
      {"listNodesJSON", [&] { c.listNodesJSON("/a", 0); }},
      {"update", [&] { c.update(); }},
      {"connectDevice", [&] { c.connectDevice("dev1", "", nullptr); }},
      {"disconnectDevice", [&] { c.disconnectDevice("dev1"); }},
      {"getDoubleData", [&] { c.getDoubleData("/a", d); }},
      {"getComplexData", [&] { c.getComplexData("/a", z); }},
      {"getIntegerData", [&] { c.getIntegerData("/a", i); }},
      {"getBinaryData", [&] { c.getBinaryData("/a", bytes, n, sizeof bytes); }},
      {"getSample", [&] { c.getSample("/a", bytes, sizeof bytes, VT_DIO_SAMPLE); }},
      {"setDoubleData", [&] { c.setDoubleData("/a", &d, mode); }},
      {"setIntegerData", [&] { c.setIntegerData("/a", &i, mode); }},
      {"setComplexData", [&] { c.setComplexData("/a", mode, 1, 2); }},
      {"setBinaryData", [&] { c.setBinaryData("/a", bytes, &n, 0, mode); }},
      {"sync", [&] { c.sync(); }},
      {"echoDevice", [&] { c.echoDevice("dev1"); }},
      {"subscribe", [&] { c.subscribe("/a", true); }},
      {"subscribeAsync", [&] { c.subscribeAsync("/a", true, 1); }},
      {"poll", [&] { c.poll(event, 0); }},
      {"getValueAsPollData", [&] { c.getValueAsPollData("/a"); }},
      {"getValueAsPollDataAsync", [&] { c.getValueAsPollDataAsync("/a", 1); }},
      {"setVector", [&] { c.setVector("/a", bytes, VECTOR_ELEMENT_UINT8, 1, mode); }},
      {"beginTransaction", [&] { c.beginTransaction(); }},
      {"endTransaction", [&] { c.endTransaction(); }},
  };
  for (const auto& operation : operations) {
    // The name is streamed into the failure message, since the lambdas in the loop cannot be told
    // apart otherwise.
    EXPECT_THROW(operation.second(), QVAPIConnectionException) << operation.first;
  }
}

// Tag 0 is used by requests that carry no tag of their own, so the counter must step over it when
// it wraps: after 65535 comes 1.
TEST(RequestEngine, TagsRunFrom1To65535AndSkip0) {
  RequestEngine engine;
  for (uint32_t expected = 1; expected <= 0xFFFF; ++expected) {
    // ASSERT stops at the first wrong tag; EXPECT would go on to report tens of thousands of
    // follow-on failures.
    ASSERT_EQ(engine.nextReplyTag(), expected);
  }
  EXPECT_EQ(engine.nextReplyTag(), 1);
  EXPECT_EQ(engine.nextReplyTag(), 2);
}

// Converting a NaN or an out-of-range double to int64_t is undefined in C++, so the function has
// to handle these before the cast: NaN gives 0 and the rest saturate.
TEST(NumericConversion, DoublesTruncateTowardZeroAndSaturate) {
  // 2^63 is one more than INT64_MAX and the first double too large for int64_t, while -2^63 is
  // exactly INT64_MIN. The last row, 2^63 - 1024, is the largest double below the limit and must
  // convert exactly.
  const double twoTo63 = 9223372036854775808.0;
  const std::pair<double, int64_t> cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {std::nan(""), 0},
      {twoTo63, INT64_MAX},
      {1e300, INT64_MAX},
      {INFINITY, INT64_MAX},
      {-twoTo63, INT64_MIN},
      {-1e300, INT64_MIN},
      {-INFINITY, INT64_MIN},
      {9223372036854774784.0, 9223372036854774784},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(truncateToInteger(value), expected) << value;
  }
}
