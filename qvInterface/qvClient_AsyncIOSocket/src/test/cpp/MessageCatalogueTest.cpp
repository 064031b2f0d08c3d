/*
 * Checks the wire format of requests and replies on byte vectors in memory, with no connection.
 * Expected payloads are put together by hand from little-endian pieces and compared with what the
 * encoders append. A second table fixes the tag rule, reply type and time-out of the catalogue
 * entries, in catalogue order. The remaining tests cover the limits: the longest string a 16-bit
 * length can describe, and replies cut short at different places, which the decoders must refuse
 * instead of reading past the given size.
 */
#include "MessageCatalogue.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace vextro;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the expected string form without the code under test: a 16-bit length, low byte first,
// then the characters without a terminator. "/a" becomes 2, 0, '/', 'a'. The text must not exceed
// 65535 characters, since higher length bits are dropped.
Bytes str(const std::string& text) {
  Bytes bytes(2 + text.size());
  bytes[0] = static_cast<uint8_t>(text.size() & 0xFF);
  bytes[1] = static_cast<uint8_t>(text.size() >> 8);
  std::copy(text.begin(), text.end(), bytes.begin() + 2);
  return bytes;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

// type serves to name the case in a failure; encode writes into the message it is given, and
// expected is the complete payload.
struct RequestCase {
  uint16_t type;
  std::function<void(Bytes&)> encode;
  Bytes expected;
};

const std::string dev1Demod = "/dev1/demods/0/sample";
// -2 as a 64-bit two's complement integer, low byte first: 0xFFFFFFFFFFFFFFFE.
const Bytes minusTwo = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The IEEE 754 double 1.5 is 0x3FF8000000000000, so its two non-zero bytes come last.
const Bytes onePointFive = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
// -2.0 is 0xC000000000000000, which leaves just the top byte non-zero.
const Bytes minusTwoDouble = {0, 0, 0, 0, 0, 0, 0, 0xC0};
const Bytes flags3 = {3, 0, 0, 0};
// 0x01020304 with its low byte first; four different bytes make a wrong order visible.
const Bytes callerTag = {4, 3, 2, 1};

} // namespace

