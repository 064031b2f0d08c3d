/*
 * Defines the table of requests and the wire format of requests and simple replies. The encoders
 * append to the caller's byte vector and never clear it, so a message is built by clearing the
 * vector once and calling one encoder. Numbers are written little-endian, and strings carry a
 * 16-bit length and no terminator. decodeCount and decodeErrorReply check the payload length
 * before they read and report a payload that is too short as corrupted data.
 */
#include "MessageCatalogue.hpp"

#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "QVException.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <cstring>

namespace vextro {

// Built on the first call and shared from then on; the language makes that first construction
// thread-safe.
const std::vector<RequestDescription>& requestCatalogue() {
  using T = RequestTag;
  // Each row gives type, name, tag rule, reply type and reply timeout. Rows with reply type 0 have
  // a zero timeout. Several requests share a reply type, as the integer, double, bytes and complex
  // sets do with MSG_SET_REPLY, so the engine matches a reply to its request by tag and not by
  // type.
  static const std::vector<RequestDescription> catalogue = {
      {MSG_LIST_NODES, "MSG_LIST_NODES", T::next, MSG_LIST_NODES_REPLY, replyTimeout},
      {MSG_GET, "MSG_GET", T::next, MSG_GET_REPLY, replyTimeout},
      {MSG_GET_AS_POLL_DATA, "MSG_GET_AS_POLL_DATA", T::next, MSG_GET_REPLY, replyTimeout},
      {MSG_SET_INTEGER, "MSG_SET_INTEGER", T::next, MSG_SET_REPLY, replyTimeout},
      {MSG_SET_DOUBLE, "MSG_SET_DOUBLE", T::next, MSG_SET_REPLY, replyTimeout},
      {MSG_SET_BYTES, "MSG_SET_BYTES", T::next, MSG_SET_REPLY, replyTimeout},
      {MSG_SUBSCRIBE, "MSG_SUBSCRIBE", T::next, MSG_SUBSCRIBE_REPLY, replyTimeout},
      {MSG_UNSUBSCRIBE, "MSG_UNSUBSCRIBE", T::next, MSG_UNSUBSCRIBE_REPLY, replyTimeout},
      {MSG_UPDATE, "MSG_UPDATE", T::next, MSG_UPDATE_REPLY, replyTimeout},
      {MSG_SYNC_SET_INTEGER, "MSG_SYNC_SET_INTEGER", T::next, MSG_SET_REPLY, replyTimeout},
      {MSG_SYNC_SET_DOUBLE, "MSG_SYNC_SET_DOUBLE", T::next, MSG_SET_REPLY, replyTimeout},
      {MSG_SYNC_SET_BYTES, "MSG_SYNC_SET_BYTES", T::next, MSG_SET_REPLY, replyTimeout},
      {MSG_CONNECT_DEVICE, "MSG_CONNECT_DEVICE", T::next, MSG_CONNECT_DEVICE_REPLY, deviceReplyTimeout},
      {MSG_DISCONNECT_DEVICE, "MSG_DISCONNECT_DEVICE", T::next, MSG_DISCONNECT_DEVICE_REPLY,
       deviceReplyTimeout},
      {MSG_SYNC, "MSG_SYNC", T::next, MSG_SYNC_REPLY, deviceReplyTimeout},
      {MSG_SUBSCRIBE_ASYNC, "MSG_SUBSCRIBE_ASYNC", T::zero, 0, std::chrono::milliseconds(0)},
      {MSG_UNSUBSCRIBE_ASYNC, "MSG_UNSUBSCRIBE_ASYNC", T::zero, 0, std::chrono::milliseconds(0)},
      {MSG_GET_AS_POLL_DATA_ASYNC, "MSG_GET_AS_POLL_DATA_ASYNC", T::zero, 0, std::chrono::milliseconds(0)},
      {MSG_SET_VECTOR, "MSG_SET_VECTOR", T::perTransfer, MSG_SET_VECTOR_REPLY, replyTimeout},
      {MSG_LIST_NODES_JSON, "MSG_LIST_NODES_JSON", T::next, MSG_LIST_NODES_JSON_REPLY, replyTimeout},
      {MSG_GET_NODES, "MSG_GET_NODES", T::next, MSG_GET_NODES_REPLY, replyTimeout},
      {MSG_GET_NODES_CANCEL, "MSG_GET_NODES_CANCEL", T::next, 0, std::chrono::milliseconds(0)},
      {MSG_SET_COMPLEX, "MSG_SET_COMPLEX", T::next, MSG_SET_REPLY, replyTimeout},
      {MSG_SYNC_SET_COMPLEX, "MSG_SYNC_SET_COMPLEX", T::next, MSG_SET_REPLY, replyTimeout},
      {MSG_TRANSACTION, "MSG_TRANSACTION", T::transaction, MSG_TRANSACTION_REPLY, transactionEndTimeout},
  };
  return catalogue;
}

// Searches the table from the start. An unknown type gives an empty string, which describeRequest
// takes as a sign to leave the name out.
std::string messageTypeName(uint16_t type) {
  const auto& catalogue = requestCatalogue();
  const auto found = std::find_if(catalogue.begin(), catalogue.end(),
                                  [type](const RequestDescription& d) { return d.type == type; });
  return found == catalogue.end() ? std::string() : std::string(found->name);
}

namespace {
template <typename T> void appendLittle(std::vector<uint8_t>& message, T value) {
  uint8_t bytes[sizeof(T)];
  // Storing with an explicit byte order keeps the output the same on any host: the 16-bit value
  // 0x0102 becomes 02 01.
  boost::endian::endian_store<T, sizeof(T), boost::endian::order::little>(bytes, value);
  message.insert(message.end(), bytes, bytes + sizeof(T));
}
} // namespace

void appendU8(std::vector<uint8_t>& message, uint8_t value) {
  message.push_back(value);
}
void appendU16(std::vector<uint8_t>& message, uint16_t value) {
  appendLittle(message, value);
}
void appendU32(std::vector<uint8_t>& message, uint32_t value) {
  appendLittle(message, value);
}
void appendU64(std::vector<uint8_t>& message, uint64_t value) {
  appendLittle(message, value);
}
void appendI64(std::vector<uint8_t>& message, int64_t value) {
  appendLittle(message, value);
}

void appendF64(std::vector<uint8_t>& message, double value) {
  uint64_t bits;
  // Copies the bit pattern instead of converting the number: 1.0 is 0x3FF0000000000000 and goes
  // out as six zero bytes, then F0 3F.
  std::memcpy(&bits, &value, sizeof(bits));
  appendLittle(message, bits);
}

void appendBytes(std::vector<uint8_t>& message, const void* bytes, size_t size) {
  const auto* first = static_cast<const uint8_t*>(bytes);
  // A null pointer with size 0 appends nothing; setBinaryData relies on this for empty writes.
  message.insert(message.end(), first, first + size);
}

void appendStringToMessage(std::vector<uint8_t>& message, const char* text) {
  // Tested first because constructing a std::string from null is undefined behaviour.
  if (text == nullptr) {
    QV_THROW(QVAPILengthException());
  }
  appendStringToMessage(message, std::string(text));
}

void appendStringToMessage(std::vector<uint8_t>& message, const std::string& text) {
  // The length field has 16 bits, so 65535 bytes is the limit. Checking before appending leaves
  // the message untouched on refusal. The path "/a" becomes 02 00 2F 61.
  if (text.size() > 0xFFFF) {
    QV_THROW(QVAPILengthException());
  }
  appendU16(message, static_cast<uint16_t>(text.size()));
  appendBytes(message, text.data(), text.size());
}

void encodePathRequest(std::vector<uint8_t>& message, const std::string& path) {
  appendStringToMessage(message, path);
}

void encodePathFlagsRequest(std::vector<uint8_t>& message, const std::string& path, uint32_t flags) {
  appendStringToMessage(message, path);
  appendU32(message, flags);
}

void encodeSetInteger(std::vector<uint8_t>& message, const std::string& path, int64_t value) {
  appendStringToMessage(message, path);
  appendI64(message, value);
}

void encodeSetDouble(std::vector<uint8_t>& message, const std::string& path, double value) {
  appendStringToMessage(message, path);
  appendF64(message, value);
}

void encodeSetComplex(std::vector<uint8_t>& message, const std::string& path, double real, double imaginary) {
  appendStringToMessage(message, path);
  appendF64(message, real);
  appendF64(message, imaginary);
}

void encodeSetBytes(std::vector<uint8_t>& message, const std::string& path, const uint8_t* bytes,
                    uint32_t count) {
  appendStringToMessage(message, path);
  // The byte count takes 32 bits, unlike the 16-bit string length, so the data may exceed 65535
  // bytes.
  appendU32(message, count);
  appendBytes(message, bytes, count);
}

void encodeConnectDevice(std::vector<uint8_t>& message, const std::string& serial,
                         const std::string& interface, const std::string& parameters) {
  appendStringToMessage(message, serial);
  appendStringToMessage(message, interface);
  appendStringToMessage(message, parameters);
}

void encodeAsyncPathRequest(std::vector<uint8_t>& message, const std::string& path, uint32_t callerTag) {
  appendStringToMessage(message, path);
  appendU32(message, callerTag);
}

void encodeGetNodesCancel(std::vector<uint8_t>& message, uint16_t requestTag) {
  // Tag 0x0102 yields the payload 01 00 00 00 02 01.
  appendU32(message, 1);
  appendU16(message, requestTag);
}

void encodeTransaction(std::vector<uint8_t>& message, bool end) {
  appendU8(message, end ? 1 : 0);
}

uint32_t decodeCount(const uint8_t* payload, uint32_t length) {
  if (length < 4) {
    reportCorruptedData();
  }
  return boost::endian::load_little_u32(payload);
}

ErrorReply decodeErrorReply(const uint8_t* payload, uint32_t length) {
  // Valid forms are a bare 2-byte code, or the code with a 32-bit text length and the text; 3 to 5
  // bytes would cut that length field short.
  if (length < 2 || (length > 2 && length < 6)) {
    reportCorruptedData();
  }
  ErrorReply reply;
  reply.code = boost::endian::load_little_u16(payload);
  if (length > 2) {
    const uint32_t textLength = boost::endian::load_little_u32(payload + 2);
    // The subtraction cannot wrap, as length is at least 6 here, whereas textLength + 6 could. A
    // 9-byte payload leaves room for 3 bytes of text.
    if (textLength > length - 6) {
      reportCorruptedData();
    }
    reply.hasText = true;
    reply.text.assign(reinterpret_cast<const char*>(payload + 6), textLength);
  }
  return reply;
}

std::string decodeText(const uint8_t* payload, uint32_t length) {
  if (length == 0) {
    return {};
  }
  const auto* text = reinterpret_cast<const char*>(payload);
  // The text ends at the first zero byte, or at length if there is none, so no terminator is
  // required.
  return std::string(text, std::find(text, text + length, '\0'));
}

} // namespace vextro
