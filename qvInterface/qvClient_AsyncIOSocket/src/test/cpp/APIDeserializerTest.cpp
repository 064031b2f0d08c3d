/*
 * Builds message payloads in memory and checks how APIDeserializer turns them into a QVEvent and
 * how its readers behave at the end of the bytes. The fixture keeps one payload buffer, one record
 * that points into it and one event; a test builds a record and passes it straight to fillEvent.
 * Building another record reuses the same buffer, so an earlier one must not be used after that.
 * Malformed input is expected to end in an exception, whose text is compared where it tells the
 * causes apart.
 */
#include "APIDeserializer.hpp"
#include "LogCapture.hpp"
#include "MessageCatalogue.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace vextro;

namespace {

using Bytes = std::vector<uint8_t>;

class DataRecordTest : public ::testing::Test {
protected:
  /// A data record payload: value type, count, path, element data.
  const SessionRawSeqRD_t& record(uint16_t valueType, uint32_t count, const std::string& path,
                                  size_t dataSize, uint16_t messageType = MSG_DATA) {
    payload.clear();
    appendU16(payload, valueType);
    appendU32(payload, count);
    appendStringToMessage(payload, path);
    for (size_t i = 0; i < dataSize; ++i) {
      // The pattern 0, 7, 14 and so on wraps at 256 and repeats only after 256 bytes, so 128 bytes
      // copied from a slightly wrong position would not compare equal.
      payload.push_back(static_cast<uint8_t>(i * 7));
    }
    rec.messageType = messageType;
    // The pointer is taken after the last append, because a growing vector may move its bytes.
    rec.payload = payload.data();
    rec.payloadLength = static_cast<uint32_t>(payload.size());
    return rec;
  }

  Bytes payload;
  SessionRawSeqRD_t rec;
  std::unique_ptr<QVEvent> event = std::make_unique<QVEvent>();
};

} // namespace

TEST_F(DataRecordTest, RecordIsCopiedIntoTheEventWithItsLength) {
  APIDeserializer::fillEvent(record(VT_DEMOD_SAMPLE, 2, "/dev1/demods/0/sample", 128), *event);
  EXPECT_EQ(event->valueType, VT_DEMOD_SAMPLE);
  EXPECT_EQ(event->count, 2u);
  EXPECT_STREQ(event->path, "/dev1/demods/0/sample");
  EXPECT_EQ(event->value, event->data);
  EXPECT_EQ(event->length, 128u);
  EXPECT_TRUE(std::equal(payload.end() - 128, payload.end(), event->data));
}

TEST_F(DataRecordTest, CountIsTakenAsSentAndUnknownTypesAreCopiedToo) {
  // Count 5 with 3 bytes of data shows that the count is not checked against the data size.
  APIDeserializer::fillEvent(record(999, 5, "/x", 3), *event);
  EXPECT_EQ(event->valueType, 999u);
  EXPECT_EQ(event->count, 5u);
  EXPECT_EQ(event->length, 3u);
}

TEST_F(DataRecordTest, RecordWithoutElementDataYieldsAnEmptyEvent) {
  // The stale length proves that decoding an empty record writes 0 instead of leaving the field
  // alone.
  event->length = 77;
  APIDeserializer::fillEvent(record(VT_DOUBLE, 1, "/x", 0), *event);
  EXPECT_EQ(event->count, 1u);
  EXPECT_EQ(event->length, 0u);
}

TEST_F(DataRecordTest, PathIsLimitedTo255Bytes) {
  APIDeserializer::fillEvent(record(VT_DOUBLE, 1, std::string(255, 'p'), 8), *event);
  EXPECT_EQ(std::string(event->path), std::string(255, 'p'));
  try {
    APIDeserializer::fillEvent(record(VT_DOUBLE, 1, std::string(256, 'p'), 8), *event);
    FAIL() << "no exception";
  } catch (const QVException& e) {
    EXPECT_EQ(std::string(e.what()), "The node path contained in the message sequence is too large.");
  }
}

TEST_F(DataRecordTest, ElementDataIsLimitedToTheEventSize) {
  // Exactly maxDataSize bytes still fit; one more is refused and logged once.
  APIDeserializer::fillEvent(record(VT_BYTE_ARRAY, 1, "/x", QVEvent::maxDataSize), *event);
  EXPECT_EQ(event->length, QVEvent::maxDataSize);
  vextro::testing::LogCapture capture(logging::error);
  EXPECT_THROW(APIDeserializer::fillEvent(record(VT_BYTE_ARRAY, 1, "/x", QVEvent::maxDataSize + 1), *event),
               QVAPILengthException);
  EXPECT_EQ(capture.count("Node data larger than max event size"), 1u);
}

TEST_F(DataRecordTest, ShortPayloadsAreCorruptedData) {
  const std::string corrupted =
      "Corrupted data detected in the communication between an API session and the data server.";
  record(VT_DOUBLE, 1, "/path", 0);
  // The whole payload is 2 + 4 + 2 + 5 = 13 bytes. The lengths cut it before the value type,
  // inside it, inside the count, inside the path length and one byte before the end of the path.
  for (uint32_t length : {0u, 1u, 5u, 7u, 12u}) {
    rec.payloadLength = length;
    try {
      APIDeserializer::fillEvent(rec, *event);
      FAIL() << length << " bytes decoded";
    } catch (const QVException& e) {
      EXPECT_EQ(std::string(e.what()), corrupted) << length << " bytes";
    }
  }
}

TEST_F(DataRecordTest, OnlyDataRecordsAreNodeValues) {
  try {
    APIDeserializer::fillEvent(record(VT_DOUBLE, 1, "/x", 8, MSG_GET_REPLY), *event);
    FAIL() << "no exception";
  } catch (const QVException& e) {
    EXPECT_EQ(std::string(e.what()), "The message sequence contents do not represent a node value.");
  }
}

TEST(PayloadReaders, ReadInsideThePayloadOnly) {
  Bytes bytes;
  appendU16(bytes, 0x8013);
  appendStringToMessage(bytes, "ab");
  appendF64(bytes, -0.25);
  const uint8_t* cursor = bytes.data();
  const uint8_t* end = bytes.data() + bytes.size();
  EXPECT_EQ(APIDeserializer::read<uint16_t>(cursor, end), 0x8013);
  EXPECT_EQ(APIDeserializer::readString(cursor, end), "ab");
  EXPECT_EQ(APIDeserializer::read<double>(cursor, end), -0.25);
  EXPECT_EQ(cursor, end);
  EXPECT_THROW(APIDeserializer::read<uint8_t>(cursor, end), QVException);
  // The string's length field at offset 2 says 2, but the end at offset 5 leaves only one
  // character.
  const uint8_t* shortString = bytes.data() + 2;
  EXPECT_THROW(APIDeserializer::readString(shortString, bytes.data() + 5), QVException);

  SessionRawSeqRD_t error;
  error.payload = bytes.data();
  error.payloadLength = 1;
  EXPECT_THROW(APIDeserializer::errorCode(error), QVException);
  error.payloadLength = 2;
  EXPECT_EQ(APIDeserializer::errorCode(error), 0x8013);
}