TEST(MessageCatalogue, EveryRequestPayloadIsEncodedByteExact) {
  const uint8_t three[] = {1, 2, 3};
  // Set and sync set share an encoder and differ in message type alone. Bytes follow a 32-bit
  // count, so an empty set is four zero bytes and accepts a null pointer. The cancel request holds
  // a 32-bit 1 and then the 16-bit tag, 0x1234 as 0x34, 0x12.
  const std::vector<RequestCase> cases = {
      {MSG_LIST_NODES, [](Bytes& m) { encodePathFlagsRequest(m, "/dev1", 3); }, cat({str("/dev1"), flags3})},
      {MSG_GET, [](Bytes& m) { encodePathRequest(m, dev1Demod); }, str(dev1Demod)},
      {MSG_GET_AS_POLL_DATA, [](Bytes& m) { encodePathRequest(m, dev1Demod); }, str(dev1Demod)},
      {MSG_SET_INTEGER, [](Bytes& m) { encodeSetInteger(m, "/a", -2); }, cat({str("/a"), minusTwo})},
      {MSG_SET_DOUBLE, [](Bytes& m) { encodeSetDouble(m, "/a", 1.5); }, cat({str("/a"), onePointFive})},
      {MSG_SET_BYTES, [&](Bytes& m) { encodeSetBytes(m, "/a", three, 3); },
       cat({str("/a"), {3, 0, 0, 0, 1, 2, 3}})},
      {MSG_SUBSCRIBE, [](Bytes& m) { encodePathRequest(m, dev1Demod); }, str(dev1Demod)},
      {MSG_UNSUBSCRIBE, [](Bytes& m) { encodePathRequest(m, "/dev1/*"); }, str("/dev1/*")},
      {MSG_UPDATE, [](Bytes&) {}, {}},
      {MSG_SYNC_SET_INTEGER, [](Bytes& m) { encodeSetInteger(m, "/a", -2); }, cat({str("/a"), minusTwo})},
      {MSG_SYNC_SET_DOUBLE, [](Bytes& m) { encodeSetDouble(m, "/a", 1.5); }, cat({str("/a"), onePointFive})},
      {MSG_SYNC_SET_BYTES, [](Bytes& m) { encodeSetBytes(m, "/a", nullptr, 0); },
       cat({str("/a"), {0, 0, 0, 0}})},
      {MSG_CONNECT_DEVICE, [](Bytes& m) { encodeConnectDevice(m, "dev1", "1GbE", ""); },
       cat({str("dev1"), str("1GbE"), str("")})},
      {MSG_DISCONNECT_DEVICE, [](Bytes& m) { encodePathRequest(m, "dev1"); }, str("dev1")},
      {MSG_SYNC, [](Bytes&) {}, {}},
      {MSG_SUBSCRIBE_ASYNC, [](Bytes& m) { encodeAsyncPathRequest(m, "/a", 0x01020304); },
       cat({str("/a"), callerTag})},
      {MSG_UNSUBSCRIBE_ASYNC, [](Bytes& m) { encodeAsyncPathRequest(m, "/a", 0x01020304); },
       cat({str("/a"), callerTag})},
      {MSG_GET_AS_POLL_DATA_ASYNC, [](Bytes& m) { encodeAsyncPathRequest(m, "/a", 0x01020304); },
       cat({str("/a"), callerTag})},
      {MSG_LIST_NODES_JSON, [](Bytes& m) { encodePathFlagsRequest(m, "/dev1", 3); },
       cat({str("/dev1"), flags3})},
      {MSG_GET_NODES, [](Bytes& m) { encodePathFlagsRequest(m, "/dev1", 3); }, cat({str("/dev1"), flags3})},
      {MSG_GET_NODES_CANCEL, [](Bytes& m) { encodeGetNodesCancel(m, 0x1234); }, {1, 0, 0, 0, 0x34, 0x12}},
      {MSG_SET_COMPLEX, [](Bytes& m) { encodeSetComplex(m, "/a", 1.5, -2.0); },
       cat({str("/a"), onePointFive, minusTwoDouble})},
      {MSG_SYNC_SET_COMPLEX, [](Bytes& m) { encodeSetComplex(m, "/a", 1.5, -2.0); },
       cat({str("/a"), onePointFive, minusTwoDouble})},
      {MSG_TRANSACTION, [](Bytes& m) { encodeTransaction(m, false); }, {0}},
      {MSG_TRANSACTION, [](Bytes& m) { encodeTransaction(m, true); }, {1}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(messageTypeName(c.type));
    // Starts empty for each case, so the comparison covers the whole payload and nothing from the
    // case before.
    Bytes message;
    c.encode(message);
    EXPECT_EQ(message, c.expected);
  }
  Bytes get;
  encodePathRequest(get, dev1Demod);
  EXPECT_EQ(get.size(), 23u) << "a get of a 21-byte path is the u16 21 and the path, nothing else";
}

TEST(MessageCatalogue, RequestsWaitForTheirReplyWithTheirTimeOut) {
  // A reply of 0 goes with a time-out of 0 and means that the request does not wait for an answer.
  struct Expected {
    uint16_t type;
    RequestTag tag;
    uint16_t reply;
    int64_t timeoutMs;
  };
  // The types are plain numbers and not the MSG_ constants, so a constant whose value changes
  // fails here too. The rows follow the order of the catalogue; the set requests, for instance,
  // share reply type 10.
  const std::vector<Expected> expected = {
      {2, RequestTag::next, 3, 15000},
      {4, RequestTag::next, 6, 15000},
      {5, RequestTag::next, 6, 15000},
      {7, RequestTag::next, 10, 15000},
      {8, RequestTag::next, 10, 15000},
      {9, RequestTag::next, 10, 15000},
      {11, RequestTag::next, 12, 15000},
      {13, RequestTag::next, 14, 15000},
      {17, RequestTag::next, 18, 15000},
      {19, RequestTag::next, 10, 15000},
      {20, RequestTag::next, 10, 15000},
      {21, RequestTag::next, 10, 15000},
      {22, RequestTag::next, 23, 20000},
      {24, RequestTag::next, 25, 20000},
      {26, RequestTag::next, 27, 20000},
      {28, RequestTag::zero, 0, 0},
      {29, RequestTag::zero, 0, 0},
      {30, RequestTag::zero, 0, 0},
      {31, RequestTag::perTransfer, 32, 15000},
      {35, RequestTag::next, 36, 15000},
      {37, RequestTag::next, 38, 15000},
      {40, RequestTag::next, 0, 0},
      {48, RequestTag::next, 10, 15000},
      {49, RequestTag::next, 10, 15000},
      {50, RequestTag::transaction, 51, 60000},
  };
  const auto& catalogue = requestCatalogue();
  // ASSERT, because the loop indexes both tables with the same i and would run past the shorter
  // one.
  ASSERT_EQ(catalogue.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(catalogue[i].name);
    EXPECT_EQ(catalogue[i].type, expected[i].type);
    EXPECT_EQ(catalogue[i].tag, expected[i].tag);
    EXPECT_EQ(catalogue[i].reply, expected[i].reply);
    EXPECT_EQ(catalogue[i].timeout.count(), expected[i].timeoutMs);
  }
  EXPECT_EQ(messageTypeName(MSG_SET_DOUBLE), "MSG_SET_DOUBLE");
  // A type without a request name gives an empty string and does not throw.
  EXPECT_EQ(messageTypeName(MSG_OK), "");
}

TEST(MessageCatalogue, StringsAreBoundedBy16BitLengths) {
  // The leading 9 stands for content already in the message, which appending must leave alone.
  Bytes message = {9};
  appendStringToMessage(message, std::string(65535, 'p'));
  EXPECT_EQ(message.size(), 1u + 2 + 65535);
  // 65535 fills both length bytes, and the total is 1 + 2 + 65535 = 65538 bytes.
  EXPECT_EQ(message[1], 0xFF);
  EXPECT_EQ(message[2], 0xFF);

  message = {9};
  // 65536 would wrap to a length of 0 in 16 bits, so it has to be refused.
  EXPECT_THROW(appendStringToMessage(message, std::string(65536, 'p')), QVAPILengthException);
  // The cast selects the const char* overload; a null pointer raises the same exception as a
  // string that is too long.
  EXPECT_THROW(appendStringToMessage(message, static_cast<const char*>(nullptr)), QVAPILengthException);
  // The length must be checked before the first byte is written, or a caller that catches the
  // exception would keep half a string in its message.
  EXPECT_EQ(message, Bytes{9}) << "nothing appended";
}

TEST(MessageCatalogue, RepliesAreDecodedWithinTheirPayload) {
  // The count takes four bytes, low byte first; the fifth is extra and must be ignored, while
  // three bytes are too few.
  const Bytes count = {7, 0, 0, 0, 0xEE};
  EXPECT_EQ(decodeCount(count.data(), 5), 7u);
  EXPECT_THROW(decodeCount(count.data(), 3), QVException);

  // The code is 16 bits with its low byte first, so 0x13, 0x80 reads as 0x8013. A reply may end
  // here, and hasText tells this from a reply with a text.
  const Bytes codeOnly = {0x13, 0x80};
  const ErrorReply bare = decodeErrorReply(codeOnly.data(), 2);
  EXPECT_EQ(bare.code, 0x8013);
  EXPECT_FALSE(bare.hasText);
  // After the code come a 32-bit text length and the text: 2 + 4 + 3 = 9 bytes.
  const Bytes withText = {0x13, 0x80, 3, 0, 0, 0, 'a', 'b', 'c'};
  const ErrorReply texted = decodeErrorReply(withText.data(), static_cast<uint32_t>(withText.size()));
  EXPECT_EQ(texted.code, 0x8013);
  EXPECT_TRUE(texted.hasText);
  EXPECT_EQ(texted.text, "abc");
  // Shortens the stated size while the buffer stays whole. 0 and 1 cut the code, 3 and 5 cut the
  // length field, and 8 leaves two characters where the length says three.
  for (uint32_t corrupt : {0u, 1u, 3u, 5u, 8u}) {
    EXPECT_THROW(decodeErrorReply(withText.data(), corrupt), QVException) << corrupt << " bytes";
  }

  // The closing zero is optional: six bytes with it and five without it decode to the same text.
  const Bytes list = {'/', 'a', '\n', '/', 'b', 0};
  EXPECT_EQ(decodeText(list.data(), static_cast<uint32_t>(list.size())), "/a\n/b");
  EXPECT_EQ(decodeText(list.data(), 5), "/a\n/b");
  // An empty payload may come with a null pointer, which must not be read.
  EXPECT_EQ(decodeText(nullptr, 0), "");
}
