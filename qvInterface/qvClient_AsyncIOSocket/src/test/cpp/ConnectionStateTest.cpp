// The connection without a server.

#include "ConnectionStateImpl.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace vextro;

TEST(ConnectionState, FreshConnectionIsUnconnectedAtLevel1) {
  auto connection = ConnectionState::create();
  EXPECT_FALSE(connection->isConnected());
  QVAPIVersion_enum level = QV_API_LEVEL6;
  connection->getConnectionAPILevel(level);
  EXPECT_EQ(level, QV_API_LEVEL1);
  EXPECT_FALSE(connection->isTarvoServer());
  EXPECT_FALSE(connection->supportsTransactions());
  EXPECT_FALSE(connection->supportsHighLevelGet());
  EXPECT_EQ(connection->magic(), ConnectionState::liveMagic);
  connection->disconnect();
  connection->closeSession();
}

TEST(ConnectionState, LastErrorIsCopiedWithinTheCapacity) {
  auto connection = ConnectionState::create();
  connection->setLastError("abcde");
  char buffer[16];
  connection->getLastError(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "abcde");

  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_THROW(connection->getLastError(buffer, 5), QVAPILengthException);
  EXPECT_STREQ(buffer, "abcd");

  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_THROW(connection->getLastError(buffer, 0), QVAPILengthException);
  EXPECT_EQ(buffer[0], 'x') << "a capacity of 0 writes nothing";
}

TEST(ConnectionState, UnsupportedLevelsAreRefusedBeforeAnyNetworkActivity) {
  ConnectionStateImpl connection;
  // Port 1 is closed: reaching it would raise QVAPIConnectionException.
  for (uint32_t level : {2u, 3u, 7u, 0xFFFFFFFFu}) {
    try {
      connection.connect("127.0.0.1", 1, static_cast<QVAPIVersion_enum>(level));
      FAIL() << "level " << level << " accepted";
    } catch (const QVAPILevelException& e) {
      EXPECT_EQ(std::string(e.what()), "QVAPILevelException with status code: 32780. Connection invalid.");
    }
  }
  EXPECT_FALSE(connection.isConnected());
}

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

TEST(ConnectionState, OperationsNotBuiltYetSaySo) {
  ConnectionStateImpl connection;
  double value = 0;
  try {
    connection.setDoubleData("/a", &value, ConnectionState::SET_MODE_PLAIN);
    FAIL() << "no exception";
  } catch (const QVAPIException& e) {
    EXPECT_EQ(std::string(e.what()), "ConnectionState::setDoubleData is not implemented yet.");
  }
}

TEST(RequestEngine, TagsRunFrom1To65535AndSkip0) {
  RequestEngine engine;
  for (uint32_t expected = 1; expected <= 0xFFFF; ++expected) {
    ASSERT_EQ(engine.nextReplyTag(), expected);
  }
  EXPECT_EQ(engine.nextReplyTag(), 1);
  EXPECT_EQ(engine.nextReplyTag(), 2);
}
